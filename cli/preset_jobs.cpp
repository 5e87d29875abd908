/*
 * Backs --preset and --list-presets with the preset store kept in PresetFolder. Store opens that
 * store and fails with a message when there is no folder. ListPresets prints the usable names and
 * reports each problem the store found. PresetSettings loads one preset and refuses it when its
 * output folder is neither kSameAsInput nor an existing directory. PresetSettingsText and
 * PresetFitTarget derive the journal text and the byte target from settings already loaded.
 */
#include "cli/preset_jobs.h"

#include <filesystem>
#include <nlohmann/json.hpp>

#include "cli/json_line.h"
#include "model/preset_json.h"
#include "model/preset_name.h"
#include "model/preset_store.h"
#include "model/size_budget.h"

namespace kino::cli {
namespace {

std::optional<app::TPresetStore> Store(std::string& error) {
  const std::string folder = app::PresetFolder();
  // The comma operator stores the message in error and then returns an empty optional.
  if (folder.empty()) return error = "no configuration folder: HOME is not set", std::nullopt;
  return app::TPresetStore(folder);
}

}  // namespace

void AddPresetOptions(CLI::App& app, TPresetOptions& options, CLI::Option* format) {
  app.add_option("--preset", options.name,
                 "Convert each -i FILE as the options dialog would with the saved preset NAME")
      ->type_name("NAME")
      ->check([](const std::string& name) { return app::PresetNameProblem(name); })
      ->excludes(format);
  app.add_flag("--list-presets", options.list, "Print the names of the saved presets");
}

int ListPresets(bool json, std::ostream& out, std::ostream& err) {
  std::string error;
  const auto store = Store(error);
  if (!store) {
    err << "kinorama-cli: " << error << '\n';
    return 1;
  }
  const app::TPresetList list = store->List();
  for (const std::string& name : list.Names) {
    if (json)
      out << JsonLine(nlohmann::ordered_json{{"preset", name}}) << '\n';
    else
      out << name << '\n';
  }
  // Problems go to err but do not change the exit code, which stays 0.
  for (const std::string& problem : list.Problems) err << "kinorama-cli: " << problem << '\n';
  return 0;
}

std::optional<app::TOutputSettings> PresetSettings(const std::string& name, std::string& error) {
  const auto store = Store(error);
  // error is set by Store when the folder is missing, or by Load when the preset cannot be loaded.
  auto settings = store ? store->Load(name, error) : std::nullopt;
  // The dialog takes no folder that is not there.
  std::error_code ignored;
  if (settings && settings->OutPath != app::kSameAsInput &&
      !std::filesystem::is_directory(settings->OutPath, ignored))
    return error = "the output folder " + settings->OutPath + " of preset \"" + name +
                   "\" does not exist",
           std::nullopt;
  return settings;
}

std::string PresetSettingsText(const std::string& name, const app::TOutputSettings& settings) {
  // Only the "settings" member of the preset's JSON goes into the text, after the name.
  return "--preset " + name + " " + app::PresetToJson(settings)["settings"].dump();
}

std::int64_t PresetFitTarget(const app::TOutputSettings& settings) {
  if (!settings.FitToSize) return 0;
  // The saved megabyte text gets an "M" suffix, so "8" becomes "8M", which is 8,000,000 bytes.
  // Text that does not parse gives 0, the same as having no target.
  return app::ParseTargetSize(settings.TargetSizeMB + "M").value_or(0);
}

}  // namespace kino::cli
