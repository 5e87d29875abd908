// The log-level options: applied before everything else so that the parse itself is logged at
// the requested level.
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "media/options/option_parser.h"
#include "media/support/entry_tables.h"
#include "media/support/logger.h"

namespace kino {
namespace {

// One accepted level word and its AV_LOG_* value; the table order is also the order in which the
// error text lists the words.
struct TLevelName {
  const char* name;
  int level;
};
constexpr TLevelName kLevelNames[] = {{"quiet", AV_LOG_QUIET},     {"panic", AV_LOG_PANIC},
                                      {"fatal", AV_LOG_FATAL},     {"error", AV_LOG_ERROR},
                                      {"warning", AV_LOG_WARNING}, {"info", AV_LOG_INFO},
                                      {"verbose", AV_LOG_VERBOSE}, {"debug", AV_LOG_DEBUG}};

int InvalidLogLevel(const std::string& arg) {
  // The stored error text keeps CRLF line ends. The logged copy drops each '\r' that comes right
  // before a '\n'.
  std::string text = "Invalid loglevel \"" + arg + "\". Possible levels are numbers or:\r\n";
  for (const TLevelName& level : kLevelNames) text += std::string("\"") + level.name + "\"\r\n";
  SetLastOptionError(text);
  std::string logged;
  for (size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) logged += text[i];
  av::av_log(nullptr, AV_LOG_ERROR, "%s", logged.c_str());
  // set_log_level passes this EINVAL code on for text that is neither a level word nor a number.
  return AVERROR(EINVAL);
}

}  // namespace

int set_log_level(const std::string& argument) {
  TFFLogger* logger = GlobalLogger();
  // "repeat" anywhere in the argument turns off the skipping of repeated messages; without it,
  // repeats are skipped.
  logger->SetLogFlags(argument.find("repeat") != std::string::npos ? 0 : AV_LOG_SKIP_REPEATED);
  // Copying through c_str ends the text at its first NUL byte.
  std::string arg = argument.c_str();
  // A leading "repeat" and one '+' after it are cut off. "repeat" or "repeat+" alone changes only
  // the flags and keeps the level.
  if (arg.rfind("repeat", 0) == 0) {
    arg.erase(0, 6);
    if (!arg.empty() && arg[0] == '+') arg.erase(0, 1);
    if (arg.empty()) return 0;
  }
  for (const TLevelName& level : kLevelNames) {
    if (arg == level.name) {
      logger->SetLogLevel(AVLevelToLevel(level.level));
      return 0;
    }
  }
  errno = 0;
  char* end = nullptr;
  // The number must use the whole text, and an empty text parses as 0. strtoll saturates at the
  // long long range, and the clamps below then bring the value into int range, so "99999999999"
  // sets INT_MAX.
  long long number = std::strtoll(arg.c_str(), &end, 10);
  if (*end != '\0') return InvalidLogLevel(arg);
  if (number < INT_MIN) number = INT_MIN;
  if (number > INT_MAX) number = INT_MAX;
  logger->SetLogLevel(AVLevelToLevel(static_cast<int>(number)));
  return 0;
}

// Returns the index of the word naming the option, or -1. A word "-no<name>" counts as <name> when
// "no<name>" is not itself defined.
int locate_option_word(const std::vector<std::string>& words, const TOptionDef* table,
                       const std::string& name) {
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (word.empty() || word[0] != '-') continue;
    const std::string typed = word.substr(1);
    const TOptionDef* po = find_option_def(table, typed);
    // A definition with a null name is how find_option_def reports no match.
    if (!po->name && typed.rfind("no", 0) == 0) po = find_option_def(table, typed.substr(2));
    if (!po->name) continue;
    if (name == po->name) return static_cast<int>(i);
    // An option that takes an argument also skips the next word, so its value is never read as an
    // option.
    if (po->flags & ofHasArg) ++i;
  }
  return -1;
}

bool prescan_loglevel(const std::vector<std::string>& words, const TOptionDef* table) {
  int index = locate_option_word(words, table, "loglevel");
  if (index < 0) index = locate_option_word(words, table, "v");
  // A value word must follow the option. The result of set_log_level is ignored, so true only
  // means a value was found and handed on.
  if (index < 0 || static_cast<size_t>(index) + 1 >= words.size()) return false;
  set_log_level(words[index + 1]);
  return true;
}

}  // namespace kino
