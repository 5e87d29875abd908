/*
 * Waits for a FIFO reader by retrying a non-blocking write open, which POSIX lets succeed only
 * once a reader has the FIFO open.
 */
#include "media/support/fifo_wait.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "media/support/ffmpeg.h"

namespace kino {
namespace {

constexpr int kLookMs = 50;

}  // namespace

bool IsFifo(const std::string& path) {
  struct stat info = {};
  return ::stat(path.c_str(), &info) == 0 && S_ISFIFO(info.st_mode);
}

int WaitForFifoReader(const std::string& path, const std::function<bool()>& stopped, int* probe) {
  *probe = -1;
  if (!IsFifo(path)) return 0;
  for (;;) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
      *probe = fd;
      return 0;
    }
    // Any other failure is left for the caller's real open to report.
    if (errno != ENXIO) return 0;  // ENXIO: no reader yet
    // Checked between tries, so a stop request takes effect within about kLookMs.
    if (stopped && stopped()) return AVERROR_EXIT;
    ::poll(nullptr, 0, kLookMs);  // a signal only shortens the pause
  }
}

}  // namespace kino
