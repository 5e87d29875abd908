// The user's presets: one JSON file per preset ("<name>.json") in a folder of the user's
// configuration, shared by the window and the command line. A file that cannot be read whole
// (damaged, too large, of a newer version, not a regular file) is reported and never half used.
// Files are written whole beside their place and then take the name, so a preset is either the
// old one or the new one; an existing preset is replaced only when the caller says so.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/output_settings.h"

namespace kino::app {

// A preset file larger than this is not read.
inline constexpr std::int64_t kPresetSizeLimit = std::int64_t{64} << 10;

// "<configuration>/Kinorama/presets", beside the window's own settings: the configuration folder
// is $XDG_CONFIG_HOME when it is a full path, else ~/.config. Empty when there is no home.
std::string PresetFolder();
std::string PresetFolderFor(const char* configHome, const char* home);

struct TPresetList {
  std::vector<std::string> Names;     // the usable presets, sorted
  std::vector<std::string> Problems;  // one message per preset file that is skipped
};

class TPresetStore {
 public:
  enum class TWrite { Done, Exists, Failed };

  explicit TPresetStore(std::string folder) : FFolder(std::move(folder)) {}
  const std::string& Folder() const { return FFolder; }
  std::string FileOf(const std::string& name) const;

  TPresetList List() const;
  bool Exists(const std::string& name) const;
  std::optional<TOutputSettings> Load(const std::string& name, std::string& error) const;
  TWrite Save(const std::string& name, const TOutputSettings& settings, bool replace,
              std::string& error) const;
  TWrite Rename(const std::string& from, const std::string& to, bool replace,
                std::string& error) const;
  bool Delete(const std::string& name, std::string& error) const;

 private:
  std::string Problem(const std::string& name) const;
  bool WriteTemporary(const std::string& text, std::string& temporary, std::string& error) const;
  void SyncFolder() const;

  std::string FFolder;
};

}  // namespace kino::app
