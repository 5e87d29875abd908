/*
 * Signal handlers only set lock-free atomics, and the main thread polls them through
 * StopRequested. InstallStopSignals must run before any of this applies, and ResetStopRequests
 * clears both the request and the interrupt count for a later run.
 */
#include "cli/stop_signals.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>

namespace kino::cli {
namespace {

std::atomic<bool> gStopRequested{false};
std::atomic<int> gInterrupts{0};

static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "used from a signal handler");

void OnInterrupt(int) {
  gStopRequested = true;
  // fetch_add returns the earlier count. The first SIGINT sees 0 and only asks to stop; the second
  // sees 1 and leaves through write and _exit, which a handler may call.
  if (gInterrupts.fetch_add(1) >= 1) {
    const char text[] = "\nkinorama-cli: aborted\n";
    [[maybe_unused]] ssize_t n = write(STDERR_FILENO, text, sizeof text - 1);
    _exit(130);
  }
}

void OnStopSignal(int) { gStopRequested = true; }

void Handle(int signal, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(signal, &action, nullptr);
}

}  // namespace

void InstallStopSignals() {
  Handle(SIGINT, OnInterrupt);
  Handle(SIGTERM, OnStopSignal);
  Handle(SIGHUP, OnStopSignal);
  Handle(SIGPIPE, SIG_IGN);
}

bool StopRequested() { return gStopRequested; }

void RequestStop() { gStopRequested = true; }

void StopWhenUnwritable(const std::ostream& stream) {
  if (stream.bad()) RequestStop();
}

void ResetStopRequests() {
  gStopRequested = false;
  gInterrupts = 0;
}

}  // namespace kino::cli
