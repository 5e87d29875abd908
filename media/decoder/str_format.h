// printf-style formatting into a std::string, for the decoder's messages and texts.
#pragma once

#include <string>

namespace kino {

std::string StrFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace kino
