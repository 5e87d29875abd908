// Integers typed into the dialog's edits.
#pragma once

#include <string>

namespace kino::app {

// The integer the text holds (blanks around it allowed), else fallback.
int IntegerOr(const std::string& text, int fallback);

}  // namespace kino::app
