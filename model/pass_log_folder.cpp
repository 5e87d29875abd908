#include "model/pass_log_folder.h"

#include <stdlib.h>

#include <filesystem>

namespace kino::app {

TPassLogFolder::TPassLogFolder() {
  // mkdtemp: a name no one else holds, readable by this user only.
  std::error_code error;
  const std::filesystem::path temp = std::filesystem::temp_directory_path(error);
  if (error) return;
  std::string pattern = (temp / "kinorama-fit-XXXXXX").string();
  if (::mkdtemp(pattern.data())) FPath = pattern;
}

TPassLogFolder::~TPassLogFolder() {
  std::error_code ignored;
  if (!FPath.empty()) std::filesystem::remove_all(FPath, ignored);
}

}  // namespace kino::app
