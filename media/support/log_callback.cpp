// The library log callback: assembles each thread's pieces into whole lines, suppresses repeats
// and delivers the lines through the logger.
#include <cstdarg>
#include <cstring>
#include <vector>

#include "media/support/entry_tables.h"
#include "media/support/logger_state.h"

namespace kino {
namespace {

constexpr size_t kBufferSize = 2048;

struct Line {
  int level;
  std::string text;
};

void AppendPrefix(std::string& out, void* object) {
  const AVClass* cls = *static_cast<AVClass**>(object);
  const char* name = cls->item_name ? cls->item_name(object) : cls->class_name;
  char prefix[256];
  std::snprintf(prefix, sizeof prefix, "[%s @ %p] ", name ? name : "", object);
  out += prefix;
}

// "[parent @ addr] [context @ addr] ", parent first, for a piece that begins a line.
std::string Prefixes(void* avcl) {
  std::string out;
  const AVClass* cls = *static_cast<AVClass**>(avcl);
  if (!cls) return out;
  if (cls->parent_log_context_offset) {
    void* parent = *reinterpret_cast<void**>(static_cast<char*>(avcl) + cls->parent_log_context_offset);
    if (parent && *static_cast<AVClass**>(parent)) AppendPrefix(out, parent);
  }
  AppendPrefix(out, avcl);
  return out;
}

bool IsNullStringMessage(const char* fmt, va_list vl) {
  if (std::strcmp(fmt, "%s") != 0) return false;
  va_list copy;
  va_copy(copy, vl);
  const char* arg = va_arg(copy, const char*);
  va_end(copy);
  return arg == nullptr;
}

// Formats into a fixed buffer; only a message that does not fit goes to the heap.
std::string FormatMessage(const char* fmt, va_list vl) {
  char buffer[kBufferSize] = {};
  va_list copy;
  va_copy(copy, vl);
  const int length = std::vsnprintf(buffer, sizeof buffer, fmt, copy);
  va_end(copy);
  if (length < 0) return {};
  if (static_cast<size_t>(length) < sizeof buffer) return std::string(buffer, length);
  std::string text(static_cast<size_t>(length), '\0');
  va_copy(copy, vl);
  std::vsnprintf(text.data(), text.size() + 1, fmt, copy);
  va_end(copy);
  return text;
}

// Steps under the callback lock; returns the lines to deliver.
std::vector<Line> TakePiece(LoggerState& s, std::uint32_t threadId, void* avcl, int level,
                            const char* fmt, va_list vl) {
  std::vector<Line> lines;
  // A thread's unfinished line is kept only while there is one: a long run starts a thread per
  // task, and an entry per thread ever seen would grow without end.
  auto found = s.pending.find(threadId);
  std::string pending = found == s.pending.end() ? std::string() : std::move(found->second);
  if (found != s.pending.end()) s.pending.erase(found);
  auto keep = [&] {
    if (!pending.empty()) s.pending.emplace(threadId, std::move(pending));
  };
  std::string piece;
  if (avcl && pending.empty()) piece = Prefixes(avcl);
  if (!IsNullStringMessage(fmt, vl)) piece += FormatMessage(fmt, vl);

  const bool suppressRepeats = (s.flags & 1) != 0;
  if (suppressRepeats && !piece.empty() && piece.back() == '\n' && piece == s.lastLine) {
    ++s.repeatCount;
    keep();
    return lines;
  }
  if (s.repeatCount > 1) {
    char text[64];
    std::snprintf(text, sizeof text, "    Last message repeated %d times", s.repeatCount);
    lines.push_back({level, text});
  }
  s.repeatCount = 0;
  if (suppressRepeats) s.lastLine = piece;

  pending += piece;
  size_t start = 0;
  for (size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back({level, pending.substr(start, end - start)});
  pending.erase(0, start);
  keep();
  return lines;
}

}  // namespace

void AVLogCallback(void* avcl, int level, const char* fmt, va_list vl) {
  LoggerState& s = Logging();
  if (level > s.threshold || TThreadLogMute::Muted()) return;
  try {
    TFFLogger* logger = nullptr;
    const std::uint32_t threadId = CurrentThreadId();
    {
      std::lock_guard lock(s.callbackLock);
      logger = GlobalLogger();
      if (LoggerAccess::Skipping(logger)) return;
      for (const Line& line : TakePiece(s, threadId, avcl, level, fmt, vl))
        LoggerAccess::Enqueue(logger, threadId, line.level, line.text);
    }
    LoggerAccess::Flush(logger);
  } catch (...) {
    // Nothing may unwind into the library.
  }
}

}  // namespace kino
