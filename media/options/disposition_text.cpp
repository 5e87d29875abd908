/*
 * Parses a -disposition text word by word. Each word is a flag name or a number, and it is added
 * or taken away by the sign before it.
 */
#include "media/options/disposition_text.h"

#include <algorithm>
#include <cstdlib>

#include "media/support/entry_tables.h"

namespace kino {
namespace {

// A flag name, or a number of flags.
bool FlagsOf(const std::string& word, int& flags) {
  if (word.empty()) return false;
  char* end = nullptr;
  const long number = std::strtol(word.c_str(), &end, 0);
  // Base 0 also reads hex such as 0x10; only a word that is wholly a number counts.
  if (*end == '\0') {
    flags = static_cast<int>(number);
    return true;
  }
  flags = av::av_disposition_from_string(word.c_str());
  return flags >= 0;
}

}  // namespace

bool ApplyDispositionText(const std::string& text, int current, int& result) {
  const bool relative = !text.empty() && (text[0] == '+' || text[0] == '-');
  int flags = relative ? current : 0;
  char sign = '+';
  size_t at = relative ? 1 : 0;
  if (relative) sign = text[0];
  while (at <= text.size()) {
    const size_t next = std::min(text.find_first_of("+-", at), text.size());
    int value = 0;
    // An empty word, from an empty text or a doubled or trailing sign, fails the whole text; "-1"
    // takes away bit 1.
    if (!FlagsOf(text.substr(at, next - at), value)) return false;
    flags = sign == '+' ? flags | value : flags & ~value;
    if (next == text.size()) break;
    sign = text[next];
    at = next + 1;
  }
  result = flags;
  return true;
}

}  // namespace kino
