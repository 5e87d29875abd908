// What a preset may be called. A name becomes a file name as it is ("<name>.json"), so only
// names that cannot leave the preset folder or hide in it are taken.
#pragma once

#include <string>
#include <string_view>

namespace kino::app {

// Longest name, in bytes of UTF-8: with ".json" and a temporary suffix it stays far below
// what a file name may hold.
inline constexpr std::size_t kPresetNameLimit = 100;

// Empty when name may name a preset, else why not ("a preset name may not …").
std::string PresetNameProblem(std::string_view name);

}  // namespace kino::app
