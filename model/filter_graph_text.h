// Texts placed into a filter graph description and into an option string.
#pragma once

#include <string>

namespace kino::app {

// A filter's option value as one graph word: escaped for the option parser (\ ' :), then for
// the graph parser (\ ' [ ] , ;), so any file name reaches the filter unchanged.
std::string FilterGraphValue(const std::string& value);
// Text placed between the double quotes of an option string word: a quote, and backslashes
// before a quote or the closing one, are escaped so that the splitter gives the text back
// unchanged.
std::string QuotedOptionText(const std::string& text);

}  // namespace kino::app
