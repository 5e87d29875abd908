#include "media/options/number_text.h"

#include <langinfo.h>
#include <locale.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdlib>

namespace kino {
namespace {

std::atomic<char> gSeparator{0};

char LocaleSeparator() {
  locale_t loc = newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(nullptr));
  if (!loc) return '.';
  const char* radix = nl_langinfo_l(RADIXCHAR, loc);
  const char separator = radix && radix[0] && !radix[1] ? radix[0] : '.';
  freelocale(loc);
  return separator;
}

size_t SkipBlanks(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  return i;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The decimal form with the user's separator, rewritten with a full stop; empty when the text
// is not one.
std::string NormaliseDecimal(const std::string& text) {
  const char separator = UserDecimalSeparator();
  size_t i = SkipBlanks(text);
  std::string out;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) out += text[i++];
  int digits = 0;
  for (; i < text.size() && IsDigit(text[i]); ++i, ++digits) out += text[i];
  if (i < text.size() && text[i] == separator) {
    out += '.';
    for (++i; i < text.size() && IsDigit(text[i]); ++i, ++digits) out += text[i];
  }
  if (digits == 0) return {};
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    out += 'e';
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) out += text[i++];
    int exponentDigits = 0;
    for (; i < text.size() && IsDigit(text[i]); ++i, ++exponentDigits) out += text[i];
    if (exponentDigits == 0) return {};
  }
  return i == text.size() ? out : std::string();
}

template <typename T>
bool FromDecimal(const std::string& text, T& value) {
  std::string decimal = NormaliseDecimal(text);
  if (decimal.empty()) return false;
  const char* first = decimal.data() + (decimal[0] == '+' ? 1 : 0);
  T result{};
  const auto [end, ec] = std::from_chars(first, decimal.data() + decimal.size(), result);
  if (ec != std::errc() || end != decimal.data() + decimal.size()) return false;
  value = result;
  return true;
}

bool ToInt64(const std::string& text, std::int64_t& value) {
  const size_t start = SkipBlanks(text);
  size_t i = start;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  if (i == text.size() || !IsDigit(text[i])) return false;
  errno = 0;
  char* end = nullptr;
  const long long result = std::strtoll(text.c_str() + start, &end, 10);
  if (errno == ERANGE || end != text.c_str() + text.size()) return false;
  value = result;
  return true;
}

}  // namespace

char UserDecimalSeparator() {
  char separator = gSeparator.load();
  if (separator == 0) {
    separator = LocaleSeparator();
    gSeparator.store(separator);
  }
  return separator;
}

void SetUserDecimalSeparator(char separator) { gSeparator.store(separator); }

bool TextToInt64(const std::string& text, std::int64_t& value) { return ToInt64(text, value); }

bool TextToInt(const std::string& text, int& value) {
  std::int64_t wide = 0;
  if (!ToInt64(text, wide) || wide < INT32_MIN || wide > INT32_MAX) return false;
  value = static_cast<int>(wide);
  return true;
}

bool TextToFloat(const std::string& text, float& value) { return FromDecimal(text, value); }
bool TextToDouble(const std::string& text, double& value) { return FromDecimal(text, value); }

}  // namespace kino
