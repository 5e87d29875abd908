/*
 * Records the identity of a regular file through statx, without following a symbolic link, and
 * checks whether a recorded identity still matches the file now at that name.
 */
#include "model/file_identity.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace kino::app {
namespace {

std::int64_t Nanoseconds(const struct statx_timestamp& time) {
  return static_cast<std::int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

}  // namespace

std::optional<TFileIdentity> RegularFileIdentity(const std::string& path) {
  struct statx info {};
  if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME,
              &info) != 0 ||
      !S_ISREG(info.stx_mode))
    return std::nullopt;
  TFileIdentity identity;
  // The major device number goes into the high 32 bits and the minor into the low 32, giving one
  // device value to compare.
  identity.Device = (static_cast<std::uint64_t>(info.stx_dev_major) << 32) | info.stx_dev_minor;
  identity.Inode = info.stx_ino;
  identity.Size = static_cast<std::int64_t>(info.stx_size);
  identity.ModifiedNs = Nanoseconds(info.stx_mtime);
  // The birth time is kept only when statx reports it in the mask; otherwise it stays -1, and
  // IsSameFile then skips that comparison.
  if (info.stx_mask & STATX_BTIME) identity.BornNs = Nanoseconds(info.stx_btime);
  return identity;
}

bool IsSameFile(const TFileIdentity& recorded, const TFileIdentity& now) {
  const bool bornKnown = recorded.BornNs >= 0 && now.BornNs >= 0;
  return recorded.Device == now.Device && recorded.Inode == now.Inode &&
         (!bornKnown || recorded.BornNs == now.BornNs) && now.ModifiedNs >= recorded.ModifiedNs;
}

}  // namespace kino::app
