/*
 * Stand-alone helpers that turn sizes, times and library enum values into display text, split
 * strings, hide URL passwords and locate the running program. Each function works only on its
 * arguments, the file system or the clock, and none keeps state between calls.
 */
#include "media/support/utils.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>

#include "media/support/entry_tables.h"

namespace kino {

std::int64_t GetFileSize(const std::string& fileName) {
  struct stat info {};
  // An empty name or a failed stat, such as for a missing file, gives -1.
  if (fileName.empty() || stat(fileName.c_str(), &info) != 0) return -1;
  return info.st_size;
}

std::string SizeToStr(std::int64_t bytes) {
  char text[64];
  // Thresholds are strict: 1024 prints "1024 Byte" and 1025 prints "1.00 KB".
  if (bytes > 1073741824)
    std::snprintf(text, sizeof text, "%.2f GB", bytes / 1073741824.0);
  else if (bytes > 1048576)
    std::snprintf(text, sizeof text, "%.2f MB", bytes / 1048576.0);
  else if (bytes > 1024)
    std::snprintf(text, sizeof text, "%.2f KB", bytes / 1024.0);
  else
    std::snprintf(text, sizeof text, "%lld Byte", static_cast<long long>(bytes));
  return text;
}

std::string DurationToStr(std::int64_t us) {
  if (us == AV_NOPTS_VALUE) return "N/A";
  // Adds 5 ms before the truncations: 1234567 becomes 1239567, so s is 1 and r is 239567, giving
  // "00:00:01.239".
  us += 5000;
  const std::int64_t s = us / 1000000;
  const std::int64_t r = us % 1000000;
  char text[64];
  std::snprintf(text, sizeof text, "%.2lld:%.2d:%.2d.%.3d", static_cast<long long>(s / 3600),
                static_cast<int>(s / 60 % 60), static_cast<int>(s % 60),
                static_cast<int>(r * 1000 / 1000000));
  return text;
}

std::string DurationToStr(std::int64_t value, int tbNum, int tbDen) {
  // Values already in microseconds skip the rescale; 90000 in a 1/90000 time base becomes 1000000.
  if (value != AV_NOPTS_VALUE && !(tbNum == 1 && tbDen == 1000000))
    value = av::av_rescale_q(value, AVRational{tbNum, tbDen}, AVRational{1, 1000000});
  return DurationToStr(value);
}

std::string MediaTypeName(int mediaType) {
  switch (mediaType) {
    case 0: return "Video";
    case 1: return "Audio";
    case 2: return "Data";
    case 3: return "Subtitle";
    case 4: return "Attachment";
    default: return "Unknown";
  }
}

std::string PictureTypeName(int pictType) {
  switch (pictType) {
    case 1: return "Intra";
    case 2: return "Predicted";
    case 3: return "Bi-dir predicted";
    case 4: return "S(GMC)-VOP MPEG4";
    case 5: return "Switching Intra";
    case 6: return "Switching Predicted";
    case 7: return "BI type";
    default: return "Unknown";
  }
}

std::string SplitString(std::string& text, const std::string& separator, bool cut) {
  // For "a,b,c" and "," the result is "a", and with cut the text becomes "b,c"; without a
  // separator the whole text is returned and cut empties it.
  const size_t at = text.find(separator);
  if (at == std::string::npos) {
    std::string whole = text;
    if (cut) text.clear();
    return whole;
  }
  std::string head = text.substr(0, at);
  if (cut) text.erase(0, at + separator.size());
  return head;
}

int TimeZoneBiasMinutes() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // tm_gmtoff counts seconds east of UTC, so one hour east (3600) gives -60.
  return static_cast<int>(-local.tm_gmtoff / 60);
}

std::string TimeZoneText() {
  const long seconds = std::lround(TimeZoneBiasMinutes() / 1440.0 * 86400.0);
  if (seconds == 0) return "UTC";
  const long magnitude = std::labs(seconds);
  char text[32];
  std::snprintf(text, sizeof text, "UTC%s%.2ld:%.2ld", seconds < 0 ? "-" : "+", magnitude / 3600,
                magnitude % 3600 / 60);
  return text;
}

double UnixToDateTime(std::int64_t seconds) {
  // 25569 is the day count between the two epochs; subtracting the bias in days shifts the result
  // to local time, so 0 seconds with a bias of -60 gives 25569 + 1/24.
  return seconds / 86400.0 + 25569.0 - TimeZoneBiasMinutes() / 1440.0;
}

std::string RedactCredentials(const std::string& text) {
  std::string out;
  size_t from = 0;
  for (size_t scheme; (scheme = text.find("://", from)) != std::string::npos;) {
    const size_t userStart = scheme + 3;
    const size_t end = text.find_first_of("/ \t\"'", userStart);
    const size_t at = text.rfind('@', end == std::string::npos ? std::string::npos : end);
    const size_t colon = text.find(':', userStart);
    const bool hasPassword = at != std::string::npos && at >= userStart &&
                             (end == std::string::npos || at < end) && colon < at;
    const size_t cut = hasPassword ? colon + 1 : userStart;
    out.append(text, from, cut - from);
    if (hasPassword) out += "***";
    from = hasPassword ? at : userStart;
  }
  return out + text.substr(from);
}

std::string ProgramFileName() {
  std::error_code ec;
  // A failed read leaves ec set and yields an empty name.
  return std::filesystem::read_symlink("/proc/self/exe", ec).string();
}

std::string ProgramDirectory() {
  std::string dir = std::filesystem::path(ProgramFileName()).parent_path().string();
  if (dir.empty() || dir.back() != '/') dir += '/';
  return dir;
}

}  // namespace kino
