/*
 * Carries arbitrary byte strings through JSON. IsValidUtf8 decides whether the bytes are
 * well-formed UTF-8; BytesToJson keeps such text as a JSON string and otherwise writes every byte
 * as two lower-case hex digits under "hex"; BytesFromJson reverses either form. The validator
 * refuses overlong forms, surrogates and code points above 0x10FFFF, so whatever stays a string is
 * text JSON can hold.
 */
#include "model/json_bytes.h"

#include <nlohmann/json.hpp>
#include <stdexcept>

namespace kino::app {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  throw std::runtime_error("not a hex digit");
}

// The length of the UTF-8 sequence starting with lead, and the smallest code point it may hold
// (longer forms of smaller ones are not UTF-8); 0 for a byte that cannot start one.
int SequenceLength(unsigned char lead, char32_t& smallest) {
  if (lead < 0x80) return smallest = 0, 1;
  if ((lead & 0xE0) == 0xC0) return smallest = 0x80, 2;
  if ((lead & 0xF0) == 0xE0) return smallest = 0x800, 3;
  if ((lead & 0xF8) == 0xF0) return smallest = 0x10000, 4;
  return 0;
}

}  // namespace

bool IsValidUtf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    char32_t smallest = 0;
    const int length = SequenceLength(lead, smallest);
    if (length == 0 || i + static_cast<size_t>(length) > text.size()) return false;
    // The lead keeps 7 - length payload bits (0x7F >> 2 = 0x1F for two bytes), so C3 A9 gives
    // 0x03, then 0x03 << 6 | 0x29 = 0xE9.
    char32_t code = length == 1 ? lead : lead & (0x7F >> length);
    for (int k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + static_cast<size_t>(k)]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    // An overlong form such as C0 80 decodes to 0, below its smallest of 0x80, and is refused;
    // UTF-16 surrogate halves are refused too.
    if (code < smallest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += static_cast<size_t>(length);
  }
  return true;
}

nlohmann::json BytesToJson(const std::string& bytes) {
  if (IsValidUtf8(bytes)) return bytes;
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (const unsigned char c : bytes) {
    hex += kHexDigits[c >> 4];
    hex += kHexDigits[c & 0xF];
  }
  return {{"hex", hex}};
}

std::string BytesFromJson(const nlohmann::json& value) {
  if (value.is_string()) return value.get<std::string>();
  const std::string hex = value.at("hex").get<std::string>();
  // Each byte takes two digits, so an odd count cannot come from BytesToJson; HexValue accepts
  // only the lower-case digits that kHexDigits writes.
  if (hex.size() % 2 != 0) throw std::runtime_error("odd hex text");
  std::string bytes;
  bytes.reserve(hex.size() / 2);
  for (size_t i = 0; i < hex.size(); i += 2)
    bytes += static_cast<char>(HexValue(hex[i]) * 16 + HexValue(hex[i + 1]));
  return bytes;
}

}  // namespace kino::app
