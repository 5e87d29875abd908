// The free-space reserve of a run: the file systems its outputs are written to are polled, and
// the run is held while one of them has less than the reserve left, instead of failing half-way.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kino::app {

inline constexpr std::int64_t kDefaultMinFree = std::int64_t{1} << 30;
// A reserve chosen per file system: kDefaultMinFree, but at most 5 % of its size (a small stick
// or tmpfs never has 1 GiB free, and a run held for it would wait for ever).
inline constexpr std::int64_t kAutoMinFree = -1;

// Bytes an unprivileged writer may still use on the file system of path (of its folder when it
// does not exist yet); -1 when that cannot be told.
std::int64_t FreeBytes(const std::string& path);
// The size of that file system; -1 when it cannot be told.
std::int64_t TotalBytes(const std::string& path);
// The automatic reserve on a file system of that size (-1: not known, the default reserve).
std::int64_t AutoReserve(std::int64_t totalBytes);
// "1G", "500M", "1.5GiB", "64k", "1048576" (binary units); none for anything else. With
// decimalUnits a bare unit counts in powers of 1000 ("25M" = 25,000,000) and only an "i" makes
// it binary ("8Mi" = 8 MiB).
std::optional<std::int64_t> ParseSize(const std::string& text, bool decimalUnits = false);
// The reserve a setting asks for: its size ("0": none), else (empty, not a size) the
// automatic reserve, the default of the windows and the command line alike.
std::int64_t ReserveSetting(const std::string& text);

using TFreeSpaceQuery = std::function<std::int64_t(const std::string& path)>;

class TDiskSpaceGuard {
 public:
  enum TChange { dsNone, dsLow, dsBack };
  // A reserve of 0 watches nothing; kAutoMinFree picks one per file system (AutoReserve of
  // what sizeQuery says).
  explicit TDiskSpaceGuard(std::int64_t reserve, TFreeSpaceQuery query = FreeBytes,
                           TFreeSpaceQuery sizeQuery = TotalBytes)
      : FReserve(reserve), FQuery(std::move(query)), FSizeQuery(std::move(sizeQuery)) {}
  void Watch(const std::string& output);
  void Unwatch(const std::string& output);
  // Asks again; dsLow when an output's file system fell below the reserve, dsBack when all are
  // above it again.
  TChange Poll();
  bool Low() const { return FLow; }
  // The watched outputs below their reserve at the last poll.
  const std::vector<std::string>& LowOutputs() const { return FLowOutputs; }
  // "Low disk space: 120 MiB free for out.mp4, 1.00 GiB reserved; paused until space is freed"
  const std::string& Message() const { return FMessage; }

 private:
  std::int64_t ReserveFor(const std::string& output) const;

  std::int64_t FReserve;
  TFreeSpaceQuery FQuery;
  TFreeSpaceQuery FSizeQuery;
  std::vector<std::string> FOutputs;
  std::vector<std::string> FLowOutputs;
  bool FLow = false;
  std::string FMessage;
};

// "512 B", "1.5 KiB", "12.3 MiB", "1.02 GiB".
std::string SizeText(std::int64_t bytes);

}  // namespace kino::app
