// Text-to-number conversions for option values. The whole text must be the number: optional
// leading blanks, an optional sign, then decimal digits (and for fractions the decimal separator
// of the user's locale and an optional exponent). No hexadecimal, no "inf" or "nan".
#pragma once

#include <cstdint>
#include <string>

namespace kino {

bool TextToInt(const std::string& text, int& value);
bool TextToInt64(const std::string& text, std::int64_t& value);
bool TextToFloat(const std::string& text, float& value);
bool TextToDouble(const std::string& text, double& value);
// The same, also taking a unit prefix after the number: k or K (1000), M, G, T, P; an "i" after
// it makes the steps 1024 ("Ki"), a final "B" multiplies by 8 (bytes as bits). A fraction
// before a prefix must give a whole number for the integer kinds.
bool ScaledTextToInt(const std::string& text, int& value);
bool ScaledTextToInt64(const std::string& text, std::int64_t& value);
bool ScaledTextToFloat(const std::string& text, float& value);
bool ScaledTextToDouble(const std::string& text, double& value);

// The decimal separator of the user's locale (LC_ALL, LC_NUMERIC, LANG), read once. The
// application may set it from its own locale settings; tests set it to try other locales.
char UserDecimalSeparator();
void SetUserDecimalSeparator(char separator);

}  // namespace kino
