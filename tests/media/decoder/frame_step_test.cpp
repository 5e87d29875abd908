/*
 * Checks TFFDecoder stepping and picture records: forward decoding, seeking, stepping back one
 * picture or to key frames, end of file, bitmaps, deinterlacing, and the text and log count of
 * each error. Pictures are compared as a time, a key flag and a pixel hash. The FrameStep fixture
 * decodes each container of "steps" once, start to end, as the reference list. GoTo reaches
 * picture n by seeking to 0 and decoding n + 1 times, so every step's result can be checked
 * against a list index.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <functional>
#include <string_view>

#include "media/decoder/ff_decoder.h"
#include "media/support/entry_tables.h"
#include "media/support/errors.h"
#include "tests/common/test_env.h"
#include "tests/media/decoder/decoder_test_env.h"

namespace kino {
namespace {

// What tells two pictures apart: their time and a hash of their pixels.
struct Picture {
  std::int64_t pts;
  bool key;
  std::size_t hash;
  // Defaulted, so all three fields must match.
  bool operator==(const Picture&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Picture& p) {
  return out << "{pts " << p.pts << (p.key ? " key" : "") << " hash " << p.hash << "}";
}

Picture Current(const TFFDecoder& d) {
  const TFrameInfo f = d.FrameInfo();
  // Size is read only when Ready; otherwise the hash is of no bytes.
  const std::string_view bytes(reinterpret_cast<const char*>(f.Buffer), f.Ready ? f.Size : 0);
  return {f.PTS, f.IsKeyFrame, std::hash<std::string_view>{}(bytes)};
}

// The fixture "steps" is 100 pictures at 25 fps with key frames at 0 and 50 and B-frames.
class FrameStep : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    test::LoadMediaLibraries();
    ASSERT_TRUE(d.LoadFile(test::MediaFile(GetParam()))) << d.LastErrMsg();
    ASSERT_TRUE(d.Decode(-1));  // selects the stream: seeks then refer to its time base
    // A separate decoder builds the reference, leaving d's position untouched.
    TFFDecoder linear;
    ASSERT_TRUE(linear.LoadFile(test::MediaFile(GetParam())));
    while (linear.Decode(-1)) pictures.push_back(Current(linear));
    ASSERT_EQ(pictures.size(), 100u);
  }
  // Decodes from the start until picture n is the current one.
  void GoTo(size_t n) {
    ASSERT_TRUE(d.Seek(0, 0));
    // Picture 0 needs the first decode after the seek, hence n + 1 decodes.
    for (size_t i = 0; i <= n; ++i) ASSERT_TRUE(d.Decode(-1)) << i;
    ASSERT_EQ(Current(d), pictures[n]);
  }

  TFFDecoder d;
  std::vector<Picture> pictures;
};

TEST_P(FrameStep, LinearDecodeHasEveryPictureInOrder) {
  for (size_t i = 0; i < pictures.size(); ++i) {
    // At 25 fps each picture is 40000 time units on, so picture 3 is at 120000; key frames are
    // only at 0 and 50.
    EXPECT_EQ(pictures[i].pts, static_cast<std::int64_t>(i) * 40000) << i;
    EXPECT_EQ(pictures[i].key, i == 0 || i == 50) << i;
  }
  EXPECT_EQ(d.FrameDuration(), 40000);
}

TEST_P(FrameStep, SeekToZeroFindsTheFirstPicture) {
  GoTo(63);
  ASSERT_TRUE(d.Seek(0, 0));
  ASSERT_TRUE(d.Decode(-1));
  EXPECT_EQ(Current(d), pictures[0]);
}

TEST_P(FrameStep, PreviousFrame) {
  // The first picture, right after a key frame, mid-GOP, a key frame, and the last picture.
  for (size_t n : {0, 1, 2, 25, 49, 50, 51, 75, 99}) {
    GoTo(n);
    ASSERT_TRUE(d.DecodePreviousFrame(-1)) << n << ": " << d.LastErrMsg();
    // Nothing lies before picture 0, so stepping back stays on it.
    EXPECT_EQ(Current(d), pictures[n == 0 ? 0 : n - 1]) << "from " << n;
  }
}

TEST_P(FrameStep, StepBackThroughTheWholeFile) {
  GoTo(99);
  // Each of the 99 steps back must give exactly the previous picture, including 50 → 49 across the
  // key frame at 50.
  for (size_t n = 99; n > 0; --n) {
    ASSERT_TRUE(d.DecodePreviousFrame(-1)) << n << ": " << d.LastErrMsg();
    ASSERT_EQ(Current(d), pictures[n - 1]) << "from " << n;
  }
}

TEST_P(FrameStep, KeyFrames) {
  const struct {
    size_t from;
    size_t previousKey;
  } table[] = {{0, 0}, {1, 0}, {49, 0}, {50, 0}, {51, 50}, {99, 50}};
  for (const auto& row : table) {
    GoTo(row.from);
    ASSERT_TRUE(d.DecodePreviousKeyFrame(-1)) << row.from << ": " << d.LastErrMsg();
    EXPECT_EQ(Current(d), pictures[row.previousKey]) << "from " << row.from;
  }
  GoTo(10);
  // From picture 10 the next key frame is 50.
  ASSERT_TRUE(d.DecodeNextKeyFrame(-1));
  EXPECT_EQ(Current(d), pictures[50]);
}

TEST_P(FrameStep, EndOfFile) {
  test::LogCapture log;
  GoTo(99);
  const std::string eof = "TFFDecoder.Decode() for video: stream eof reached.";
  // Each further decode keeps failing with the same message and logs it at info level, hence three
  // are counted.
  for (int call = 0; call < 3; ++call) {
    EXPECT_FALSE(d.Decode(-1));
    EXPECT_TRUE(d.Eof());
    EXPECT_EQ(d.LastErrMsg(), eof);
  }
  EXPECT_EQ(log.Count(llInfo, eof), 3);
  // A seek clears the end-of-file state.
  ASSERT_TRUE(d.Seek(0, 0));
  EXPECT_FALSE(d.Eof());
  ASSERT_TRUE(d.Decode(-1));
  EXPECT_EQ(Current(d), pictures[0]);
}

TEST_P(FrameStep, SeekResetsThePictureAndRemembersItsTime) {
  GoTo(30);
  // After a seek the record is reset: not ready, no time, and width and stream index of -1.
  ASSERT_TRUE(d.Seek(2000000, sfBackward));
  const TFrameInfo reset = d.FrameInfo();
  EXPECT_FALSE(reset.Ready);
  EXPECT_EQ(reset.PTS, AV_NOPTS_VALUE);
  EXPECT_EQ(reset.Width, -1);
  EXPECT_EQ(reset.StreamIndex, -1);
  ASSERT_TRUE(d.DecodePreviousFrame(-1));  // steps back from the remembered picture 30
  EXPECT_EQ(Current(d), pictures[29]);
}

TEST_P(FrameStep, SteppingAfterAPauseLongerThanTheReadTimeout) {
  // A 100 ms read timeout, then a 250 ms pause before stepping back.
  d.SetReadTimeout(100);
  GoTo(60);
  std::this_thread::sleep_for(std::chrono::milliseconds(250));
  ASSERT_TRUE(d.DecodePreviousFrame(-1)) << d.LastErrMsg();
  EXPECT_EQ(Current(d), pictures[59]);
}

INSTANTIATE_TEST_SUITE_P(Containers, FrameStep, ::testing::Values("steps.mp4", "steps.mkv", "steps.ts"),
                         [](const ::testing::TestParamInfo<const char*>& param) {
                           std::string name = param.param;
                           // Names each case after the extension: "steps.mp4" → "mp4".
                           return name.substr(name.find('.') + 1);
                         });

class Pictures : public ::testing::Test {
 protected:
  void SetUp() override { test::LoadMediaLibraries(); }
};

TEST_F(Pictures, RecordOfADecodedPicture) {
  TFFDecoder d;
  ASSERT_TRUE(d.LoadFile(test::MediaFile("h264_aac.mp4")));
  EXPECT_FALSE(d.FrameInfo().Ready);
  ASSERT_TRUE(d.Decode(-1));
  const TFrameInfo f = d.FrameInfo();
  EXPECT_TRUE(f.Ready);
  EXPECT_EQ(f.PixFmt, AV_PIX_FMT_YUV420P);
  EXPECT_EQ(f.Width, 320);
  EXPECT_EQ(f.Height, 240);
  EXPECT_TRUE(f.IsKeyFrame);
  EXPECT_EQ(f.PictureType, AV_PICTURE_TYPE_I);
  EXPECT_EQ(f.PTS, 0);
  EXPECT_EQ(f.StreamIndex, 0);
  EXPECT_GE(f.Position, 0);
  // YUV 4:2:0 is a full luma plane plus two quarter-size chroma planes: 320 × 240 × 1.5 = 115200
  // bytes.
  EXPECT_EQ(f.Size, 320 * 240 * 3 / 2);
  // The first plane starts at Buffer, with rows of 320 bytes.
  EXPECT_EQ(f.Picture.data[0], f.Buffer);
  EXPECT_EQ(f.Picture.linesize[0], 320);
  EXPECT_GT(d.Position(), 0);
}

TEST_F(Pictures, StreamSelection) {
  test::LogCapture log;
  TFFDecoder d;
  ASSERT_TRUE(d.LoadFile(test::MediaFile("multi.mkv")));
  ASSERT_TRUE(d.Decode(0));
  EXPECT_EQ(d.FrameInfo().Width, 640);
  ASSERT_TRUE(d.Decode(1));  // its first key frame is the next packet
  EXPECT_EQ(d.FrameInfo().Width, 1280);
  // -1 means the stream selected last, stream 1, hence width 1280 again.
  ASSERT_TRUE(d.Decode(-1)) << "the selected stream";
  EXPECT_EQ(d.FrameInfo().Width, 1280);
  // Stream 2 exists but is not video, and stream 9 does not exist; each sets its own message.
  EXPECT_FALSE(d.Decode(2));
  EXPECT_EQ(d.LastErrMsg(), "stream #2 is not video stream.");
  EXPECT_FALSE(d.Decode(9));
  EXPECT_EQ(d.LastErrMsg(), "stream index #9 is invalid.");
  EXPECT_EQ(log.Count(llError, "stream #2 is not video stream."), 1);

  TFFDecoder audio;
  ASSERT_TRUE(audio.LoadFile(test::MediaFile("audio.wav")));
  EXPECT_FALSE(audio.Decode(-1));
  EXPECT_EQ(audio.LastErrMsg(), "no video stream.");
  EXPECT_FALSE(audio.DecodePreviousFrame(-1));
  EXPECT_FALSE(audio.DecodeNextKeyFrame(-1));

  TFFDecoder closed;
  // A decoder with no file refuses decode and seek, and reports position -1.
  EXPECT_FALSE(closed.Decode(-1));
  EXPECT_FALSE(closed.Seek(0, 0));
  EXPECT_EQ(closed.LastErrMsg(), "file not loaded.");
  EXPECT_EQ(closed.Position(), -1);
}

TEST_F(Pictures, StreamWithoutAverageFrameRate) {
  test::LogCapture log;
  TFFDecoder d;
  ASSERT_TRUE(d.LoadFile(test::MediaFile("one_frame.ts")));
  ASSERT_TRUE(d.Decode(-1));
  // Lacking an average rate, the duration comes from the container's 25/1: 40000 per picture.
  EXPECT_EQ(d.FrameDuration(), 40000);
  // The codec counts fields (1/50) where the container counts pictures (25/1).
  EXPECT_EQ(log.Count(llInfo, "Seems stream 0 codec frame rate differs from container frame rate: "
                              "50.00 (50/1) -> 25.00 (25/1)"),
            1);
  const Picture only = Current(d);
  EXPECT_EQ(only.pts, 1400000) << "the stream start is unknown";
  EXPECT_FALSE(d.Decode(-1));
  EXPECT_TRUE(d.Eof());
  // From end of file, stepping back from the only picture gives that picture again.
  ASSERT_TRUE(d.DecodePreviousFrame(-1)) << d.LastErrMsg();
  EXPECT_EQ(Current(d), only);
}

// A damaged transport stream whose guessed rate is 90000 pictures a second, two seconds in, and
// whose pictures never decode: stepping back one picture per seek would take 180000 seeks.
TEST_F(Pictures, SteppingBackAtAnAbsurdFrameRateEnds) {
  TFFDecoder d;
  ASSERT_TRUE(d.LoadFile(std::string(KINORAMA_FUZZ_CORPUS) + "/step_back_90000fps.ts"));
  EXPECT_FALSE(d.Decode(-1)) << "no picture has a size";
  // 90000 pictures a second in these time units is 1000000 / 90000 = 11 per picture, rounded down.
  EXPECT_EQ(d.FrameDuration(), 11);
  EXPECT_FALSE(d.DecodePreviousFrame(-1));
  // rfind at 0 checks only the message's prefix.
  EXPECT_EQ(d.LastErrMsg().rfind("Could not seek to the previous key-frame. ", 0), 0u) << d.LastErrMsg();
  EXPECT_FALSE(d.DecodePreviousKeyFrame(-1));
}

// A damaged transport stream where looking once more for the picture before the current one
// fails and leaves the input before it: stepping back looked again for ever.
TEST_F(Pictures, SteppingBackLooksOnceMore) {
  TFFDecoder d;
  ASSERT_TRUE(d.LoadFile(std::string(KINORAMA_FUZZ_CORPUS) + "/step_back_lost_start.ts"));
  // Decodes up to six pictures, stopping at the first failure.
  for (int i = 0; i < 6 && d.Decode(-1); ++i) {
  }
  const std::int64_t current = d.FrameInfo().PTS;
  // Stepping back may fail on this input; the call must return, and a success may not move
  // forward.
  if (d.DecodePreviousFrame(-1)) {
    EXPECT_LE(d.FrameInfo().PTS, current);
  }
}

TEST_F(Pictures, StillImages) {
  test::LogCapture log;
  TFFDecoder d;
  // %03d makes the image2 format read a numbered sequence of files.
  ASSERT_TRUE(d.LoadFile(test::MediaFile("png_seq/img%03d.png")));
  EXPECT_EQ(d.FormatName(), "image2");
  ASSERT_TRUE(d.Decode(-1));
  const Picture first = Current(d);
  ASSERT_TRUE(d.Decode(-1)) << "a still image keeps its picture";
  EXPECT_EQ(Current(d), first);
  EXPECT_EQ(d.Position(), -1) << "pictures are read file by file";
  EXPECT_EQ(d.LastErrMsg(), "cannot get position");
  EXPECT_EQ(log.Count(llWarning, "cannot get position"), 1);
  // The reported size is 0 for the sequence.
  EXPECT_EQ(d.FileSize(), 0);
  // Seeking is refused for image2 and logged once at info level.
  EXPECT_FALSE(d.Seek(0, 0));
  EXPECT_EQ(d.LastErrMsg(), "\"image2\" format cannot to be seeked.");
  EXPECT_EQ(log.Count(llInfo, "\"image2\" format cannot to be seeked."), 1);
  EXPECT_TRUE(d.FrameInfo().Ready);
}

TEST_F(Pictures, Bitmaps) {
  test::LogCapture log;
  TFFDecoder d;
  ASSERT_TRUE(d.LoadFile(test::MediaFile("h264_aac.mp4")));
  TBitmap bitmap;
  // Before any decode, both CopyToBitmap and GetBitmapPtr fail and each logs the error, hence the
  // count of 2.
  EXPECT_FALSE(d.CopyToBitmap(bitmap));
  EXPECT_EQ(d.LastErrMsg(), "picture not ready, please decode first");
  EXPECT_EQ(d.GetBitmapPtr(), nullptr);
  EXPECT_EQ(log.Count(llError, "picture not ready, please decode first"), 2);
  ASSERT_TRUE(d.Decode(-1));
  ASSERT_TRUE(d.CopyToBitmap(bitmap));
  EXPECT_EQ(bitmap.Width(), 320);
  EXPECT_EQ(bitmap.Height(), 240);
  // The default bitmap depth is 32 bits.
  EXPECT_EQ(bitmap.BitsPixel(), 32);
  bool anyColour = false;
  // Looks for any nonzero byte in row 120, which is 320 × 4 bytes wide, so an all-black copy
  // fails.
  for (int x = 0; x < 320 * 4 && !anyColour; ++x) anyColour = bitmap.ScanLine(120)[x] != 0;
  EXPECT_TRUE(anyColour);
  d.SetBitmapBitsPixel(24);
  const TDIB* dib = d.GetBitmapPtr();
  ASSERT_NE(dib, nullptr);
  EXPECT_EQ(dib->bmWidth, 320);
  EXPECT_EQ(dib->bmHeight, 240);
  EXPECT_EQ(dib->bmBitsPixel, 24);
  // At 24 bits each row is 320 × 3 = 960 bytes.
  EXPECT_EQ(dib->bmWidthBytes, 960);
}

TEST_F(Pictures, Deinterlacing) {
  test::LogCapture log;
  TFFDecoder plain, deinterlaced;
  ASSERT_TRUE(plain.LoadFile(test::MediaFile("interlaced.mpg")));
  ASSERT_TRUE(deinterlaced.LoadFile(test::MediaFile("interlaced.mpg")));
  deinterlaced.SetDeinterlace(true);
  ASSERT_TRUE(plain.Decode(-1));
  ASSERT_TRUE(deinterlaced.Decode(-1));
  EXPECT_TRUE(plain.FrameInfo().IsInterlaced);
  EXPECT_TRUE(deinterlaced.Deinterlace());
  EXPECT_NE(Current(plain).hash, Current(deinterlaced).hash);
  // The first field's lines stay as they were.
  const TFrameInfo a = plain.FrameInfo(), b = deinterlaced.FrameInfo();
  // Row 0 belongs to the first field and matches; row 1 must differ.
  EXPECT_EQ(std::memcmp(a.Picture.data[0], b.Picture.data[0], a.Picture.linesize[0]), 0);
  EXPECT_NE(std::memcmp(a.Picture.data[0] + a.Picture.linesize[0], b.Picture.data[0] + b.Picture.linesize[0],
                        a.Picture.linesize[0]),
            0);

  // RGB pictures cannot be deinterlaced: stored as decoded, and deinterlacing switches off.
  TFFDecoder png, pngPlain;
  ASSERT_TRUE(png.LoadFile(test::MediaFile("png_seq/img%03d.png")));
  ASSERT_TRUE(pngPlain.LoadFile(test::MediaFile("png_seq/img%03d.png")));
  png.SetDeinterlace(true);
  ASSERT_TRUE(png.Decode(-1));
  ASSERT_TRUE(pngPlain.Decode(-1));
  // The failed RGB deinterlace switches the setting off, keeps the decoded picture, logs one error
  // and leaves LastErrMsg empty.
  EXPECT_FALSE(png.Deinterlace());
  EXPECT_EQ(Current(png), Current(pngPlain));
  EXPECT_EQ(log.Count(llError, "deinterlacing failed."), 1);
  EXPECT_EQ(png.LastErrMsg(), "") << "only logged";
}

TEST_F(Pictures, SeekRetriesTheOtherWay) {
  TFFDecoder d;
  ASSERT_TRUE(d.LoadFile(test::MediaFile("steps.mp4")));
  ASSERT_TRUE(d.Decode(-1));
  // No key frame follows 3.5 s: the forward seek fails and the backward one finds picture 50.
  ASSERT_TRUE(d.Seek(3500000, 0)) << d.LastErrMsg();
  ASSERT_TRUE(d.Decode(-1));
  // 2000000 is picture 50, the key frame at 2 s.
  EXPECT_EQ(d.FrameInfo().PTS, 2000000);
}

TEST_F(Pictures, SeekFailureOnAStream) {
  test::LogCapture log;
  // Serves the file over TCP at once, so the decoder reads a stream rather than a file.
  test::SlowServer server(test::MediaFile("audio.wav"), std::chrono::milliseconds(0));
  TFFDecoder d;
  ASSERT_TRUE(d.LoadFile(server.url())) << d.LastErrMsg();
  // 30 audio decodes read on from the start; seeking back to 0 then fails, with the message logged
  // once at error level.
  for (int i = 0; i < 30; ++i) ASSERT_TRUE(d.DecodeAudio(-1));
  EXPECT_FALSE(d.Seek(0, 0));
  EXPECT_EQ(d.LastErrMsg(), "TFFDecoder.Seek(): could not seek to position 0.000 seconds");
  EXPECT_EQ(log.Count(llError, d.LastErrMsg()), 1);
}

}  // namespace
}  // namespace kino
