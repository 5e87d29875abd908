// Whole small files: reading one that must be a regular one (after links) — anything else (a
// FIFO, a device, a folder) is refused without waiting on it, and no more than the limit is ever
// held, even from a file that grows while it is read — and writing all of a text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kino::app {

enum class TRegularRead { Read, Missing, Refused };

// Refused: reason says why, naming the file as it is given.
TRegularRead ReadRegularFile(const std::string& path, std::int64_t limit, std::string& text,
                             std::string& reason);

// All of text to fd, again after interruptions; false on an error (errno tells which).
bool WriteAll(int fd, std::string_view text);

}  // namespace kino::app
