/*
 * Keeps one process-wide LoggerState and one current TFFLogger, which GlobalLogger auto-creates
 * when none exists. Log and LogFmt filter by level and FSkip, then Enqueue records the message
 * under loggerLock, queues it for the OnLog handler and appends it to the log file. Flush runs
 * DeliverQueued at once or posts it to the main thread. Level and flag setters push their values
 * into the media library once its entries are bound.
 */
#include "media/support/logger.h"

#include <fcntl.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <ctime>
#include <vector>

#include "media/support/entry_tables.h"
#include "media/support/errors.h"
#include "media/support/logger_state.h"
#include "media/support/main_thread.h"

namespace kino {
namespace {

// Both tables are indexed by TLogLevel from llQuiet to llDebug, so their entries follow the enum
// order.
constexpr const char* kFileNames[] = {"Quiet", "Panic",   "Fatal",   "Error",
                                      "Warning", "Info", "Verbose", "Debug"};
constexpr const char* kOptionNames[] = {"quiet", "panic",   "fatal",   "error",
                                        "warning", "info", "verbose", "debug"};

std::string LocalTimeText() {
  timeval now{};
  gettimeofday(&now, nullptr);
  tm local{};
  localtime_r(&now.tv_sec, &local);
  char text[32];
  // Produces HH:MM:SS mmm, for example 14:05:09 042, with milliseconds taken from the
  // microseconds.
  std::snprintf(text, sizeof text, "%02d:%02d:%02d %03d", local.tm_hour, local.tm_min,
                local.tm_sec, static_cast<int>(now.tv_usec / 1000));
  return text;
}

// Under the logger lock. A file that cannot be opened or written is not kept open; the next line
// tries again and the reason is kept in lastFileError.
void WriteFileLine(LoggerState& s, std::uint32_t threadId, TLogLevel level, const std::string& msg) {
  if (s.logFd < 0) {
    // O_APPEND places each line at the end even after ClearLogFile truncates the file.
    s.logFd = open(s.logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (s.logFd < 0) {
      s.lastFileError = "Cannot open log file " + s.logFile + ": " + std::strerror(errno);
      return;
    }
  }
  char head[64];
  // %08X prints the thread id as eight hex digits, for example 1234 as 000004D2.
  std::snprintf(head, sizeof head, " [%08X] %s: ", threadId, kFileNames[level]);
  const std::string line = LocalTimeText() + head + msg + "\r\n";
  if (write(s.logFd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
    s.lastFileError = "Cannot write log file " + s.logFile + ": " + std::strerror(errno);
    close(s.logFd);
    s.logFd = -1;
    return;
  }
  // Cleared on each good write, so LastFileError reports only a failure that is still current.
  s.lastFileError.clear();
}

void CloseLogFile(LoggerState& s) {
  if (s.logFd >= 0) close(s.logFd);
  s.logFd = -1;
}

}  // namespace

LoggerState& Logging() {
  static LoggerState* state = new LoggerState;  // never freed: see logger_state.h
  return *state;
}

// Each level step is 8 library units: with llQuiet at 0 as the name tables have it, llQuiet gives
// -8, llError (3) gives 16 and llDebug (7) gives 48.
int LevelToAVLevel(TLogLevel level) { return (static_cast<int>(level) - 1) * 8; }

TLogLevel AVLevelToLevel(int avLevel) {
  // This is the inverse, with clamping. 16 gives 3; 20 also gives 3 because division truncates;
  // -16 gives -1 and is raised to 0; 56 gives 8 and is held at debug.
  int ordinal = avLevel / 8 + 1;
  if (ordinal < llQuiet) ordinal = llQuiet;
  if (ordinal > llDebug) ordinal = llDebug;
  return static_cast<TLogLevel>(ordinal);
}

const char* LogLevelFileName(TLogLevel level) { return kFileNames[level]; }

std::uint32_t CurrentThreadId() { return static_cast<std::uint32_t>(gettid()); }

TFFLogger::TFFLogger(TObject* /*AOwner*/) {
  LoggerState& s = Logging();
  {
    std::lock_guard lock(s.instanceLock);
    // A second explicit logger is refused, while an auto-created one is replaced and moved to
    // retired instead of deleted.
    if (s.instance && !s.instanceAutoCreated)
      throw EAssertionFailed("Allow creating only one instance of TFFLogger.");
    if (s.instance) s.retired.push_back(s.instance);  // other threads may still be using it
    s.instance = this;
    s.instanceAutoCreated = false;
  }
  // Takes flags and level from the shared state, so settings made through an earlier logger carry
  // over.
  FLogFlags = s.flags;
  FLogLevel = AVLevelToLevel(s.threshold);
}

TFFLogger::TFFLogger(AutoCreate) : FAutoCreated(true) {
  FLogFlags = Logging().flags;
  FLogLevel = AVLevelToLevel(Logging().threshold);
}

TFFLogger::~TFFLogger() {
  LoggerState& s = Logging();
  {
    std::lock_guard lock(s.instanceLock);
    // A logger that is no longer current leaves the slot to its successor.
    if (s.instance == this) {
      s.instance = nullptr;
      s.instanceAutoCreated = false;
    }
  }
  std::lock_guard lock(s.loggerLock);
  CloseLogFile(s);
}

TFFLogger* GlobalLogger() {
  LoggerState& s = Logging();
  std::lock_guard lock(s.instanceLock);
  if (!s.instance) {
    s.instance = new TFFLogger(TFFLogger::AutoCreate{});
    s.instanceAutoCreated = true;
  }
  return s.instance;
}

void TFFLogger::InstallAVLogCallback() {
  Check(av::av_log_set_callback && av::av_log_set_level);
  av::av_log_set_callback(AVLogCallback);
  const std::uint32_t flags = FLogFlags;
  FLogFlags = ~flags;  // force the setters to push the current values
  SetLogFlags(flags);
  SetLogLevel(FLogLevel);
}

void TFFLogger::UpdateSkip() {
  LoggerState& s = Logging();
  // Logging is skipped unless the logger is active and has either a handler or a named file with
  // file logging on.
  FSkip = !(FActive && (FOnLog || (s.logToFile && !s.logFile.empty())));
}

void TFFLogger::SetActive(bool value) {
  std::lock_guard lock(Logging().loggerLock);
  FActive = value;
  UpdateSkip();
}

void TFFLogger::SetOnLog(TLogEvent handler) {
  std::lock_guard lock(Logging().loggerLock);
  FOnLog = std::move(handler);
  UpdateSkip();
}

void TFFLogger::SetLogLevel(TLogLevel value) {
  FLogLevel = value;
  // Before avutil is bound only FLogLevel changes; InstallAVLogCallback replays it once the entry
  // exists.
  if (av::av_log_set_level) {
    Logging().threshold = LevelToAVLevel(value);
    av::av_log_set_level(Logging().threshold);
  }
}

void TFFLogger::SetLogFlags(std::uint32_t value) {
  if (value == FLogFlags) return;
  FLogFlags = value;
  Logging().flags = value;
  if (av::av_log_set_flags) av::av_log_set_flags(static_cast<int>(value));
}

std::string TFFLogger::LogFile() const {
  std::lock_guard lock(Logging().loggerLock);
  return Logging().logFile;
}

void TFFLogger::SetLogFile(const std::string& value) {
  LoggerState& s = Logging();
  std::lock_guard lock(s.loggerLock);
  if (value == s.logFile) return;
  s.logFile = value;
  CloseLogFile(s);
  UpdateSkip();
}

bool TFFLogger::LogToFile() const {
  std::lock_guard lock(Logging().loggerLock);
  return Logging().logToFile;
}

void TFFLogger::SetLogToFile(bool value) {
  LoggerState& s = Logging();
  std::lock_guard lock(s.loggerLock);
  if (value == s.logToFile) return;
  s.logToFile = value;
  CloseLogFile(s);
  UpdateSkip();
}

TLogInfo TFFLogger::LogInfo() const {
  std::lock_guard lock(Logging().loggerLock);
  return FLogInfo;
}

std::string TFFLogger::LastFileError() const {
  std::lock_guard lock(Logging().loggerLock);
  return Logging().lastFileError;
}

void TFFLogger::OptLogLevel(const std::string& arg) {
  for (int i = llQuiet; i <= llDebug; ++i) {
    if (strcasecmp(arg.c_str(), kOptionNames[i]) == 0) {
      // Names match case-insensitively, so "Warning" sets llWarning; any other text must be a
      // whole decimal number in library units.
      SetLogLevel(AVLevelToLevel(LevelToAVLevel(static_cast<TLogLevel>(i))));
      return;
    }
  }
  errno = 0;
  char* end = nullptr;
  const long value = std::strtol(arg.c_str(), &end, 10);
  // Rejects empty text, trailing characters and out-of-range values, as in "24x". "24" gives
  // warning and "-100" gives quiet.
  if (arg.empty() || *end != '\0' || errno == ERANGE || value < INT32_MIN || value > INT32_MAX)
    throw EComponentError("'" + arg + "' is not a valid integer value");
  SetLogLevel(AVLevelToLevel(static_cast<int>(value)));
}

void TFFLogger::ClearLogFile() {
  LoggerState& s = Logging();
  std::lock_guard lock(s.loggerLock);
  if (s.logFd >= 0) {
    // An open file is truncated in place so its descriptor stays usable; a closed one is deleted
    // and made again by the next write.
    if (ftruncate(s.logFd, 0) != 0) s.lastFileError = std::strerror(errno);
  } else if (!s.logFile.empty() && access(s.logFile.c_str(), F_OK) == 0) {
    unlink(s.logFile.c_str());
  }
}

void TFFLogger::Log(TObject* Sender, TLogLevel ALogLevel, const std::string& ALogMsg) {
  // Checked without the lock as a cheap early exit; Enqueue tests FSkip again under loggerLock.
  if (FSkip || ALogLevel > FLogLevel) return;
  Enqueue(Sender, CurrentThreadId(), ALogLevel, ALogMsg);
  Flush();
}

void TFFLogger::LogFmt(TObject* Sender, TLogLevel ALogLevel, const char* AFormat, ...) {
  if (FSkip || ALogLevel > FLogLevel) return;
  va_list args;
  va_start(args, AFormat);
  va_list copy;
  va_copy(copy, args);
  // Measures on a copy, because a va_list cannot be read again after vsnprintf has consumed it.
  const int length = std::vsnprintf(nullptr, 0, AFormat, copy);
  va_end(copy);
  std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
  if (length > 0) std::vsnprintf(text.data(), text.size() + 1, AFormat, args);
  va_end(args);
  Log(Sender, ALogLevel, text);
}

namespace {
thread_local int tMutes = 0;
}  // namespace

TThreadLogMute::TThreadLogMute() { ++tMutes; }
TThreadLogMute::~TThreadLogMute() { --tMutes; }
bool TThreadLogMute::Muted() { return tMutes > 0; }

void TFFLogger::Enqueue(TObject* Sender, std::uint32_t threadId, TLogLevel level,
                        const std::string& msg) {
  // Muting counts per thread, so nested TThreadLogMute scopes work.
  if (TThreadLogMute::Muted()) return;
  LoggerState& s = Logging();
  std::lock_guard lock(s.loggerLock);
  if (FSkip) return;
  FLogInfo = TLogInfo{Sender, threadId, level, msg};
  // Only a handler needs the queue; the file line is written here at once under the same lock.
  if (FOnLog) s.queue.push_back(FLogInfo);
  if (s.logToFile && !s.logFile.empty()) WriteFileLine(s, threadId, level, msg);
}

void TFFLogger::Flush() {
  {
    std::lock_guard lock(Logging().loggerLock);
    if (Logging().queue.empty()) return;
  }
  if (!FTriggerEventInMainThread || IsMainThread()) {
    DeliverQueued();
    return;
  }
  // Handed over without waiting: the libraries' worker threads log while the main thread may be
  // waiting for them (a frame-threaded decoder in a task that runs in the main thread).
  if (Logging().deliveryPosted.exchange(true)) return;
  PostToMainThread([] {
    // Cleared before delivering, so a message queued during this run posts a new delivery.
    Logging().deliveryPosted = false;
    GlobalLogger()->DeliverQueued();
  });
}

void TFFLogger::DeliverQueued() {
  LoggerState& s = Logging();
  // A handler that logs lands here again on the same thread: the running loop delivers it.
  if (s.deliveringThread.load() == std::this_thread::get_id()) return;
  // deliveryLock lets one thread deliver at a time, so handlers see messages in queue order.
  std::lock_guard delivery(s.deliveryLock);
  s.deliveringThread = std::this_thread::get_id();
  for (;;) {
    TLogInfo info;
    TLogEvent handler;
    {
      std::lock_guard lock(s.loggerLock);
      // Each message is taken under loggerLock and handled outside it, so a handler may log or
      // change settings without deadlock.
      if (s.queue.empty()) break;
      info = std::move(s.queue.front());
      s.queue.pop_front();
      // The handler is read again for each message, so a change made during delivery applies to
      // the next one.
      handler = FOnLog;
    }
    if (!handler) continue;
    try {
      handler(info.Sender, info.ThreadID, info.LogLevel, info.LogMsg);
    } catch (...) {
      // A failing handler must not unwind into the code that logged.
    }
  }
  // Reset so that a later Log on this thread starts its own delivery.
  s.deliveringThread = std::thread::id{};
}

}  // namespace kino
