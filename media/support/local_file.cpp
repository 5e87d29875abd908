/*
 * Turns library names into local file paths and tells when two names are one file. LocalFilePath
 * strips the unicode and "file:" prefixes and refuses other protocols, and RegularOrNewLocalFile
 * builds on it. SameFile and SameFileKey compare by device and inode, and fall back to resolved
 * absolute paths for files not there yet.
 */
#include "media/support/local_file.h"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <filesystem>

#include "media/support/file_names.h"

namespace kino {

bool HasProtocolPrefix(const std::string& name) {
  const size_t colon = name.find(':');
  // A colon at 0 means an empty scheme, and at 1 means a single letter as in a drive path; neither
  // counts as a protocol.
  if (colon == std::string::npos || colon < 2) return false;
  if (!std::isalpha(static_cast<unsigned char>(name[0]))) return false;
  for (size_t i = 1; i < colon; ++i) {
    const char c = name[i];
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.')
      return false;
  }
  // A well-formed scheme spelled "file" returns false so LocalFilePath keeps the name; the test is
  // case-sensitive, so "FILE:" counts as a protocol.
  return name.compare(0, colon, "file") != 0;
}

std::string LocalFilePath(const std::string& libraryName) {
  std::string name = libraryName;
  const std::string unicode = kUnicodePrefix;
  if (name.compare(0, unicode.size(), unicode) == 0) name.erase(0, unicode.size());
  if (HasProtocolPrefix(name)) return {};
  if (name.compare(0, 5, "file:") == 0) name.erase(0, 5);
  return name;
}

bool RegularOrNewLocalFile(const std::string& libraryName) {
  const std::string path = LocalFilePath(libraryName);
  // "-" stands for the standard output and is never treated as a file.
  if (path.empty() || path == "-") return false;
  std::error_code error;
  const auto type = std::filesystem::status(path, error).type();
  // not_found is accepted because an output file is made only when its task starts.
  return type == std::filesystem::file_type::regular ||
         type == std::filesystem::file_type::not_found;
}

bool SameFile(const std::string& a, const std::string& b) {
  if (a.empty() || b.empty()) return false;
  struct stat sa = {};
  struct stat sb = {};
  if (stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0)
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  std::error_code ec1, ec2;
  const auto pa = std::filesystem::weakly_canonical(std::filesystem::absolute(a), ec1);
  const auto pb = std::filesystem::weakly_canonical(std::filesystem::absolute(b), ec2);
  return !ec1 && !ec2 && pa == pb;
}

std::string SameFileKey(const std::string& path) {
  // Devices and pipes may be written by several jobs (/dev/null); only files are compared.
  struct stat info = {};
  if (::stat(path.c_str(), &info) == 0)
    return S_ISREG(info.st_mode)
               ? "inode:" + std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino)
               : std::string();
  if (errno != ENOENT) return {};
  std::error_code error;
  const auto canonical =
      std::filesystem::weakly_canonical(std::filesystem::absolute(path, error), error);
  return error ? std::string() : "path:" + canonical.string();
}

}  // namespace kino
