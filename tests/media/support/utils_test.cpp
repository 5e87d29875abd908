#include "media/support/utils.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <fstream>

#include "media/support/base_component.h"
#include "media/support/ffmpeg.h"
#include "tests/common/test_env.h"

namespace kino {
namespace {

TEST(Utils, SizeText) {
  const std::pair<std::int64_t, const char*> table[] = {
      {0, "0 Byte"},           {-1, "-1 Byte"},         {1024, "1024 Byte"},
      {1536, "1.50 KB"},       {1048576, "1024.00 KB"}, {1073741824, "1024.00 MB"},
      {3221225472, "3.00 GB"}};
  for (auto [bytes, text] : table) EXPECT_EQ(SizeToStr(bytes), text) << bytes;
}

TEST(Utils, TimeText) {
  const std::pair<std::int64_t, const char*> table[] = {
      {0, "00:00:00.005"},
      {3723004000, "01:02:03.009"},
      {3600000000 - 4000, "01:00:00.001"},
      {AV_NOPTS_VALUE, "N/A"},
      {360000000000, "100:00:00.005"}};
  for (auto [us, text] : table) EXPECT_EQ(DurationToStr(us), text) << us;
  test::LoadMediaLibraries();
  EXPECT_EQ(DurationToStr(90000, 1, 90000), "00:00:01.005");
  EXPECT_EQ(DurationToStr(AV_NOPTS_VALUE, 1, 90000), "N/A");
}

TEST(Utils, TypeNames) {
  EXPECT_EQ(MediaTypeName(AVMEDIA_TYPE_VIDEO), "Video");
  EXPECT_EQ(MediaTypeName(AVMEDIA_TYPE_ATTACHMENT), "Attachment");
  EXPECT_EQ(MediaTypeName(AVMEDIA_TYPE_UNKNOWN), "Unknown");
  EXPECT_EQ(PictureTypeName(AV_PICTURE_TYPE_B), "Bi-dir predicted");
  EXPECT_EQ(PictureTypeName(AV_PICTURE_TYPE_BI), "BI type");
  EXPECT_EQ(PictureTypeName(0), "Unknown");
}

TEST(Utils, SplitString) {
  std::string text = "one\ntwo\nthree";
  EXPECT_EQ(SplitString(text, "\n", true), "one");
  EXPECT_EQ(text, "two\nthree");
  EXPECT_EQ(SplitString(text, "\n", false), "two");
  EXPECT_EQ(text, "two\nthree");
  std::string plain = "whole";
  EXPECT_EQ(SplitString(plain, ",", false), "whole");
  EXPECT_EQ(plain, "whole");
  EXPECT_EQ(SplitString(plain, ",", true), "whole");
  EXPECT_EQ(plain, "");
}

TEST(Utils, FourCC) {
  EXPECT_EQ(MakeFourCC('D', 'I', 'V', 'X'), MKTAG('D', 'I', 'V', 'X'));
  EXPECT_EQ(MakeFourCC(1, 2, 3, 4), 0x04030201u);
}

TEST(Utils, TimeZoneTextAndCalendarTime) {
  const char* saved = getenv("TZ");
  const std::string old = saved ? saved : "";
  const std::pair<const char*, const char*> table[] = {
      {"UTC0", "UTC"}, {"XST-5:30", "UTC-05:30"}, {"XST3", "UTC+03:00"}};
  for (auto [tz, text] : table) {
    setenv("TZ", tz, 1);
    tzset();
    EXPECT_EQ(TimeZoneText(), text) << tz;
  }
  setenv("TZ", "UTC0", 1);
  tzset();
  EXPECT_DOUBLE_EQ(UnixToDateTime(0), 25569.0);
  EXPECT_DOUBLE_EQ(UnixToDateTime(86400 / 2), 25569.5);
  if (saved) setenv("TZ", old.c_str(), 1); else unsetenv("TZ");
  tzset();
}

TEST(Utils, FileSizeAndProgramPaths) {
  test::TempDir dir;
  std::ofstream(dir.file("five")) << "12345";
  EXPECT_EQ(GetFileSize(dir.file("five")), 5);
  EXPECT_EQ(GetFileSize(dir.file("missing")), -1);
  EXPECT_EQ(GetFileSize(""), -1);
  EXPECT_NE(ProgramFileName().find("support_tests"), std::string::npos);
  EXPECT_EQ(ProgramDirectory().back(), '/');
}

TEST(Utils, ComponentBase) {
  struct TSample : TFFBaseComponent {
    std::string ClassName() const override { return "TSample"; }
  } sample;
  EXPECT_EQ(sample.Version(), "5.4b");
  EXPECT_EQ(sample.ReadTimeout(), 30000);
  EXPECT_EQ(sample.WriteTimeout(), 30000);
  EXPECT_EQ(sample.AboutText(), "Sample 5.4b");
}

}  // namespace
}  // namespace kino

namespace kino {
namespace {

TEST(Utils, RedactCredentials) {
  const std::pair<const char*, const char*> table[] = {
      {"-progress rtmp://user:secret@host/app -f flv", "-progress rtmp://user:***@host/app -f flv"},
      {"-i http://a:b@h/x.mp4 -o ftp://u:p@h2/y", "-i http://a:***@h/x.mp4 -o ftp://u:***@h2/y"},
      {"http://user@host/path", "http://user@host/path"},
      {"http://host:8080/a@b", "http://host:8080/a@b"},
      {"-metadata title=a:b@c", "-metadata title=a:b@c"},
      {"-vf scale=320:240", "-vf scale=320:240"},
      {"", ""}};
  for (auto [text, redacted] : table) EXPECT_EQ(RedactCredentials(text), redacted) << text;
}

}  // namespace
}  // namespace kino
