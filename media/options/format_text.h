// printf-style formatting into a std::string.
#pragma once

#include <string>

namespace kino {

std::string FormatText(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace kino
