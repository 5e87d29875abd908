// Hooks of a task: pictures drawn on as bitmaps or changed in their own format on the way in and
// out, Update and StopHook, failing hooks, audio hooks, preview bitmaps; read back by decoding
// the output with the ffmpeg program.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <thread>

#include "media/support/errors.h"
#include "tests/common/test_env.h"
#include "tests/media/transcoder/transcoder_test_env.h"

namespace kino::test {
namespace {

constexpr int kWidth = 128;
constexpr int kHeight = 96;
constexpr int kFrames = 75;
const char* const kLossless = "-c:v ffv1 -an";

std::string ClipInput() {
  return "testsrc2=size=128x96:rate=25:duration=3";
}

// Every frame of the first video stream as packed RGB (3 bytes a pixel), one after the other.
std::vector<std::uint8_t> RgbFrames(const std::string& file) {
  std::vector<std::uint8_t> out;
  const std::string command = "ffmpeg -v error -nostdin -i '" + file +
                              "' -map 0:v:0 -f rawvideo -pix_fmt rgb24 - 2>/dev/null";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe) return out;
  std::uint8_t buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0)
    out.insert(out.end(), buffer, buffer + n);
  return out;
}

struct TRgb {
  int r, g, b;
};

TRgb PixelAt(const std::vector<std::uint8_t>& frames, int frame, int x, int y) {
  const size_t at = (static_cast<size_t>(frame) * kWidth * kHeight + y * kWidth + x) * 3;
  if (at + 2 >= frames.size()) return {-1, -1, -1};
  return {frames[at], frames[at + 1], frames[at + 2]};
}

bool IsRed(const TRgb& c) { return c.r >= 245 && c.g <= 10 && c.b <= 10; }

// Fills the 32x32 square at (16,16) of a 24- or 32-bit bitmap with pure red.
void FillRedSquare(TBitmap* bitmap) {
  const int bytes = bitmap->BitsPixel() / 8;
  for (int y = 16; y < 48; ++y) {
    std::uint8_t* row = bitmap->ScanLine(y);
    for (int x = 16; x < 48; ++x) {
      std::uint8_t* p = row + x * bytes;
      p[0] = 0;    // blue
      p[1] = 0;    // green
      p[2] = 255;  // red
      if (bytes == 4) p[3] = 255;
    }
  }
}

class HooksTest : public TranscoderTest {
 protected:
  // Converts the generated clip with these output options; true when the task ran to its end.
  bool ConvertClip(const std::string& out, const std::string& outputOptions = kLossless) {
    const TProbe probe = Convert({{"-f lavfi", ClipInput()}}, outputOptions, out);
    return probe.ok && task->Finished();
  }
  // The frames of the clip converted without any hook.
  std::vector<std::uint8_t> Reference(const std::string& outputOptions = kLossless) {
    TestTranscoder plain;
    EXPECT_GE(plain.AddInput(ClipInput(), "-f lavfi"), 0);
    EXPECT_GE(plain.SetOutput(dir.file("reference.mkv"), outputOptions), 0);
    EXPECT_TRUE(plain.Run());
    return RgbFrames(dir.file("reference.mkv"));
  }
};

struct TDrawCase {
  bool input;  // input video hook, else output video hook
  int bits;
};

class DrawTest : public HooksTest, public ::testing::WithParamInterface<TDrawCase> {};

TEST_P(DrawTest, RedSquareReachesTheEncodedPicture) {
  const TDrawCase c = GetParam();
  task->SetVideoHookBitsPixel(c.bits);
  int calls = 0;
  auto hook = [&](TObject* sender, TBitmap* bitmap, int frameNumber, std::int64_t pts,
                  bool& update, bool& stop) {
    ++calls;
    EXPECT_EQ(sender, task.get());
    EXPECT_EQ(frameNumber, calls);
    EXPECT_EQ(pts, (calls - 1) * 40000);
    EXPECT_TRUE(update);
    EXPECT_FALSE(stop);
    EXPECT_EQ(bitmap->BitsPixel(), c.bits);
    EXPECT_EQ(bitmap->Width(), kWidth);
    EXPECT_EQ(bitmap->Height(), kHeight);
    FillRedSquare(bitmap);
  };
  if (c.input)
    task->SetOnInputVideoHook(hook);
  else
    task->SetOnOutputVideoHook(hook);
  ASSERT_TRUE(ConvertClip(dir.file("red.mkv")));
  EXPECT_EQ(calls, kFrames);
  const std::vector<std::uint8_t> frames = RgbFrames(dir.file("red.mkv"));
  const std::vector<std::uint8_t> reference = Reference();
  ASSERT_EQ(frames.size(), static_cast<size_t>(kFrames) * kWidth * kHeight * 3);
  for (int frame : {0, 37, kFrames - 1}) {
    SCOPED_TRACE(frame);
    for (auto [x, y] : {std::pair{20, 20}, {32, 32}, {44, 44}}) {
      const TRgb px = PixelAt(frames, frame, x, y);
      EXPECT_TRUE(IsRed(px)) << x << "," << y << ": " << px.r << " " << px.g << " " << px.b;
    }
    const TRgb outside = PixelAt(frames, frame, 100, 70);
    const TRgb expected = PixelAt(reference, frame, 100, 70);
    EXPECT_NEAR(outside.r, expected.r, 6);
    EXPECT_NEAR(outside.g, expected.g, 6);
    EXPECT_NEAR(outside.b, expected.b, 6);
  }
}

INSTANTIATE_TEST_SUITE_P(Depths, DrawTest,
                         ::testing::Values(TDrawCase{false, 32}, TDrawCase{false, 24},
                                           TDrawCase{true, 32}, TDrawCase{true, 24}));

// Drawing without Update leaves the pictures as they are; a hook that raises leaves its frame
// unchanged, is logged and is called again for the next frames.
TEST_F(HooksTest, UpdateFalseAndFailingHooksLeaveThePictures) {
  int calls = 0;
  task->SetOnOutputVideoHook([&](TObject*, TBitmap* bitmap, int frameNumber, std::int64_t,
                                 bool& update, bool&) {
    ++calls;
    FillRedSquare(bitmap);
    if (frameNumber % 2) throw std::runtime_error("drawing failed on frame " + std::to_string(frameNumber));
    update = false;
  });
  ASSERT_TRUE(ConvertClip(dir.file("same.mkv")));
  EXPECT_EQ(calls, kFrames);
  EXPECT_TRUE(Logged(llError, "Error occurs VideoHook event: drawing failed on frame 1"));
  EXPECT_TRUE(Logged(llError, "Error occurs VideoHook event: drawing failed on frame 75"));
  EXPECT_EQ(RgbFrames(dir.file("same.mkv")), Reference());
}

// The hook is asked first; frames it declines are neither converted nor written back, so they
// equal the plain conversion bit for bit.
TEST_F(HooksTest, DeclinedFramesPassUntouched) {
  int calls = 0, questions = 0;
  task->SetOnOutputVideoHookWanted([&](TObject* sender, int frameNumber, std::int64_t pts) {
    ++questions;
    EXPECT_EQ(sender, task.get());
    EXPECT_EQ(pts, (frameNumber - 1) * 40000);
    return frameNumber >= 10 && frameNumber <= 20;
  });
  task->SetOnOutputVideoHook([&](TObject*, TBitmap* bitmap, int frameNumber, std::int64_t,
                                 bool&, bool&) {
    ++calls;
    EXPECT_GE(frameNumber, 10);
    EXPECT_LE(frameNumber, 20);
    FillRedSquare(bitmap);
  });
  ASSERT_TRUE(ConvertClip(dir.file("some.mkv")));
  EXPECT_EQ(questions, kFrames);
  EXPECT_EQ(calls, 11);
  const std::vector<std::uint8_t> frames = RgbFrames(dir.file("some.mkv"));
  const std::vector<std::uint8_t> reference = Reference();
  ASSERT_EQ(frames.size(), reference.size());
  const size_t frameBytes = static_cast<size_t>(kWidth) * kHeight * 3;
  for (int frame = 0; frame < kFrames; ++frame) {
    SCOPED_TRACE(frame);
    const bool drawn = frame + 1 >= 10 && frame + 1 <= 20;
    EXPECT_EQ(IsRed(PixelAt(frames, frame, 32, 32)), drawn);
    if (!drawn) {
      EXPECT_TRUE(std::equal(frames.begin() + frame * frameBytes,
                             frames.begin() + (frame + 1) * frameBytes,
                             reference.begin() + frame * frameBytes));
    }
  }
}

// The picture hook gets the pictures the video hook is to see, in their own format and before
// any conversion: what it draws on the working copy is encoded, a picture it takes without
// drawing stays bit for bit, and one it declines goes to the RGB video hook; the preview shows
// what was drawn.
TEST_F(HooksTest, PictureHookDrawsInThePicturesOwnFormat) {
  int pictureCalls = 0, rgbCalls = 0;
  task->SetOnOutputVideoHookWanted([](TObject*, int frameNumber, std::int64_t) {
    return frameNumber <= 40;
  });
  task->SetOnOutputPictureHook([&](TObject* sender, TPictureHookInfo& info) {
    ++pictureCalls;
    EXPECT_EQ(sender, task.get());
    EXPECT_EQ(info.PixFmt, AV_PIX_FMT_YUV444P);
    EXPECT_EQ(info.Width, kWidth);
    EXPECT_EQ(info.Height, kHeight);
    EXPECT_EQ(info.PTS, (info.FrameNumber - 1) * 40000);
    if (info.FrameNumber > 30) return false;
    if (info.FrameNumber > 20) return true;
    const TAVPicture* picture = info.Writable();
    EXPECT_EQ(picture, info.Writable());  // one copy however often asked
    for (int plane = 0; plane < 3; ++plane)
      for (int y = 16; y < 48; ++y)
        std::memset(picture->data[plane] + y * picture->linesize[plane] + 16, plane ? 128 : 235,
                    32);
    return true;
  });
  task->SetOnOutputVideoHook([&](TObject*, TBitmap* bitmap, int frameNumber, std::int64_t, bool&,
                                 bool&) {
    ++rgbCalls;
    EXPECT_GT(frameNumber, 30);
    FillRedSquare(bitmap);
  });
  // The preview shows the pictures as drawn.
  task->SetPreviewInterval(0);
  task->SetVideoHookBitsPixel(24);
  task->SetPostHooks(phBitmap);
  int previewsDrawn = 0;
  task->SetOnPreviewBitmap([&](TObject*, TBitmap* bitmap, int frameNumber, std::int64_t) {
    if (frameNumber > 20) return;
    const std::uint8_t* p = bitmap->ScanLine(bitmap->Height() / 3) + bitmap->Width() / 4 * 3;
    EXPECT_GE(std::min({p[0], p[1], p[2]}), 250) << frameNumber;
    ++previewsDrawn;
  });
  const char* const options = "-c:v ffv1 -pix_fmt yuv444p -an";
  ASSERT_TRUE(ConvertClip(dir.file("picture.mkv"), options));
  EXPECT_GT(previewsDrawn, 0);
  EXPECT_EQ(pictureCalls, 40);
  EXPECT_EQ(rgbCalls, 10);
  const std::vector<std::uint8_t> frames = RgbFrames(dir.file("picture.mkv"));
  const std::vector<std::uint8_t> reference = Reference(options);
  ASSERT_EQ(frames.size(), reference.size());
  const size_t frameBytes = static_cast<size_t>(kWidth) * kHeight * 3;
  for (int frame = 0; frame < kFrames; ++frame) {
    SCOPED_TRACE(frame);
    const int number = frame + 1;
    const TRgb c = PixelAt(frames, frame, 32, 32);
    if (number <= 20) {
      EXPECT_GE(std::min({c.r, c.g, c.b}), 250);
    } else if (number > 30 && number <= 40) {
      EXPECT_TRUE(IsRed(c));
    } else {
      EXPECT_TRUE(std::equal(frames.begin() + frame * frameBytes,
                             frames.begin() + (frame + 1) * frameBytes,
                             reference.begin() + frame * frameBytes));
    }
  }
}

TEST_F(HooksTest, StopHookEndsTheCallsWhileFramesGoOn) {
  int last = 0;
  task->SetOnOutputVideoHook([&](TObject*, TBitmap*, int frameNumber, std::int64_t, bool&,
                                 bool& stop) {
    last = frameNumber;
    stop = frameNumber == 50;
  });
  ASSERT_TRUE(ConvertClip(dir.file("stop.mkv")));
  EXPECT_EQ(last, 50);
  EXPECT_EQ(Probe(dir.file("stop.mkv")).Stream("video")->frames, kFrames);
}

// An input frame hook whitens the luma of the top-left 16x16 block in the decoder's own format;
// the output frame hook sees the encoder's format and frame numbers.
TEST_F(HooksTest, FrameHooksChangeThePictureInItsOwnFormat) {
  int inputCalls = 0, outputCalls = 0;
  task->SetOnInputFrameHook([&](TObject*, TAVPicture* picture, int pixFmt, int frameNumber,
                                int width, int height, std::int64_t pts) {
    ++inputCalls;
    EXPECT_EQ(frameNumber, inputCalls);
    EXPECT_EQ(pts, (inputCalls - 1) * 40000);
    ASSERT_EQ(pixFmt, AV_PIX_FMT_YUV420P);
    ASSERT_EQ(width, kWidth);
    ASSERT_EQ(height, kHeight);
    for (int y = 0; y < 16; ++y) std::memset(picture->data[0] + y * picture->linesize[0], 235, 16);
    for (int p = 1; p < 3; ++p)
      for (int y = 0; y < 8; ++y) std::memset(picture->data[p] + y * picture->linesize[p], 128, 8);
  });
  task->SetOnOutputFrameHook([&](TObject*, TAVPicture*, int pixFmt, int frameNumber, int width,
                                 int, std::int64_t) {
    ++outputCalls;
    EXPECT_EQ(frameNumber, outputCalls);
    EXPECT_EQ(pixFmt, AV_PIX_FMT_YUV444P);
    EXPECT_EQ(width, kWidth);
  });
  ASSERT_TRUE(ConvertClip(dir.file("white.mkv"), "-c:v ffv1 -pix_fmt yuv444p -an"));
  EXPECT_EQ(inputCalls, kFrames);
  EXPECT_EQ(outputCalls, kFrames);
  const std::vector<std::uint8_t> frames = RgbFrames(dir.file("white.mkv"));
  for (int frame : {0, kFrames - 1}) {
    const TRgb c = PixelAt(frames, frame, 8, 8);
    EXPECT_GE(c.r, 250);
    EXPECT_GE(c.g, 250);
    EXPECT_GE(c.b, 250);
  }
}

bool GraphHasFilter(const TestTranscoder& task, const char* name) {
  for (const auto& fg : task.Ffiltergraphs)
    for (unsigned i = 0; fg->graph && i < fg->graph->nb_filters; ++i)
      if (std::strcmp(fg->graph->filters[i]->filter->name, name) == 0) return true;
  return false;
}

// -deinterlace deinterlaces once: before the input hooks when there are any, else by a filter.
TEST_F(HooksTest, DeinterlacingIsDoneOnce) {
  for (const bool inputHook : {true, false}) {
    SCOPED_TRACE(inputHook ? "input hook" : "output hook only");
    task = std::make_unique<TestTranscoder>();
    bool yadif = false;
    auto watch = [&](TObject*, TAVPicture*, int, int, int, int, std::int64_t) {
      yadif = yadif || GraphHasFilter(*task, "yadif");
    };
    if (inputHook) task->SetOnInputFrameHook(watch);
    task->SetOnOutputFrameHook(watch);
    const TProbe probe = Convert({{"-f lavfi", ClipInput()}}, "-deinterlace -c:v ffv1",
                                 dir.file(inputHook ? "once_in.mkv" : "once_out.mkv"));
    ASSERT_TRUE(probe.ok);
    EXPECT_EQ(yadif, !inputHook);
  }
}

// Deinterlacing runs on the working copy before the hooks; a format it cannot take is copied
// as it is, with a warning, and the hooks still get every picture.
TEST_F(HooksTest, DeinterlacingBeforeTheInputHooks) {
  for (const char* format : {"yuv420p", "rgb24"}) {
    SCOPED_TRACE(format);
    task = std::make_unique<TestTranscoder>();
    ClearLines();
    int calls = 0;
    task->SetOnInputFrameHook([&](TObject*, TAVPicture*, int, int, int, int, std::int64_t) {
      ++calls;
    });
    const std::string out = dir.file(std::string("deint_") + format + ".mkv");
    const TProbe probe = Convert({{"-f lavfi", ClipInput() + ",format=" + format}},
                                 "-deinterlace -c:v ffv1", out);
    ASSERT_TRUE(probe.ok);
    EXPECT_EQ(calls, kFrames);
    EXPECT_EQ(probe.Stream("video")->frames, kFrames);
    EXPECT_EQ(Logged(llWarning, "Deinterlacing failed."), std::string(format) == "rgb24");
  }
}

TEST_F(HooksTest, AudioHooksSeeEveryFrameAndChangeTheSamples) {
  int inputSamples = 0, outputFrames = 0;
  task->SetOnInputAudioHook([&](TObject*, std::int64_t, AVFrame* frame, int size, int rate,
                                int channels, int format) {
    inputSamples += frame->nb_samples;
    EXPECT_EQ(rate, 44100);
    EXPECT_EQ(channels, 2);
    EXPECT_EQ(format, AV_SAMPLE_FMT_S16);
    EXPECT_EQ(size, frame->nb_samples * 2 * 2);
  });
  std::int64_t lastPts = -1;
  task->SetOnOutputAudioHook([&](TObject*, std::int64_t pts, AVFrame* frame, int size, int rate,
                                 int channels, int format) {
    ++outputFrames;
    EXPECT_GT(pts, lastPts);
    lastPts = pts;
    EXPECT_EQ(rate, 44100);
    EXPECT_EQ(channels, 2);
    EXPECT_EQ(format, AV_SAMPLE_FMT_FLTP);
    EXPECT_EQ(size, frame->nb_samples * 2 * 4);
    for (int ch = 0; ch < 2; ++ch) std::memset(frame->extended_data[ch], 0, frame->nb_samples * 4);
  });
  const std::string out = dir.file("silent.m4a");
  const TProbe probe = Convert({{"", MediaFile("audio.wav")}}, "-c:a aac", out);
  ASSERT_TRUE(probe.ok);
  EXPECT_EQ(inputSamples, 88200);
  EXPECT_GE(outputFrames, 88200 / 1024);
  EXPECT_LT(MeanVolume(out), -80.0);
}

TEST_F(HooksTest, PreviewBitmapsComeAtMostOncePerInterval) {
  constexpr std::int64_t kInterval = 20000;
  task->SetPreviewInterval(kInterval);
  task->SetVideoHookBitsPixel(24);
  task->SetPostHooks(phBitmap | phPreview);  // no preview window without a form maker
  std::vector<std::chrono::steady_clock::time_point> times;
  std::vector<int> numbers;
  task->SetOnPreviewBitmap([&](TObject*, TBitmap* bitmap, int frameNumber, std::int64_t) {
    times.push_back(std::chrono::steady_clock::now());
    numbers.push_back(frameNumber);
    EXPECT_EQ(bitmap->BitsPixel(), 24);
    EXPECT_EQ(bitmap->Width(), kWidth);
  });
  // Slow the encoding down to about 3 ms a frame.
  task->SetOnOutputFrameHook([](TObject*, TAVPicture*, int, int, int, int, std::int64_t) {
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
  });
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(ConvertClip(dir.file("preview.mkv")));
  const auto elapsed = std::chrono::steady_clock::now() - start;
  ASSERT_GE(times.size(), 3u);
  EXPECT_LE(static_cast<std::int64_t>(times.size()),
            std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count() / kInterval + 1);
  EXPECT_EQ(numbers.front(), 1);
  for (size_t i = 1; i < times.size(); ++i) {
    EXPECT_GT(numbers[i], numbers[i - 1]);
    EXPECT_GE(std::chrono::duration_cast<std::chrono::microseconds>(times[i] - times[i - 1]).count(),
              kInterval - 2000);
  }
}

TEST_F(HooksTest, InvalidDepthsAreRefusedAndKeepTheDepth) {
  task->SetVideoHookBitsPixel(24);
  for (int bits : {0, 12, 31, 64}) {
    try {
      task->SetVideoHookBitsPixel(bits);
      ADD_FAILURE() << bits << " accepted";
    } catch (const EComponentError& e) {
      EXPECT_EQ(std::string(e.what()), "Invalid BitsPixel " + std::to_string(bits));
    }
    EXPECT_EQ(task->VideoHookBitsPixel(), 24);
  }
  ASSERT_GE(task->AddInput(ClipInput(), "-f lavfi"), 0);
  EXPECT_LT(task->SetOutput(dir.file("bad.mkv"), "-VideoHookBitsPixel 12 -c:v ffv1"), 0);
  EXPECT_EQ(task->LastErrMsg(), "Invalid BitsPixel 12");
}

// Paletted pictures cannot be made from a bitmap: the hook is called once, the failure is
// logged, the hook removed and the task runs to its end.
TEST_F(HooksTest, PictureTheScalerCannotWriteStopsTheHook) {
  int calls = 0;
  task->SetOnOutputVideoHook([&](TObject*, TBitmap* bitmap, int, std::int64_t, bool&, bool&) {
    ++calls;
    FillRedSquare(bitmap);
  });
  ASSERT_TRUE(ConvertClip(dir.file("pal.mkv"), "-c:v png -pix_fmt pal8 -an"));
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(Logged(llError, "Cannot initialize the fromRGB conversion context"));
  EXPECT_EQ(Probe(dir.file("pal.mkv")).Stream("video")->frames, kFrames);
}

}  // namespace
}  // namespace kino::test
