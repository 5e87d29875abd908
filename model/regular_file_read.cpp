/*
 * Reads a small file whole through one descriptor. It opens without blocking, uses fstat on that
 * descriptor to check that the file is regular and within the limit, then reads in 16 KiB chunks
 * while checking the limit again. TFileCloser closes the descriptor on every return. WriteAll
 * writes a whole text, retrying after interruptions, and is used by the preset store.
 */
#include "model/regular_file_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "model/disk_space.h"

namespace kino::app {
namespace {

class TFileCloser {
 public:
  explicit TFileCloser(int fd) : FFd(fd) {}
  ~TFileCloser() {
    if (FFd >= 0) ::close(FFd);
  }
  TFileCloser(const TFileCloser&) = delete;
  TFileCloser& operator=(const TFileCloser&) = delete;

 private:
  int FFd;
};

}  // namespace

TRegularRead ReadRegularFile(const std::string& path, std::int64_t limit, std::string& text,
                             std::string& reason) {
  text.clear();
  // Not blocking: opening a FIFO must not wait for a writer.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0 && errno == ENOENT) return TRegularRead::Missing;
  if (fd < 0) return reason = path + ": " + std::strerror(errno), TRegularRead::Refused;
  const TFileCloser closer(fd);
  struct stat info {};
  // fstat on the open descriptor rather than on the path, so the file that was checked is the one
  // that gets read.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
    return reason = path + " is not a regular file", TRegularRead::Refused;
  const std::string tooLarge = path + " is larger than " + SizeText(limit);
  if (info.st_size > limit) return reason = tooLarge, TRegularRead::Refused;
  char buffer[16384];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return text.clear(), reason = path + ": " + std::strerror(errno), TRegularRead::Refused;
    if (n == 0) return TRegularRead::Read;
    text.append(buffer, static_cast<size_t>(n));
    // Checked again while reading, because the file can grow after the fstat; the text is cleared
    // on refusal, so the caller never gets part of it.
    if (static_cast<std::int64_t>(text.size()) > limit)
      return text.clear(), reason = tooLarge, TRegularRead::Refused;
  }
}

bool WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    text.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace kino::app
