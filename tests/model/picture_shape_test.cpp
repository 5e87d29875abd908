// A fixed-size format keeps the picture's shape: a phone's portrait clip (rotated by its display
// matrix) comes out upright, fitted, with black bars, not stretched.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "media/encoder/custom_encoder.h"
#include "model/output_options_builder.h"
#include "tests/common/test_env.h"

namespace kino::app {
namespace {

// An 8-bit grey picture read from a binary PGM file.
struct TGrey {
  int Width = 0, Height = 0;
  std::vector<unsigned char> Pixels;
  double ColumnMean(int x0, int x1) const {
    double sum = 0;
    for (int y = 0; y < Height; ++y)
      for (int x = x0; x < x1; ++x) sum += Pixels[size_t(y) * Width + x];
    return sum / (double(Height) * (x1 - x0));
  }
};

TGrey ReadPgm(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  std::string magic;
  int max = 0;
  TGrey picture;
  in >> magic >> picture.Width >> picture.Height >> max;
  in.get();
  picture.Pixels.resize(size_t(picture.Width) * picture.Height);
  in.read(reinterpret_cast<char*>(picture.Pixels.data()), std::streamsize(picture.Pixels.size()));
  return picture;
}

TEST(PictureShape, APortraitClipIsFittedIntoAFixedSizeWithBlackBars) {
  test::LoadMediaLibraries();
  test::TempDir dir;
  TOutputSettings s;
  s.Format = FormatIndex("PSP");
  s.OutPath = dir.path().string() + "/";
  const TSourceFacts src{test::MediaFile("rotated.mp4"), "", true, 320, 240};
  TInputOptions in = InputOptions(s, src, {});
  TOutputOptions out = OutputOptions(s, src, {}, {});
  TRIVazazir encoder;
  const int task = encoder.AddTask(in.FileName, &in);
  ASSERT_GE(task, 0) << encoder.LastErrMsg();
  ASSERT_GE(encoder.SetOutput(task, out.FileName, &out), 0) << encoder.LastErrMsg();
  encoder.Start(0);
  const std::string frame = dir.file("frame.pgm");
  ASSERT_EQ(test::RunFFmpeg({"-i", out.FileName, "-frames:v", "1", "-pix_fmt", "gray", frame}), 0);
  const TGrey picture = ReadPgm(frame);
  ASSERT_EQ(picture.Width, 320);
  ASSERT_EQ(picture.Height, 240);
  // The 240x320 upright picture is 180x240 in the 320x240 frame: 70 black columns each side.
  EXPECT_LT(picture.ColumnMean(0, 60), 20);
  EXPECT_LT(picture.ColumnMean(260, 320), 20);
  EXPECT_GT(picture.ColumnMean(80, 240), 60);
}

}  // namespace
}  // namespace kino::app
