/*
 * Checks a proposed preset name against the naming rules in turn and returns the first rule it
 * breaks as a message, or an empty string when the name can serve as a file name inside the preset
 * folder.
 */
#include "model/preset_name.h"

#include <algorithm>

#include "model/json_bytes.h"

namespace kino::app {

std::string PresetNameProblem(std::string_view name) {
  const auto blank = [](unsigned char c) { return c == ' ' || c == '\t'; };
  // all_of is true for an empty range, so an empty name is caught here too, and the later front
  // and back calls can count on at least one byte.
  if (std::all_of(name.begin(), name.end(), blank)) return "a preset needs a name";
  if (name.size() > kPresetNameLimit)
    return "a preset name may hold at most " + std::to_string(kPresetNameLimit) + " bytes";
  if (!IsValidUtf8(name)) return "a preset name must be UTF-8 text";
  if (std::any_of(name.begin(), name.end(),
                  [](unsigned char c) { return c < 0x20 || c == 0x7f; }))
    return "a preset name may not hold control characters";
  if (name.find('/') != std::string_view::npos || name.find("..") != std::string_view::npos)
    return "a preset name may not hold '/' or '..'";
  if (name.front() == '.') return "a preset name may not begin with '.'";
  if (blank(static_cast<unsigned char>(name.front())) ||
      blank(static_cast<unsigned char>(name.back())))
    return "a preset name may not begin or end with a blank";
  return {};
}

}  // namespace kino::app
