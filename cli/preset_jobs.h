// The user's presets on the command line:
//   kinorama-cli --preset NAME [--dry-run] -i FILE [-i FILE2 ...]
//   kinorama-cli --list-presets [--json]
// --preset builds each job as the options dialog does with that preset applied (see
// format_jobs.h); --list-presets names the usable presets and reports the skipped ones.
#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

#include "model/output_settings.h"

namespace kino::cli {

struct TPresetOptions {
  std::string name;  // --preset; empty: not asked for
  bool list = false;
};

// --preset is taken instead of format, never beside it.
void AddPresetOptions(CLI::App& app, TPresetOptions& options, CLI::Option* format);
// One name a line (JSON lines with json) on out; every skipped file on err. The exit code.
int ListPresets(bool json, std::ostream& out, std::ostream& err);
// The settings preset name holds; none when it has none to give (error says why).
std::optional<app::TOutputSettings> PresetSettings(const std::string& name, std::string& error);
// What a job built with the preset's settings was made from, for the batch journal.
std::string PresetSettingsText(const std::string& name, const app::TOutputSettings& settings);
// The size, in bytes, a preset saved with "Target Size (MB)" fits its jobs into; 0 when it has
// none.
std::int64_t PresetFitTarget(const app::TOutputSettings& settings);

}  // namespace kino::cli
