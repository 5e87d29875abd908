// Which encoder an output's option words choose for its video or audio.
#pragma once

#include <string>
#include <vector>

namespace kino::app {

// The encoder the words choose for a stream kind ('v', 'a'), or empty for the muxer's default.
std::string ChosenEncoder(const std::vector<std::string>& words, char kind);
// The video encoder the output will have: the chosen one, else the default of the muxer that
// -f or the file's name gives; empty when there is none. Libraries loaded.
std::string OutputVideoEncoder(const std::vector<std::string>& words, const std::string& file);

}  // namespace kino::app
