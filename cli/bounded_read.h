// Reading a whole file of kinorama-cli's command line (batch, preset) with an upper size, from
// any kind of file: a FIFO or a device has no size to check first, so at most the limit and
// one byte more is read.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace kino::cli {

// The content of path ("-": the standard input); none when it cannot be opened or read, or
// holds more than maxBytes (error says which, naming the file as `what`).
std::optional<std::string> ReadBounded(const std::string& path, std::size_t maxBytes,
                                       const std::string& what, std::string& error);

}  // namespace kino::cli
