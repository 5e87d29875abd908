/*
 * Compares TFFDecoder::FileInfoText with golden texts for several fixtures, and tests the
 * formatting helpers behind it: RateText, StartText and MetadataLines. Golden turns a readable raw
 * string into the exact expected output. SplitLines breaks both sides on CR LF, so ExpectInfoText
 * reports each differing line by its index.
 */
#include "media/decoder/file_info_text.h"

#include <gtest/gtest.h>

#include "media/decoder/ff_decoder.h"
#include "media/support/entry_tables.h"
#include "tests/common/test_env.h"
#include "tests/media/decoder/decoder_test_env.h"

namespace kino {
namespace {

// The expected text with "{dir}" standing for the fixture folder and LF for CR LF.
std::string Golden(std::string text) {
  const std::string dir = test::MediaDir().string();
  // Each "{dir}" (five characters) becomes the fixture folder path.
  for (size_t at = text.find("{dir}"); at != std::string::npos; at = text.find("{dir}", at))
    text.replace(at, 5, dir);
  // After "\r" goes in before the '\n' at `at`, that '\n' sits at at + 1, so the search resumes at
  // at + 2; "a\nb\n" becomes "a\r\nb\r\n".
  for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 2))
    text.insert(at, "\r");
  return text;
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  // Splits on CR LF only, so a bare LF stays inside a line and shows up as a difference.
  for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", start)) {
    lines.push_back(text.substr(start, at - start));
    start = at + 2;
  }
  // A trailing piece without CR LF is kept with a marker, so a missing final line end fails the
  // comparison.
  if (start < text.size()) lines.push_back(text.substr(start) + "<no CR LF>");
  return lines;
}

// Compares line by line, so that a failure names the line that differs.
void ExpectInfoText(const std::string& fixture, const std::string& golden) {
  TFFDecoder decoder;
  ASSERT_TRUE(decoder.LoadFile(test::MediaFile(fixture))) << decoder.LastErrMsg();
  const std::vector<std::string> actual = SplitLines(decoder.FileInfoText());
  const std::vector<std::string> expected = SplitLines(Golden(golden));
  for (size_t i = 0; i < std::max(actual.size(), expected.size()); ++i)
    EXPECT_EQ(i < actual.size() ? actual[i] : "<missing>", i < expected.size() ? expected[i] : "<none>")
        << fixture << " line " << i;
}

class FileInfoText : public ::testing::Test {
 protected:
  void SetUp() override { test::LoadMediaLibraries(); }
};

TEST_F(FileInfoText, ProgramsIdsLanguageAndRates) {
  // One program lists two of three streams: "No Program" comes after it, then the third stream.
  ExpectInfoText("programs.ts", R"(File Name: {dir}/programs.ts
Format Name: mpegts
Format Long Name: MPEG-TS (MPEG-2 Transport Stream)
File Size: 188.18 KB
Duration: 00:00:01.023, start: 1.429089, bitrate: 1513 kb/s
Program 1 
  Metadata:
    service_name    : First
    service_provider: FFmpeg
  Stream #0[0x100], 1/90000: Video: mpeg2video (Main) ([2][0][0][0] / 0x0002), yuv420p(tv, progressive), 160x120 [SAR 1:1 DAR 4:3], 29.97 fps, 29.97 tbr, 90k tbn, 59.94 tbc, start: 1.440000, duration: 00:00:01.006
  Stream #1[0x102](eng), 1/90000: Audio: mp2 ([3][0][0][0] / 0x0003), 44100 Hz, mono, fltp, 384 kb/s, start: 1.429089, duration: 00:00:01.023
No Program
  Stream #2[0x101], 1/90000: Video: mpeg2video (Main), yuv420p(tv, progressive), 160x120 [SAR 1:1 DAR 4:3], 25 fps, 25 tbr, 90k tbn, 50 tbc, start: 1.440000, duration: 00:00:01.005
)");
}

TEST_F(FileInfoText, TagsChaptersAspectAndDispositions) {
  // The comment "a CR LF b" ends its line with a space and continues under an empty key; the
  // container's aspect ratio differs from the codec's; the audio stream is default and comment.
  ExpectInfoText("tags.mkv", R"(File Name: {dir}/tags.mkv
Format Name: matroska,webm
Format Long Name: Matroska / WebM
File Size: 135.96 KB
Metadata:
  title           : Tagged
  encoder         : Lavf
  COMMENT         : a 
                  : b
Duration: 00:00:01.005, start: 0.000000, bitrate: 1113 kb/s
Chapter #0: start 0.000000, end 0.500000
  Metadata:
    title           : Opening
Chapter #1: start 0.500000, end 1.000000
  Metadata:
    title           : Closing
  Stream #0(eng), 1/1000: Video: mpeg4 (Simple Profile), yuv420p, 160x120 [SAR 1:1 DAR 4:3], SAR 4:3 DAR 16:9, 25 fps, 25 tbr, 1k tbn, 25 tbc, start: 0.000000
  Metadata:
    HANDLER_NAME    : Camera
    DURATION        : 00:00:01.000000000
  Stream #1(ger), 1/1000: Audio: pcm_s16le, 44100 Hz, 1 channels, s16, 705 kb/s (default) (comment), start: 0.000000
  Metadata:
    ENCODER         : Lavc pcm_s16le
    DURATION        : 00:00:01.000000000
)");
}

// An unknown duration and bit rate print as N/A with no start, and the stream line has no fps
// entry.
TEST_F(FileInfoText, UnknownDurationAndBitRate) {
  ExpectInfoText("one_frame.ts", R"(File Name: {dir}/one_frame.ts
Format Name: mpegts
Format Long Name: MPEG-TS (MPEG-2 Transport Stream)
File Size: 2.75 KB
Duration: N/A, bitrate: N/A
Program 1 
  Metadata:
    service_name    : Service01
    service_provider: FFmpeg
  Stream #0[0x100], 1/90000: Video: mpeg2video (Main) ([2][0][0][0] / 0x0002), yuv420p(tv, progressive), 64x48 [SAR 1:1 DAR 4:3], 25 tbr, 90k tbn, 50 tbc
)");
}

TEST_F(FileInfoText, StreamsWithoutProgramsHaveNoProgramLine) {
  TFFDecoder decoder;
  ASSERT_TRUE(decoder.LoadFile(test::MediaFile("multi.mkv")));
  const std::string text = decoder.FileInfoText();
  // Both "No Program" and any "Program " header must be absent when the file has no programs.
  EXPECT_EQ(text.find("No Program"), std::string::npos);
  EXPECT_EQ(text.find("Program "), std::string::npos);
  for (const char* stream : {"  Stream #0, 1/1000: Video: h264", "  Stream #1, 1/1000: Video: h264",
                             "  Stream #2, 1/1000: Audio: aac", "  Stream #3, 1/1000: Audio: aac",
                             "  Stream #4, 1/1000: Subtitle: subrip"})
    EXPECT_NE(text.find(stream), std::string::npos) << stream;
  // Streams are listed in index order.
  EXPECT_LT(text.find("Stream #0"), text.find("Stream #4"));
}

TEST_F(FileInfoText, NoFile) {
  test::LogCapture log;
  TFFDecoder decoder;
  // With nothing loaded, the text is empty, the message is set and one warning is logged.
  EXPECT_EQ(decoder.FileInfoText(), "");
  EXPECT_EQ(decoder.LastErrMsg(), "file not loaded.");
  EXPECT_EQ(log.Count(llWarning, "file not loaded."), 1);
}

TEST_F(FileInfoText, RateFormats) {
  const struct {
    AVRational rate;
    const char* text;
  } table[] = {{{30000, 1001}, ", 29.97 fps"}, {{25, 1}, ", 25 fps"},     {{90000, 1}, ", 90k fps"},
               {{12800, 1}, ", 12800 fps"},    {{1000, 1}, ", 1k fps"},    {{24000, 1001}, ", 23.98 fps"},
               {{0, 1}, ""},                    {{25, 0}, ""},              {{60000, 1001}, ", 59.94 fps"}};
  // Rates get two decimals unless they are whole. Whole rates divisible by 1000 take a k suffix
  // (90000 → 90k), while 12800 stays as it is. A zero numerator or denominator gives no text. For
  // example, 30000/1001 gives 29.97.
  for (const auto& row : table) EXPECT_EQ(RateText(row.rate, "fps"), row.text) << row.rate.num;
}

TEST_F(FileInfoText, StartText) {
  // The start is time × time base in seconds, with six decimals: 129600 × 1/90000 = 1.44.
  EXPECT_EQ(StartText(1429089, {1, 1000000}), "1.429089");
  EXPECT_EQ(StartText(129600, {1, 90000}), "1.440000");
  EXPECT_EQ(StartText(0, {1, 1000}), "0.000000");
  EXPECT_EQ(StartText(-1500000, {1, 1000000}), "-1.500000");
  // Between -1 and 0 the sign would be lost with the whole seconds alone.
  EXPECT_EQ(StartText(-40000, {1, 1000000}), "-0.040000");
}

TEST_F(FileInfoText, MetadataRule) {
  AVDictionary* dict = nullptr;
  // A null dictionary gives no lines.
  EXPECT_TRUE(MetadataLines(dict, "").empty());
  av::av_dict_set(&dict, "language", "eng", 0);
  // The language shows in the stream line itself, as "(eng)" in the goldens, so on its own it
  // gives no Metadata block.
  EXPECT_TRUE(MetadataLines(dict, "  ").empty()) << "only a language tag";
  av::av_dict_set(&dict, "title", "x\ty\bz\fw\vv", 0);  // tab kept, 8, 12, 11 dropped
  av::av_dict_set(&dict, "note", "a\r\nb\n\nc", 0);
  av::av_dict_set(&dict, "long", std::string(300, 'q').c_str(), 0);
  // Keys are padded to 16 characters after the indent plus two spaces. A value's line breaks
  // continue under an empty key: CR LF counts as one break, with its CR shown as a space, and two
  // LFs give an empty continuation. Values stop at 255 characters.
  const std::vector<std::string> expected = {
      "  Metadata:",
      "    title           : x\tyzwv",
      "    note            : a ",
      "                    : b",
      "                    : ",
      "                    : c",
      "    long            : " + std::string(255, 'q')};
  EXPECT_EQ(MetadataLines(dict, "  "), expected);
  // Frees the dictionary that av_dict_set allocated.
  av::av_dict_free(&dict);
}

}  // namespace
}  // namespace kino
