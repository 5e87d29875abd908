// Texts of the media libraries' error codes.
#pragma once

#include <string>

namespace kino {

// The text of a library error code from the fixed table (library codes, negated system error
// numbers, negated socket error numbers), "Error number %d occurred" for any other code.
// With a prefix: prefix + ": " + text.
std::string error_text(const std::string& prefix, int code);
inline std::string error_text(int code) { return error_text(std::string(), code); }

}  // namespace kino
