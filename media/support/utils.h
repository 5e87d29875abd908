// Small shared helpers: sizes, times, type names, splitting, four-character codes, program paths.
#pragma once

#include <cstdint>
#include <string>

namespace kino {

// Size in bytes of an existing file, -1 when it does not exist or cannot be read.
std::int64_t GetFileSize(const std::string& fileName);
// "%.2f GB" / "%.2f MB" / "%.2f KB" above each unit, else "%d Byte".
std::string SizeToStr(std::int64_t bytes);
// "hh:mm:ss.zzz" of microseconds (rounded by 5 ms), "N/A" for the no-time-stamp value.
std::string DurationToStr(std::int64_t us);
// The value in the given time base (num/den) as a time text.
std::string DurationToStr(std::int64_t value, int tbNum, int tbDen);
// "Video", "Audio", "Data", "Subtitle", "Attachment", else "Unknown".
std::string MediaTypeName(int mediaType);
// "Intra", "Predicted", ... for the library's picture types, else "Unknown".
std::string PictureTypeName(int pictType);
// The part before the first separator; with cut, text keeps what follows it (or becomes empty).
std::string SplitString(std::string& text, const std::string& separator, bool cut);
constexpr std::uint32_t MakeFourCC(char a, char b, char c, char d) {
  return static_cast<std::uint8_t>(a) | static_cast<std::uint8_t>(b) << 8 |
         static_cast<std::uint8_t>(c) << 16 | static_cast<std::uint32_t>(static_cast<std::uint8_t>(d)) << 24;
}
// Minutes to add to local time to get UTC.
int TimeZoneBiasMinutes();
// "UTC", or "UTC+hh:mm" / "UTC-hh:mm".
std::string TimeZoneText();
// Days since 1899-12-30 in local time, for seconds since 1970-01-01 UTC.
double UnixToDateTime(std::int64_t seconds);
std::string ProgramFileName();
// The text with the password of every "scheme://user:password@" URL in it replaced by "***",
// for texts that are logged or shown.
std::string RedactCredentials(const std::string& text);
// The program's folder with a trailing delimiter.
std::string ProgramDirectory();

}  // namespace kino
