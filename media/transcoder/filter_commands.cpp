// Filter commands: the mailbox between other threads and the task's thread, and sending or
// queueing a command to every filtergraph of the task.
#include "media/transcoder/filter_commands.h"

#include <chrono>
#include <utility>

#include "media/options/error_text.h"
#include "media/support/entry_tables.h"
#include "media/support/logger.h"
#include "media/transcoder/custom_ffmpeg.h"

namespace kino {

// The first answer wins and later ones are ignored. Waiters are woken after the lock is released.
void TFilterCommandRequest::Answer(bool ok, const std::string& message) {
  {
    std::lock_guard lock(FLock);
    if (FDone) return;
    FDone = true;
    FOk = ok;
    FMessage = message;
  }
  FAnswered.notify_all();
}

// Returns true if an answer arrives within ms. The predicate covers answers given before the wait
// began and also spurious wakeups.
bool TFilterCommandRequest::WaitFor(int ms) {
  std::unique_lock lock(FLock);
  return FAnswered.wait_for(lock, std::chrono::milliseconds(ms), [this] { return FDone; });
}

bool TFilterCommandRequest::Result() const {
  std::lock_guard lock(FLock);
  return FOk;
}

std::string TFilterCommandRequest::Message() const {
  std::lock_guard lock(FLock);
  return FMessage;
}

// After Close, a request is answered at once with the closing message and never queued, so the
// caller always gets something it can wait on.
TFilterCommandMailbox::TRequest TFilterCommandMailbox::Post(TFilterCommand command) {
  auto request = std::make_shared<TFilterCommandRequest>(std::move(command));
  std::lock_guard lock(FLock);
  if (FClosed)
    request->Answer(false, FClosedMessage);
  else
    FPending.push_back(request);
  return request;
}

bool TFilterCommandMailbox::Pending() const {
  std::lock_guard lock(FLock);
  return !FPending.empty();
}

// Hands over every pending request and leaves the queue empty, so each request is run at most
// once.
std::vector<TFilterCommandMailbox::TRequest> TFilterCommandMailbox::Take() {
  std::lock_guard lock(FLock);
  return std::exchange(FPending, {});
}

// Refused requests are answered outside the mailbox lock, since Answer takes each request's own
// lock.
void TFilterCommandMailbox::Close(const std::string& message) {
  std::vector<TRequest> refused;
  {
    std::lock_guard lock(FLock);
    FClosed = true;
    FClosedMessage = message;
    refused = std::exchange(FPending, {});
  }
  for (const TRequest& request : refused) request->Answer(false, message);
}

bool TCustomFFmpeg::SendFilterCommand(const std::string& target, const std::string& cmd,
                                      const std::string& arg, int flags) {
  return RunFilterCommand({false, target, cmd, arg, flags, 0});
}

bool TCustomFFmpeg::QueueFilterCommand(const std::string& target, const std::string& cmd,
                                       const std::string& arg, int flags, double pts) {
  return RunFilterCommand({true, target, cmd, arg, flags, pts});
}

// An empty argument is passed as null. Every graph is tried even after a failure, and the result
// is false if any graph fails. LastErrMsg then holds the last failure. Missing or unbuilt graphs
// are skipped, so with none built the call returns true.
bool TCustomFFmpeg::RunFilterCommand(const TFilterCommand& c) {
  const char* arg = c.Arg.empty() ? nullptr : c.Arg.c_str();
  if (c.Queue)
    GlobalLogger()->LogFmt(this, llVerbose,
                           "Queueing filter command target:%s cmd:%s arg:%s time:%f flags:%d",
                           c.Target.c_str(), c.Cmd.c_str(), c.Arg.c_str(), c.Pts, c.Flags);
  else
    GlobalLogger()->LogFmt(this, llVerbose,
                           "Sending filter command target:%s cmd:%s arg:%s flags:%d",
                           c.Target.c_str(), c.Cmd.c_str(), c.Arg.c_str(), c.Flags);
  bool ok = true;
  for (const auto& fg : Ffiltergraphs) {
    if (!fg || !fg->graph) continue;
    int ret;
    if (c.Queue) {
      ret = av::avfilter_graph_queue_command(fg->graph.get(), c.Target.c_str(), c.Cmd.c_str(),
                                             arg, c.Flags, c.Pts);
    } else {
      // A reply is logged when the call fails or the filter wrote a response.
      char response[4096] = "";
      ret = av::avfilter_graph_send_command(fg->graph.get(), c.Target.c_str(), c.Cmd.c_str(),
                                            arg, response, sizeof response, c.Flags);
      if (ret < 0 || response[0])
        GlobalLogger()->LogFmt(this, llInfo, "Command reply for stream %d: ret:%d response:%s",
                               fg->index, ret, response);
    }
    if (ret >= 0) continue;
    const char* call =
        c.Queue ? "avfilter_graph_queue_command()" : "avfilter_graph_send_command()";
    SetLastErrMsg(std::string(call) + " failed for stream " + std::to_string(fg->index) + ": " +
                  error_text(ret));
    GlobalLogger()->Log(this, llError, LastErrMsg());
    ok = false;
  }
  return ok;
}

std::shared_ptr<TFilterCommandRequest> TCustomFFmpeg::PostFilterCommand(TFilterCommand command) {
  return FFilterCommands.Post(std::move(command));
}

bool TCustomFFmpeg::FilterCommandsPending() const { return FFilterCommands.Pending(); }

// Runs requests in the order they were posted and answers each one, using the error text that
// RunFilterCommand just set.
void TCustomFFmpeg::ApplyFilterCommands() {
  for (const auto& request : FFilterCommands.Take()) {
    const bool ok = RunFilterCommand(request->Command());
    request->Answer(ok, ok ? std::string() : LastErrMsg());
  }
}

// After this, Post refuses every new command with this message.
void TCustomFFmpeg::CloseFilterCommands() noexcept {
  FFilterCommands.Close("The filter command was not applied: the task has ended.");
}

}  // namespace kino
