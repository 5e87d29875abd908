// Shared by the media fuzz entry points: the libraries loaded once and quiet, and the input
// bytes served as a file (the components open files by name). KINORAMA_FUZZ_LOG=1 keeps the log.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kino::fuzz {

// Loads the encoder's library set (which includes the decoder's) once; silences logging.
void LoadMediaLibrariesOnce();

// Writes the bytes to this process's scratch file and returns its name.
const std::string& WriteScratchFile(const std::uint8_t* data, std::size_t size);

}  // namespace kino::fuzz
