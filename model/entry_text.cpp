/*
 * Reads a whole integer from an edit's text, with blanks and tabs around it trimmed, and returns
 * the fallback for empty text, any other character, or a value out of int's range.
 */
#include "model/entry_text.h"

#include <charconv>

namespace kino::app {

int IntegerOr(const std::string& text, int fallback) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return fallback;
  const size_t last = text.find_last_not_of(" \t");
  const char* begin = text.data() + first;
  const char* end = text.data() + last + 1;
  // from_chars rejects '+', so a single leading '+' is skipped, e.g. " +42 " gives 42, while "+"
  // alone and "+-5" still fail.
  if (*begin == '+' && end - begin > 1 && begin[1] != '-') ++begin;
  int value = 0;
  const auto result = std::from_chars(begin, end, value);
  return result.ec == std::errc() && result.ptr == end ? value : fallback;
}

}  // namespace kino::app
