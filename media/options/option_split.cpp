// Splitting option strings into words.
#include <cstring>

#include "media/options/option_parser.h"

namespace kino {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Walks the words of text, calling begin() at the start of each word and put(c) for each byte
// that belongs to it. The system code page is UTF-8 here, which has no double-byte lead bytes:
// bytes of multi-byte characters are never blanks, quotes or backslashes.
template <typename Begin, typename Put>
void ScanWords(const char* text, size_t length, Begin begin, Put put) {
  size_t i = 0;
  for (;;) {
    while (i < length && IsBlank(text[i])) ++i;
    if (i >= length) return;
    begin();
    bool quoted = false;
    while (i < length && (quoted || !IsBlank(text[i]))) {
      size_t run = 0;
      while (i + run < length && text[i + run] == '\\') ++run;
      if (i + run < length && text[i + run] == '"') {
        for (size_t k = 0; k < run / 2; ++k) put('\\');
        i += run + 1;
        if (run % 2 == 1) {
          put('"');
        } else if (quoted && i < length && text[i] == '"') {
          put('"');  // a doubled quote inside a quoted section is one literal quote
          ++i;
        } else {
          quoted = !quoted;
        }
      } else if (run > 0) {
        for (size_t k = 0; k < run; ++k) put('\\');
        i += run;
      } else {
        put(text[i++]);
      }
    }
  }
}

}  // namespace

std::vector<std::string> split_option_string(const std::string& text) {
  const char* data = text.c_str();
  const size_t length = std::strlen(data);  // a zero byte ends the text

  size_t words = 0;
  ScanWords(data, length, [&] { ++words; }, [](char) {});
  std::vector<std::string> result;
  result.reserve(words);
  ScanWords(data, length, [&] { result.emplace_back(); }, [&](char c) { result.back() += c; });
  return result;
}

}  // namespace kino
