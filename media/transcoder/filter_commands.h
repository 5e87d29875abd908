// Filter commands for a task's filtergraphs. The graphs belong to the thread that runs the task,
// so a command from another thread is posted here and applied by that thread between its own
// uses of the graphs; the sender waits for the answer.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kino {

struct TFilterCommand {
  bool Queue = false;  // queue for the time Pts (seconds) instead of sending now
  std::string Target;
  std::string Cmd;
  std::string Arg;  // empty: no argument
  int Flags = 0;
  double Pts = 0;
};

// One posted command and, once applied (or refused), its result and error text.
class TFilterCommandRequest {
 public:
  explicit TFilterCommandRequest(TFilterCommand command) : FCommand(std::move(command)) {}
  const TFilterCommand& Command() const { return FCommand; }
  void Answer(bool ok, const std::string& message);
  // True when answered within ms milliseconds.
  bool WaitFor(int ms);
  bool Result() const;
  std::string Message() const;

 private:
  const TFilterCommand FCommand;
  mutable std::mutex FLock;
  std::condition_variable FAnswered;
  bool FDone = false;
  bool FOk = false;
  std::string FMessage;
};

// Commands waiting for the task's thread. Any thread posts; the task's thread takes them.
class TFilterCommandMailbox {
 public:
  using TRequest = std::shared_ptr<TFilterCommandRequest>;
  // The request, to wait on. After Close it comes back already refused.
  TRequest Post(TFilterCommand command);
  bool Pending() const;
  std::vector<TRequest> Take();
  // Refuses what is waiting and everything posted later with the message.
  void Close(const std::string& message);

 private:
  mutable std::mutex FLock;
  std::vector<TRequest> FPending;
  bool FClosed = false;
  std::string FClosedMessage;
};

}  // namespace kino
