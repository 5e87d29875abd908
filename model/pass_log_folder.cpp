/*
 * Gives each process a private temporary folder for pass logs, named after its pid, and removes
 * the folder when the object is destroyed. The first construction in a process also sweeps the
 * temp folder for such folders left by processes that no longer exist, deleting only directories
 * the current user owns.
 */
#include "model/pass_log_folder.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <filesystem>
#include <mutex>

namespace kino::app {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kPrefix = "kinorama-fit-";

// The process a folder's name gives (kinorama-fit-<pid>-XXXXXX), or 0.
pid_t OwnerOf(std::string_view name) {
  if (name.substr(0, kPrefix.size()) != kPrefix) return 0;
  name.remove_prefix(kPrefix.size());
  pid_t pid = 0;
  const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
  // The pid must be followed by '-': "kinorama-fit-123-ab12Cd" gives 123, while "kinorama-fit-123"
  // or a zero pid gives 0.
  return error == std::errc() && pid > 0 && end != name.data() + name.size() && *end == '-' ? pid
                                                                                            : 0;
}

// Only ESRCH counts as gone; a live process of another user fails with EPERM and its folder is
// kept.
bool IsGone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

bool IsOwnFolder(const fs::path& path) {
  struct stat info = {};
  // lstat does not follow a symbolic link named like a folder, so such a link is never treated as
  // a folder to remove.
  return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid();
}

}  // namespace

void SweepLeftoverPassLogs(const std::string& tempFolder) {
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(tempFolder, error)) {
    const pid_t owner = OwnerOf(entry.path().filename().string());
    if (owner == 0 || !IsGone(owner) || !IsOwnFolder(entry.path())) continue;
    std::error_code ignored;
    fs::remove_all(entry.path(), ignored);
  }
}

TPassLogFolder::TPassLogFolder() {
  std::error_code error;
  const fs::path temp = fs::temp_directory_path(error);
  // With no temp folder FPath stays empty, and the destructor then removes nothing.
  if (error) return;
  static std::once_flag swept;
  std::call_once(swept, [&] { SweepLeftoverPassLogs(temp.string()); });
  // mkdtemp: a name no one else holds, readable by this user only; the process in it tells a
  // later sweep whether the folder is still in use.
  std::string pattern =
      (temp / (std::string(kPrefix) + std::to_string(::getpid()) + "-XXXXXX")).string();
  if (::mkdtemp(pattern.data())) FPath = pattern;
}

TPassLogFolder::~TPassLogFolder() {
  std::error_code ignored;
  if (!FPath.empty()) fs::remove_all(FPath, ignored);
}

}  // namespace kino::app
