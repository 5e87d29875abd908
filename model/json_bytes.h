// Text whose bytes must come back exactly (file names, option strings, messages) in JSON, which
// only holds UTF-8: valid UTF-8 stays a string, anything else becomes {"hex": "..."}.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

namespace kino::app {

bool IsValidUtf8(std::string_view text);
nlohmann::json BytesToJson(const std::string& bytes);
// Raises nlohmann::json::exception or std::runtime_error for a value BytesToJson does not make.
std::string BytesFromJson(const nlohmann::json& value);

}  // namespace kino::app
