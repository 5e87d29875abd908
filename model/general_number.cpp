// The clip values' number text: fifteen significant digits, no trailing zeros, '.' always.
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

#include "model/clip.h"

namespace kino::app {
namespace {

constexpr int kDigits = 15;

// The digits of |value| rounded to kDigits significant ones, trailing zeros dropped, and the
// decimal exponent of the first digit. to_chars never looks at the locale.
void SignificantDigits(double value, std::string& digits, int& exponent) {
  char text[64];
  const auto result = std::to_chars(text, text + sizeof text, std::fabs(value),
                                    std::chars_format::scientific, kDigits - 1);
  const std::string scientific(text, result.ptr);
  const size_t e = scientific.find('e');
  digits = scientific.substr(0, 1) + scientific.substr(2, e - 2);
  exponent = std::atoi(scientific.c_str() + e + 1);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
}

std::string WithPoint(const std::string& whole, const std::string& fraction) {
  return fraction.empty() ? whole : whole + "." + fraction;
}

}  // namespace

std::string GeneralNumber(double value) {
  if (!std::isfinite(value)) return std::isnan(value) ? "NAN" : value > 0 ? "INF" : "-INF";
  if (value == 0) return "0";
  std::string digits;
  int exponent = 0;
  SignificantDigits(value, digits, exponent);
  const std::string sign = value < 0 ? "-" : "";
  if (exponent < -5 || exponent >= kDigits)
    return sign + WithPoint(digits.substr(0, 1), digits.substr(1)) + "E" + std::to_string(exponent);
  if (exponent < 0) return sign + "0." + std::string(-exponent - 1, '0') + digits;
  const size_t whole = static_cast<size_t>(exponent) + 1;
  if (digits.size() <= whole) return sign + digits + std::string(whole - digits.size(), '0');
  return sign + WithPoint(digits.substr(0, whole), digits.substr(whole));
}

}  // namespace kino::app
