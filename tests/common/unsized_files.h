// Files whose size cannot be asked before reading: a FIFO fed by a writer thread, and a link to
// a device that never ends. For the tests of readers with an upper size.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>

namespace kino::test {

// A FIFO at path whose writer sends `bytes` bytes once a reader opens it (they fit the pipe's
// buffer, so the writer never waits for a reader that stops early). The reader must open it.
class TFedFifo {
 public:
  TFedFifo(const std::string& path, size_t bytes) {
    ::mkfifo(path.c_str(), 0600);
    FWriter = std::thread([path, bytes] {
      const int fd = ::open(path.c_str(), O_WRONLY);
      if (fd < 0) return;
      const std::string text(bytes, 'x');
      [[maybe_unused]] ssize_t n = ::write(fd, text.data(), text.size());
      ::close(fd);
    });
  }
  ~TFedFifo() { FWriter.join(); }
  TFedFifo(const TFedFifo&) = delete;
  TFedFifo& operator=(const TFedFifo&) = delete;

 private:
  std::thread FWriter;
};

// A link at path to /dev/zero.
inline void LinkToEndlessDevice(const std::string& path) {
  std::filesystem::create_symlink("/dev/zero", path);
}

}  // namespace kino::test
