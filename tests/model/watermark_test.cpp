// The watermark chain opens the right picture whatever characters its folder holds.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "model/output_options_builder.h"
#include "media/options/option_parser.h"
#include "tests/common/test_env.h"

namespace kino::app {
namespace {

using test::RunFFmpeg;

// The -vf word of an option string, as the option splitter hands it on.
std::string FilterWord(const std::string& options) {
  const std::vector<std::string> words = split_option_string(options);
  // Stops one short of the end so words[i + 1] exists; a -vf with no value after it yields an
  // empty string.
  for (size_t i = 0; i + 1 < words.size(); ++i)
    if (words[i] == "-vf") return words[i + 1];
  return "";
}

TEST(Watermark, FolderWithGraphSyntaxCharacters) {
  test::TempDir dir;
  // Comma, semicolon, quotes, brackets, colon and backslash are all filter-graph syntax; the
  // trailing slash matters because the folder is joined straight to watermark.png.
  const std::string folder = dir.file("wm a,;'[:]\"\\b") + "/";
  std::filesystem::create_directories(folder);
  ASSERT_EQ(RunFFmpeg({"-f", "lavfi", "-i", "color=c=red:size=32x32", "-frames:v", "1",
                       folder + "watermark.png"}),
            0);

  TOutputSettings s;
  s.WaterMark = true;
  // VertFlip adds a vflip step before the overlay, so the [video] form of the graph is the one
  // tested.
  s.VertFlip = true;
  TBuildEnvironment env;
  env.ExecutableFolder = folder;
  const TOutputOptions out = OutputOptions(s, {dir.file("in.avi"), "", true, 320, 240}, {}, env);
  const std::string chain = FilterWord(out.Options);
  EXPECT_EQ(chain, WatermarkFilter("vflip", folder));

  const std::string picture = dir.file("out.rgb");
  // ffmpeg must parse the chain and find the picture for this to succeed; rgb24 gives 3 bytes per
  // pixel.
  ASSERT_EQ(RunFFmpeg({"-f", "lavfi", "-i", "color=c=blue:size=320x240", "-vf", chain, "-frames:v",
                       "1", "-f", "rawvideo", "-pix_fmt", "rgb24", picture}),
            0);
  std::ifstream file(picture, std::ios::binary);
  const std::vector<unsigned char> rgb{std::istreambuf_iterator<char>(file), {}};
  ASSERT_EQ(rgb.size(), 320u * 240 * 3);
  const auto pixel = [&](int x, int y) {
    // Row-major offset: pixel(300, 20) starts at (20 * 320 + 300) * 3 = 20100.
    const size_t at = (static_cast<size_t>(y) * 320 + x) * 3;
    return std::vector<int>{rgb[at], rgb[at + 1], rgb[at + 2]};
  };
  // The 32x32 overlay covers x 278 to 309 (320 - 32 - 10 = 278) and y 10 to 41.
  EXPECT_GT(pixel(300, 20)[0], 200);  // the picture's place: 10 from the right, 10 from the top
  EXPECT_LT(pixel(300, 20)[2], 60);
  EXPECT_GT(pixel(100, 100)[2], 200);  // the rest stays blue
}

TEST(Watermark, PlainFoldersKeepTheirForm) {
  EXPECT_EQ(WatermarkFilter("", "/opt/k/"),
            "movie=/opt/k/watermark.png [watermark]; [in] [watermark] "
            "overlay=main_w-overlay_w-10:10 [out]");
  // The colon is written with two backslashes before it while slashes stay; the pre-filter feeds
  // [video] into the overlay.
  EXPECT_EQ(WatermarkFilter("scale=1:2", "/c:/"),
            "movie=/c\\\\:/watermark.png [watermark]; [in] scale=1:2 [video]; [video][watermark] "
            "overlay=main_w-overlay_w-10:10 [out]");
}

}  // namespace
}  // namespace kino::app
