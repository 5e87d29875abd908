// What names one file, for finding two names of it among many in one pass.
#pragma once

#include <string>

namespace kino {

// Its device and inode when it exists, else its absolute path with links resolved; empty for a
// device, a pipe or a name that cannot be told. Two names of one file have the same key.
std::string SameFileKey(const std::string& path);

}  // namespace kino
