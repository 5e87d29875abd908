/*
 * Measures free and total space with statvfs, parses and formats byte sizes, and keeps a run's
 * outputs above a reserve. TDiskSpaceGuard keeps a list of output paths given by Watch. Each Poll
 * asks FQuery for the free space of every path and compares it with ReserveFor, which works out an
 * automatic reserve through FSizeQuery again on each call. FLow remembers the last state, so Poll
 * reports only the change into low space and back out of it.
 */
#include "model/disk_space.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <filesystem>

namespace kino::app {

namespace {

// The file system of path (of its nearest existing folder when it does not exist yet).
bool FileSystemOf(const std::string& path, struct statvfs& info) {
  // An output that does not exist yet is measured on its nearest existing ancestor; the walk stops
  // at the root, whose relative path is empty.
  std::filesystem::path where = std::filesystem::absolute(path);
  std::error_code error;
  while (!std::filesystem::exists(where, error) && where.has_relative_path())
    where = where.parent_path();
  return ::statvfs(where.c_str(), &info) == 0;
}

}  // namespace

std::int64_t FreeBytes(const std::string& path) {
  struct statvfs info {};
  if (!FileSystemOf(path, info)) return -1;
  // f_bavail counts only the blocks open to unprivileged writers, and it is scaled by the fragment
  // size.
  return static_cast<std::int64_t>(info.f_bavail) * static_cast<std::int64_t>(info.f_frsize);
}

std::int64_t TotalBytes(const std::string& path) {
  struct statvfs info {};
  if (!FileSystemOf(path, info)) return -1;
  return static_cast<std::int64_t>(info.f_blocks) * static_cast<std::int64_t>(info.f_frsize);
}

std::int64_t AutoReserve(std::int64_t totalBytes) {
  // Five percent of the size, capped at 1 GiB, e.g. an 8 GiB file system gives 429,496,729 bytes;
  // an unknown size gives the full default.
  return totalBytes < 0 ? kDefaultMinFree : std::min(kDefaultMinFree, totalBytes / 20);
}

std::optional<std::int64_t> ParseSize(const std::string& text, bool decimalUnits) {
  double value = 0;
  const char* end = text.data() + text.size();
  // from_chars accepts no leading blank or '+', and any text after the number is left in rest to
  // be read as the unit.
  const auto [rest, error] = std::from_chars(text.data(), end, value);
  if (error != std::errc() || value < 0 || !std::isfinite(value)) return std::nullopt;
  std::string unit(rest, end);
  std::transform(unit.begin(), unit.end(), unit.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // A single "b" is kept, so "5B" is refused below; "1.5GiB" becomes "gib", then "gi", then "g"
  // with base 1024, giving 1.5 × 1024³ = 1,610,612,736.
  if (unit.size() > 1 && unit.back() == 'b') unit.pop_back();  // "GB", "GiB"
  double base = decimalUnits ? 1000.0 : 1024.0;
  if (unit.size() > 1 && unit.back() == 'i') {
    unit.pop_back();
    base = 1024.0;
  }
  const std::string units = "kmgt";
  double factor = 1;
  if (!unit.empty()) {
    const size_t power = units.find(unit);
    // The unit must be exactly one of k, m, g or t; its index plus one is the power, so k is base¹
    // and t is base⁴.
    if (unit.size() != 1 || power == std::string::npos) return std::nullopt;
    factor = std::pow(base, static_cast<double>(power + 1));
  }
  const double bytes = value * factor;
  if (bytes >= 9223372036854775808.0) return std::nullopt;  // 2^63: beyond what the count holds
  // Any fraction of a byte is truncated.
  return static_cast<std::int64_t>(bytes);
}

std::int64_t ReserveSetting(const std::string& text) {
  // "0" parses to 0, a reserve under which the guard watches nothing; any text that fails to parse
  // gives the automatic reserve.
  return ParseSize(text).value_or(kAutoMinFree);
}

std::string SizeText(std::int64_t bytes) {
  if (bytes < 1024) return std::to_string(bytes) + " B";
  const char* units[] = {"KiB", "MiB", "GiB", "TiB"};
  double value = static_cast<double>(bytes) / 1024;
  int unit = 0;
  // Divides down at most to TiB, e.g. 1,572,864 bytes is 1536 KiB, then 1.5 MiB, which is below 10
  // and so printed with two decimals: "1.50 MiB".
  for (; value >= 1024 && unit < 3; ++unit) value /= 1024;
  char buffer[32];
  const int digits = value < 10 ? 2 : value < 100 ? 1 : 0;
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value,
                                    std::chars_format::fixed, digits);
  return std::string(buffer, result.ptr) + " " + units[unit];
}

void TDiskSpaceGuard::Watch(const std::string& output) {
  // With a reserve of 0 nothing is added, and a path already in the list is not added twice.
  if (FReserve != 0 && std::find(FOutputs.begin(), FOutputs.end(), output) == FOutputs.end())
    FOutputs.push_back(output);
}

void TDiskSpaceGuard::Unwatch(const std::string& output) {
  std::erase(FOutputs, output);
}

std::int64_t TDiskSpaceGuard::ReserveFor(const std::string& output) const {
  return FReserve == kAutoMinFree ? AutoReserve(FSizeQuery(output)) : FReserve;
}

TDiskSpaceGuard::TChange TDiskSpaceGuard::Poll() {
  FLowOutputs.clear();
  for (const std::string& output : FOutputs) {
    const std::int64_t free = FQuery(output);
    const std::int64_t reserve = ReserveFor(output);
    // A free size that cannot be told (-1) never counts as low.
    if (free < 0 || free >= reserve) continue;
    // Only the first low output goes into the message; every low output is still listed in
    // FLowOutputs.
    if (FLowOutputs.empty())
      FMessage = "Low disk space: " + SizeText(free) + " free for " + output + ", " +
                 SizeText(reserve) + " reserved; paused until space is freed";
    FLowOutputs.push_back(output);
  }
  if (!FLowOutputs.empty()) {
    // While the space stays low, dsNone is returned, so the pause is reported only once.
    if (FLow) return dsNone;
    FLow = true;
    return dsLow;
  }
  if (!FLow) return dsNone;
  FLow = false;
  FMessage = "Disk space is back; resumed";
  return dsBack;
}

}  // namespace kino::app
