/*
 * Checks that error_text turns library and system error codes into fixed texts taken from a table.
 * Any code the table lacks, zero and positive numbers included, falls back to "Error number N
 * occurred". The two-argument form joins a non-empty prefix to that text with a colon and a space.
 */
#include "media/options/error_text.h"

#include <gtest/gtest.h>

#include "media/support/ffmpeg.h"

namespace kino {
namespace {

// Each row pairs a code with the exact text expected; several codes share a text, such as the two
// AVERROR_BUG codes, or -22 and -10022, so the table maps many codes to one string.
TEST(ErrorText, TableRowsAndFallback) {
  const std::pair<int, const char*> cases[] = {
      {AVERROR_OPTION_NOT_FOUND, "Option not found"},
      {static_cast<int>(0xABAFB008u), "Option not found"},
      {AVERROR_EOF, "End of file"},
      {AVERROR_BUG, "Internal bug, should not have happened"},
      {AVERROR_BUG2, "Internal bug, should not have happened"},
      {AVERROR_EXPERIMENTAL,
       "Requested feature is flagged experimental. Set strict_std_compliance if you really want "
       "to use it."},
      {AVERROR_PATCHWELCOME, "Not yet implemented in FFmpeg, patches welcome"},
      {-2, "No such file or directory"},
      {-5, "I/O error"},
      {-11, "Resource temporarily unavailable / Try again"},
      {-12, "Not enough space / Out of memory"},
      {-22, "Invalid argument / Invalid data found when processing input"},
      {-23, "Too many open files in system / File table overflow"},
      {-25, "Inappropriate I/O control operation / Not a typewriter"},
      {-10004, "Interrupted system call"},
      {-10022, "Invalid argument / Invalid data found when processing input"},
      {-10035, "WSAEWOULDBLOCK"},
      {-10060, "Connection timed out"},
      {-11001, "WSAHOST_NOT_FOUND"},
      {-11004, "WSANO_DATA"},
      // Not in the table: the three gaps of the system numbers, the end of the range, others.
      {-41, "Error number -41 occurred"},
      {-58, "Error number -58 occurred"},
      {-132, "Error number -132 occurred"},
      {-10000, "Error number -10000 occurred"},
      {0, "Error number 0 occurred"},
      {22, "Error number 22 occurred"},
  };
  for (const auto& [code, text] : cases) EXPECT_EQ(error_text(code), text) << code;
}

TEST(ErrorText, PrefixIsJoinedWithColon) {
  EXPECT_EQ(error_text("check_stream_specifier", -22),
            "check_stream_specifier: Invalid argument / Invalid data found when processing input");
  EXPECT_EQ(error_text("/tmp/x.mp4", -1), "/tmp/x.mp4: Error number -1 occurred");
  // An empty prefix adds nothing, not even the colon, so the result equals the one-argument text.
  EXPECT_EQ(error_text("", -2), "No such file or directory");
}

}  // namespace
}  // namespace kino
