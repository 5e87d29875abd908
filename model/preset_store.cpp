/*
 * Keeps presets as files named "<name>.json" in one folder and lists, loads, saves, renames and
 * deletes them. Every public method first passes each name through Problem, which refuses it when
 * there is no folder or when the name breaks the naming rules. Reading goes through
 * ReadRegularFile and PresetFromJson. Saving writes a synced temporary file in the same folder,
 * gives it the preset's name by rename (replacing) or by link (refusing a taken name), then syncs
 * the folder.
 */
#include "model/preset_store.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <utility>

#include "model/preset_json.h"
#include "model/preset_name.h"
#include "model/regular_file_read.h"

namespace kino::app {
namespace {

constexpr std::string_view kExtension = ".json";

std::string Quoted(const std::string& name) { return "\"" + name + "\""; }

std::string SystemError(const std::string& what) { return what + ": " + std::strerror(errno); }

// Letter case aside first, so "alpha" and "Alpha" stand together.
bool CaseLess(const std::string& a, const std::string& b) {
  const auto lower = [](std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
  };
  // Compares the pairs (lowercased text, original text), so "Alpha" and "alpha" sit together and
  // are still ordered by their bytes: "Alpha", "alpha", "beta".
  return std::pair(lower(a), a) < std::pair(lower(b), b);
}

}  // namespace

std::string PresetFolderFor(const char* configHome, const char* home) {
  std::string config;
  // A relative XDG_CONFIG_HOME is ignored in favour of home: ("cfg", "/home/u") gives
  // /home/u/.config/Kinorama/presets; with neither usable, the empty result makes every store
  // method report that there is no folder.
  if (configHome && configHome[0] == '/') {
    config = configHome;
  } else if (home && home[0] != '\0') {
    config = std::string(home) + "/.config";
  } else {
    return {};
  }
  return (std::filesystem::path(config) / "Kinorama" / "presets").lexically_normal().string();
}

std::string PresetFolder() {
  const char* home = std::getenv("HOME");
  // The password database is consulted only when HOME is unset or empty.
  if (!home || !*home)
    if (const passwd* user = ::getpwuid(::getuid())) home = user->pw_dir;
  return PresetFolderFor(std::getenv("XDG_CONFIG_HOME"), home);
}

// A store without a folder would take names in the working folder.
std::string TPresetStore::Problem(const std::string& name) const {
  if (FFolder.empty()) return "there is no configuration folder for presets (HOME is not set)";
  return PresetNameProblem(name);
}

std::string TPresetStore::FileOf(const std::string& name) const {
  return (std::filesystem::path(FFolder) / (name + std::string(kExtension))).string();
}

TPresetList TPresetStore::List() const {
  TPresetList list;
  std::error_code error;
  if (FFolder.empty()) return list;
  // On an unreadable folder this overload sets error and yields the end iterator, so the list
  // comes back empty. Each candidate is loaded whole, so a damaged file is listed under Problems,
  // not Names.
  for (const auto& entry : std::filesystem::directory_iterator(FFolder, error)) {
    const std::string file = entry.path().filename().string();
    if (file.size() <= kExtension.size() || !file.ends_with(kExtension)) continue;
    const std::string name = file.substr(0, file.size() - kExtension.size());
    if (!PresetNameProblem(name).empty()) continue;  // not one of ours: temporaries, hidden files
    std::string problem;
    if (Load(name, problem))
      list.Names.push_back(name);
    else
      list.Problems.push_back(problem);
  }
  std::sort(list.Names.begin(), list.Names.end(), CaseLess);
  std::sort(list.Problems.begin(), list.Problems.end());
  return list;
}

bool TPresetStore::Exists(const std::string& name) const {
  struct stat info {};
  // lstat does not follow links, so even a dangling link on the name counts as taken, as it does
  // for link in Save.
  return Problem(name).empty() && ::lstat(FileOf(name).c_str(), &info) == 0;
}

std::optional<TOutputSettings> TPresetStore::Load(const std::string& name,
                                                  std::string& error) const {
  if (std::string problem = Problem(name); !problem.empty())
    return error = problem, std::nullopt;
  const std::string path = FileOf(name);
  std::string text, reason;
  switch (ReadRegularFile(path, kPresetSizeLimit, text, reason)) {
    case TRegularRead::Missing:
      return error = "there is no preset " + Quoted(name) + " in " + FFolder, std::nullopt;
    case TRegularRead::Refused:
      return error = "preset " + Quoted(name) + ": " + reason, std::nullopt;
    case TRegularRead::Read:
      break;
  }
  // Parses without exceptions: text that is not JSON gives a discarded value, which is reported as
  // "it is not JSON".
  const nlohmann::json document = nlohmann::json::parse(text, nullptr, false);
  if (document.is_discarded()) reason = "it is not JSON";
  std::optional<TOutputSettings> settings;
  if (!document.is_discarded()) settings = PresetFromJson(document, reason);
  if (!settings) error = "preset " + Quoted(name) + " (" + path + ") is skipped: " + reason;
  return settings;
}

TPresetStore::TWrite TPresetStore::Save(const std::string& name, const TOutputSettings& settings,
                                        bool replace, std::string& error) const {
  if (std::string problem = Problem(name); !problem.empty())
    return error = problem, TWrite::Failed;
  std::string text;
  try {
    // The text is built before any file is touched, so an invalid choice fails without leaving a
    // temporary file behind.
    text = PresetToJson(settings).dump(2) + "\n";
  } catch (const std::invalid_argument& e) {
    return error = std::string("the preset cannot be saved: ") + e.what(), TWrite::Failed;
  }
  std::string temporary;
  if (!WriteTemporary(text, temporary, error)) return TWrite::Failed;
  const std::string path = FileOf(name);
  TWrite result = TWrite::Done;
  if (replace) {
    // rename replaces an existing preset in one step; link below fails with EEXIST when the name
    // is taken, which becomes Exists, and leaves the existing file untouched.
    if (::rename(temporary.c_str(), path.c_str()) != 0) error = SystemError(path), result = TWrite::Failed;
  } else if (::link(temporary.c_str(), path.c_str()) != 0) {  // fails when the name is taken
    result = errno == EEXIST ? TWrite::Exists : TWrite::Failed;
    error = result == TWrite::Exists ? "a preset " + Quoted(name) + " exists already"
                                     : SystemError(path);
  }
  ::unlink(temporary.c_str());
  // The temporary name is unlinked on every path above: after a rename it no longer exists, and
  // after a link the data stays under the preset's name. Only a success syncs the folder.
  if (result == TWrite::Done) SyncFolder();
  return result;
}

TPresetStore::TWrite TPresetStore::Rename(const std::string& from, const std::string& to,
                                          bool replace, std::string& error) const {
  for (const std::string* name : {&from, &to})
    if (std::string problem = Problem(*name); !problem.empty())
      return error = problem, TWrite::Failed;
  // Both names are validated first; renaming a name onto itself is Done without touching any file.
  if (from == to) return TWrite::Done;
  const std::string source = FileOf(from), target = FileOf(to);
  struct stat info {};
  if (::lstat(source.c_str(), &info) != 0)
    return error = "there is no preset " + Quoted(from), TWrite::Failed;
  if (replace) {
    if (::rename(source.c_str(), target.c_str()) != 0)
      return error = SystemError(target), TWrite::Failed;
  } else {
    // Without replace, link then unlink: the target is taken only when it is free, and both names
    // exist for a moment; a failed unlink leaves both names and reports Failed.
    if (::link(source.c_str(), target.c_str()) != 0) {
      if (errno == EEXIST) return error = "a preset " + Quoted(to) + " exists already", TWrite::Exists;
      return error = SystemError(target), TWrite::Failed;
    }
    if (::unlink(source.c_str()) != 0) return error = SystemError(source), TWrite::Failed;
  }
  SyncFolder();
  return TWrite::Done;
}

bool TPresetStore::Delete(const std::string& name, std::string& error) const {
  if (std::string problem = Problem(name); !problem.empty())
    return error = problem, false;
  // The folder is synced so that the removal reaches the disk before success is reported.
  if (::unlink(FileOf(name).c_str()) == 0) return SyncFolder(), true;
  error = errno == ENOENT ? "there is no preset " + Quoted(name) : SystemError(FileOf(name));
  return false;
}

// Beside the preset files, so that taking the name is one step of the file system.
bool TPresetStore::WriteTemporary(const std::string& text, std::string& temporary,
                                  std::string& error) const {
  std::error_code made;
  // Makes the folder on the first save; a folder that already exists is no error.
  std::filesystem::create_directories(FFolder, made);
  if (made) return error = FFolder + ": " + made.message(), false;
  temporary = (std::filesystem::path(FFolder) / ".preset.tmp-XXXXXX").string();
  // mkostemp fills in the six X characters in place and creates the file exclusively; the name
  // does not end in ".json", so List skips a leftover temporary.
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return error = SystemError(FFolder), false;
  // The data is forced to disk before the file gets its preset name, so the name never points at a
  // file only partly on disk.
  const bool written = WriteAll(fd, text) && ::fsync(fd) == 0;
  if (!written) error = SystemError(temporary);
  ::close(fd);
  if (!written) ::unlink(temporary.c_str());
  return written;
}

// Best effort: when the folder cannot be opened, it is left unsynced and no error is reported.
void TPresetStore::SyncFolder() const {
  const int dir = ::open(FFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return;
  ::fsync(dir);
  ::close(dir);
}

}  // namespace kino::app
