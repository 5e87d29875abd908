/*
 * Turns option text into numbers. Whole integers go through strtoll after a digit check. Fractions
 * are rewritten so the locale's decimal separator becomes a full stop, then parsed with
 * std::from_chars. Values with a unit prefix are split into a number and a power-of-1000 or
 * power-of-1024 factor, then multiplied. Each Scaled* function tries the plain form first and
 * falls back to the prefixed form; the integer kinds accept the product only when it is whole and
 * in range. The separator is read from the environment locale on first use and kept in an atomic,
 * which SetUserDecimalSeparator can overwrite.
 */
#include "media/options/number_text.h"

#include <langinfo.h>
#include <locale.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <cstdlib>

namespace kino {
namespace {

// 0 means the locale has not been read yet.
std::atomic<char> gSeparator{0};

char LocaleSeparator() {
  // The empty name takes the numeric locale from the environment; if that fails, '.' is used.
  locale_t loc = newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(nullptr));
  if (!loc) return '.';
  const char* radix = nl_langinfo_l(RADIXCHAR, loc);
  // Only a one-byte radix is used; a missing, empty or longer one gives '.'.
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
  // With ',' as the separator, " -1,5e3" becomes "-1.5e3". "1.5" gives empty because '.' is not
  // the separator, and trailing blanks also give empty.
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
  // Digits are counted across both parts, so ",5" passes but "," or "-" alone do not.
  if (digits == 0) return {};
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    out += 'e';
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) out += text[i++];
    int exponentDigits = 0;
    for (; i < text.size() && IsDigit(text[i]); ++i, ++exponentDigits) out += text[i];
    // An 'e' must be followed by at least one digit.
    if (exponentDigits == 0) return {};
  }
  return i == text.size() ? out : std::string();
}

template <typename T>
bool FromDecimal(const std::string& text, T& value) {
  std::string decimal = NormaliseDecimal(text);
  if (decimal.empty()) return false;
  // std::from_chars rejects a leading '+', so it is stepped over.
  const char* first = decimal.data() + (decimal[0] == '+' ? 1 : 0);
  T result{};
  const auto [end, ec] = std::from_chars(first, decimal.data() + decimal.size(), result);
  // Out-of-range text and leftover characters both fail, and value stays untouched.
  if (ec != std::errc() || end != decimal.data() + decimal.size()) return false;
  value = result;
  return true;
}

bool ToInt64(const std::string& text, std::int64_t& value) {
  const size_t start = SkipBlanks(text);
  size_t i = start;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  // This check rejects "", a lone sign and text of blanks only, all of which strtoll would read as
  // 0 by consuming nothing.
  if (i == text.size() || !IsDigit(text[i])) return false;
  errno = 0;
  char* end = nullptr;
  const long long result = std::strtoll(text.c_str() + start, &end, 10);
  // ERANGE catches overflow. end must reach the full size, so trailing text or an embedded NUL
  // fails.
  if (errno == ERANGE || end != text.c_str() + text.size()) return false;
  value = result;
  return true;
}

// Splits "<number><prefix>[i][B]" into the number's text and the factor; false without a prefix.
bool SplitUnit(const std::string& text, std::string& number, double& factor) {
  static constexpr const char* kPrefixes = "kMGTP";
  size_t end = text.size();
  double bits = 1;
  // Example: for "1.5KiB", 'B' gives 8, 'i' picks steps of 1024, and 'K' counts as 'k', the first
  // prefix. The factor is 1024 × 8 = 8192 and the number is "1.5". "2M" gives 1000^2 with "2".
  if (end > 0 && text[end - 1] == 'B') {
    bits = 8;
    --end;
  }
  bool binary = false;
  if (end > 0 && text[end - 1] == 'i') {
    binary = true;
    --end;
  }
  // At least one character must come before the prefix.
  if (end < 2) return false;
  const char prefix = text[end - 1] == 'K' ? 'k' : text[end - 1];
  const char* at = std::strchr(kPrefixes, prefix);
  // The NUL test is needed because strchr also finds the terminator when searching for a NUL byte.
  if (!at || prefix == '\0') return false;
  factor = std::pow(binary ? 1024.0 : 1000.0, static_cast<double>(at - kPrefixes + 1)) * bits;
  number = text.substr(0, end - 1);
  return true;
}

bool ScaledValue(const std::string& text, double& value) {
  std::string number;
  double factor = 1;
  double mantissa = 0;
  if (!SplitUnit(text, number, factor) || !FromDecimal(number, mantissa)) return false;
  value = mantissa * factor;
  // An infinite product, such as from "1e308k", fails.
  return std::isfinite(value);
}

template <typename T>
bool ScaledWhole(const std::string& text, T& value) {
  double scaled = 0;
  // The product must be whole and lie in [min, -min). Both bounds are powers of two that a double
  // holds exactly, so INT_MAX passes and 2^31 fails. "2.5Ki" gives 2560.
  if (!ScaledValue(text, scaled) || scaled != std::floor(scaled) ||
      scaled < static_cast<double>(std::numeric_limits<T>::min()) ||
      scaled >= -static_cast<double>(std::numeric_limits<T>::min()))
    return false;
  value = static_cast<T>(scaled);
  return true;
}

}  // namespace

char UserDecimalSeparator() {
  char separator = gSeparator.load();
  // A stored 0, including one from SetUserDecimalSeparator(0), makes the next call read the locale
  // again.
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
  // The 64-bit result must also fit the 32-bit range.
  if (!ToInt64(text, wide) || wide < INT32_MIN || wide > INT32_MAX) return false;
  value = static_cast<int>(wide);
  return true;
}

bool TextToFloat(const std::string& text, float& value) { return FromDecimal(text, value); }
bool TextToDouble(const std::string& text, double& value) { return FromDecimal(text, value); }

bool ScaledTextToInt(const std::string& text, int& value) {
  // The plain form is tried first; ScaledWhole succeeds only for text that ends in a unit prefix.
  return TextToInt(text, value) || ScaledWhole(text, value);
}

bool ScaledTextToInt64(const std::string& text, std::int64_t& value) {
  return TextToInt64(text, value) || ScaledWhole(text, value);
}

bool ScaledTextToFloat(const std::string& text, float& value) {
  double scaled = 0;
  if (TextToFloat(text, value)) return true;
  // The product is formed in double and rejected when its magnitude exceeds the largest float.
  if (!ScaledValue(text, scaled) || std::fabs(scaled) > std::numeric_limits<float>::max())
    return false;
  value = static_cast<float>(scaled);
  return true;
}

bool ScaledTextToDouble(const std::string& text, double& value) {
  return TextToDouble(text, value) || ScaledValue(text, value);
}

}  // namespace kino
