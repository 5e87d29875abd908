/*
 * Tests the small helpers behind option parsing. They cover reading a file into a zero-terminated
 * buffer, growing a vector under a size limit, and reading a dictionary value with a fallback.
 * They also cover the strict text-to-number conversions, which must consume the whole text.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "media/options/number_text.h"
#include "media/options/option_parser.h"
#include "tests/media/options/log_capture.h"

namespace kino {
namespace {

class OptionUtilTest : public test::LogCapture {};

// read_whole_file keeps embedded zeros and appends one zero, so an empty file gives a single '\0'.
// A missing file returns -1 and logs its name; a folder gives some negative result.
TEST_F(OptionUtilTest, ReadWholeFile) {
  test::TempDir dir;
  const std::string name = dir.file("data.txt");
  std::ofstream(name, std::ios::binary) << std::string("ab\0c", 4);
  std::vector<char> buffer;
  ASSERT_EQ(read_whole_file(name, buffer), 0);
  EXPECT_EQ(buffer, (std::vector<char>{'a', 'b', '\0', 'c', '\0'}));

  std::ofstream(dir.file("empty.txt"));
  ASSERT_EQ(read_whole_file(dir.file("empty.txt"), buffer), 0);
  EXPECT_EQ(buffer, std::vector<char>{'\0'});

  EXPECT_EQ(read_whole_file(dir.file("missing.txt"), buffer), -1);
  EXPECT_TRUE(Logged(llError, "Cannot read file \"" + dir.file("missing.txt") + "\""));
  EXPECT_LT(read_whole_file(dir.path().string(), buffer), 0);  // a folder
}

// grow_list pads with value-initialized elements and never shrinks. A request whose size in bytes
// would pass 2147483647 throws instead of growing.
TEST_F(OptionUtilTest, GrowList) {
  std::vector<int> list{7};
  grow_list(list, 4);
  EXPECT_EQ(list, (std::vector<int>{7, 0, 0, 0}));
  grow_list(list, 2);
  EXPECT_EQ(list.size(), 4u);
  try {
    grow_list(list, 2147483647 / sizeof(int));
    ADD_FAILURE();
  } catch (const EOptionError& e) {
    EXPECT_STREQ(e.what(), "Array too big.");
  }
}

// The fallback is returned when the key is missing or the dictionary is null.
TEST_F(OptionUtilTest, DictValueOr) {
  AVDict dict;
  av::av_dict_set(dict.address(), "key", "value", 0);
  EXPECT_EQ(dict_value_or(dict.get(), "key", "x"), "value");
  EXPECT_EQ(dict_value_or(dict.get(), "other", "x"), "x");
  EXPECT_EQ(dict_value_or(nullptr, "key", ""), "");
}

// Leading blanks are allowed but trailing ones are not, and a sign must touch the digits. Only
// base 10 is read, and out-of-range values fail rather than wrap. Doubles need a digit and refuse
// inf, nan, hex, ',' and overflow.
TEST(NumberText, WholeTextMustBeTheNumber) {
  int i = 0;
  std::int64_t l = 0;
  double d = 0;
  float f = 0;
  EXPECT_TRUE(TextToInt(" -12", i));
  EXPECT_EQ(i, -12);
  EXPECT_TRUE(TextToInt("+7", i));
  EXPECT_EQ(i, 7);
  for (const char* bad : {"", " ", "1x", "0x10", "2147483648", "1.0", "- 1", "1 "})
    EXPECT_FALSE(TextToInt(bad, i)) << bad;
  EXPECT_TRUE(TextToInt64("-9223372036854775808", l));
  EXPECT_EQ(l, INT64_MIN);
  EXPECT_FALSE(TextToInt64("9223372036854775808", l));
  EXPECT_TRUE(TextToDouble(".5", d));
  EXPECT_DOUBLE_EQ(d, 0.5);
  EXPECT_TRUE(TextToDouble("5.", d));
  EXPECT_TRUE(TextToDouble("-1.5E+2", d));
  EXPECT_DOUBLE_EQ(d, -150.0);
  for (const char* bad : {"", ".", "e5", "1e", "inf", "nan", "0x1p3", "1,5", "1.5.", "1e999"})
    EXPECT_FALSE(TextToDouble(bad, d)) << bad;
  // Float reads reject values beyond float range even though a double would hold them.
  EXPECT_FALSE(TextToFloat("1e39", f));
  EXPECT_TRUE(TextToFloat("3.4e38", f));
}

}  // namespace
}  // namespace kino
