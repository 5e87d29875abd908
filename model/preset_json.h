// A preset's settings as a versioned JSON document. Choices are kept by their item texts, so a
// file stays readable and a value no list holds is refused rather than taken for another one.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

#include "model/output_settings.h"

namespace kino::app {

inline constexpr int kPresetVersion = 1;
inline constexpr const char* kPresetMarker = "kinorama-preset";

// Raises std::invalid_argument when a choice is not one of its list's items.
nlohmann::json PresetToJson(const TOutputSettings& settings);
// The settings the document holds, whole; none when anything is missing, of the wrong kind,
// out of range or unknown, or the document is of a newer version (error says what).
std::optional<TOutputSettings> PresetFromJson(const nlohmann::json& document, std::string& error);

}  // namespace kino::app
