// Which file a name stands for: enough to tell the file this program created from one that
// took its name later (the user's, or another run's).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kino::app {

struct TFileIdentity {
  std::uint64_t Device = 0;
  std::uint64_t Inode = 0;
  std::int64_t Size = 0;
  std::int64_t ModifiedNs = 0;
  std::int64_t BornNs = -1;  // -1: the file system does not keep it
  bool operator==(const TFileIdentity&) const = default;
};

// The regular file at path itself (a symbolic link is not followed); none for anything else.
std::optional<TFileIdentity> RegularFileIdentity(const std::string& path);
// The file now at a name is still the one recorded when it was created: the same file system
// object, born at the same moment, and not modified before the record was made.
bool IsSameFile(const TFileIdentity& recorded, const TFileIdentity& now);

}  // namespace kino::app
