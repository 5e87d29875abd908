/*
 * LogCapture's logger appends each line to a list under a mutex, and readers copy or clear that
 * list under the same mutex. SlowServer loads a file, listens on a loopback port the system picks,
 * and one thread serves a single client after the delay. In both, teardown order matters: the
 * callback is cleared before the logger goes, and the socket is shut down before the join.
 */
#include "tests/media/decoder/decoder_test_env.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace kino::test {

LogCapture::LogCapture(TLogLevel level) : logger_(std::make_unique<TFFLogger>()) {
  // Lines are recorded on the logging thread, hence the mutex.
  logger_->SetTriggerEventInMainThread(false);
  logger_->SetLogLevel(level);
  logger_->SetOnLog([this](TObject* sender, std::uint32_t, TLogLevel lineLevel, const std::string& text) {
    std::lock_guard lock(mutex_);
    lines_.push_back({sender, lineLevel, text});
  });
}

LogCapture::~LogCapture() {
  // Cleared first, so no late line reaches the lambda that holds this.
  logger_->SetOnLog(nullptr);
  logger_.reset();
}

// Returns a copy, so counting runs without holding the lock.
std::vector<LogLine> LogCapture::Lines() {
  std::lock_guard lock(mutex_);
  return lines_;
}

int LogCapture::Count(TLogLevel level, const std::string& text) {
  int n = 0;
  for (const LogLine& line : Lines()) n += line.level == level && line.text == text;
  return n;
}

int LogCapture::CountContaining(const std::string& text) {
  int n = 0;
  for (const LogLine& line : Lines()) n += line.text.find(text) != std::string::npos;
  return n;
}

void LogCapture::Clear() {
  std::lock_guard lock(mutex_);
  lines_.clear();
}

SlowServer::SlowServer(const std::string& file, std::chrono::milliseconds delay) {
  std::ifstream in(file, std::ios::binary);
  data_.assign(std::istreambuf_iterator<char>(in), {});
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  // Port zero lets the system pick a free port, which getsockname then reads back.
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof addr;
  if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&addr), size) != 0 || listen(fd_, 1) != 0 ||
      getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &size) != 0)
    throw std::runtime_error("cannot listen");
  url_ = "tcp://127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
  thread_ = std::thread([this, delay] {
    const int client = accept(fd_, nullptr, nullptr);
    if (client < 0) return;
    std::this_thread::sleep_for(delay);
    send(client, data_.data(), data_.size(), MSG_NOSIGNAL);
    close(client);
  });
}

SlowServer::~SlowServer() {
  shutdown(fd_, SHUT_RDWR);  // wakes an accept that is still waiting
  thread_.join();
  close(fd_);
}

}  // namespace kino::test
