/*
 * Escapes text so that it passes unchanged through the filter-graph parsers and through the quoted
 * words of an option string.
 */
#include "model/filter_graph_text.h"

#include <string_view>

namespace kino::app {
namespace {

std::string EscapeWith(const std::string& text, std::string_view special) {
  std::string escaped;
  for (char c : text) {
    if (special.find(c) != std::string_view::npos) escaped += '\\';
    escaped += c;
  }
  return escaped;
}

}  // namespace

std::string FilterGraphValue(const std::string& value) {
  // The inner pass serves the option parser and the outer pass the graph parser, e.g. "a:b"
  // becomes "a\:b" and then "a\\:b".
  return EscapeWith(EscapeWith(value, "\\':"), "\\'[],;");
}

std::string QuotedOptionText(const std::string& text) {
  std::string quoted;
  size_t backslashes = 0;
  for (char c : text) {
    if (c == '"') {
      quoted.append(backslashes + 1, '\\');  // doubled run, then one for the quote itself
      backslashes = 0;
    } else {
      // A run of backslashes is counted only while it could come just before a quote, e.g. a\"
      // comes out as a\\\".
      backslashes = c == '\\' ? backslashes + 1 : 0;
    }
    quoted += c;
  }
  quoted.append(backslashes, '\\');  // the closing quote follows
  return quoted;
}

}  // namespace kino::app
