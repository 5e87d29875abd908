// Reading a whole small file that must be a regular one (after links). Anything else (a FIFO, a
// device, a folder) is refused without waiting on it, and no more than the limit is ever held,
// even from a file that grows while it is read.
#pragma once

#include <cstdint>
#include <string>

namespace kino::app {

enum class TRegularRead { Read, Missing, Refused };

// Refused: reason says why, naming the file as it is given.
TRegularRead ReadRegularFile(const std::string& path, std::int64_t limit, std::string& text,
                             std::string& reason);

}  // namespace kino::app
