// The pictures the decoder keeps make stepping back fast and change nothing an operation
// returns; seeking and reading for sound let go of them; their memory stays within the limits.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <sstream>
#include <string_view>
#include <thread>

#include "media/decoder/ff_decoder.h"
#include "tests/common/test_env.h"

namespace kino {
namespace {

// What one operation left: its result, the picture (time, key, pixels), the end-of-file state,
// the input position and the sound.
struct State {
  int result;
  std::int64_t pts;
  bool key;
  std::size_t pixels;
  bool eof;
  std::int64_t position;
  std::int64_t wavePts;
  std::size_t sound;
  std::string error;
  bool operator==(const State&) const = default;
};

std::ostream& operator<<(std::ostream& out, const State& s) {
  return out << "{result " << s.result << " pts " << s.pts << (s.key ? " key" : "") << " pixels "
             << s.pixels << (s.eof ? " eof" : "") << " position " << s.position << " wave "
             << s.wavePts << "/" << s.sound << " error \"" << s.error << "\"}";
}

std::size_t Hash(const std::uint8_t* data, int size) {
  return std::hash<std::string_view>{}(
      std::string_view(reinterpret_cast<const char*>(data), data ? size : 0));
}

State StateOf(TFFDecoder& d, int result) {
  const TFrameInfo f = d.FrameInfo();
  const TWaveInfo w = d.WaveInfo();
  const std::size_t pixels = Hash(f.Ready ? f.Buffer : nullptr, f.Size);
  const std::size_t sound = Hash(w.Ready ? w.Buffer : nullptr, w.Size);
  return {result, f.PTS, f.IsKeyFrame, pixels, d.Eof(), d.Position(), w.PTS, sound, d.LastErrMsg()};
}

constexpr std::int64_t kFrame = 40000;
constexpr int kDefaultKeep = static_cast<int>(TPictureCache::kDefaultPictures);

// One operation of a script: a letter and a count.
//   g N  seek to the start and decode until picture N      b N  DecodePreviousFrame N times
//   f N  Decode N times          k  DecodePreviousKeyFrame  K  DecodeNextKeyFrame
//   s N  Seek back to picture N  t N  DecodeTo picture N      a N  DecodeAudio N times
//   v N  Decode(dtBoth) N times  c N  keep at most N pictures (the cached decoder only)
std::vector<State> Apply(TFFDecoder& d, char op, int n, bool cached) {
  std::vector<State> out;
  auto one = [&](int result) { out.push_back(StateOf(d, result)); };
  switch (op) {
    case 'g':
      one(d.Seek(0, 0));
      for (int i = 0; i <= n; ++i) one(d.Decode(-1));
      break;
    case 'b':
      for (int i = 0; i < n; ++i) one(d.DecodePreviousFrame(-1));
      break;
    case 'f':
      for (int i = 0; i < n; ++i) one(d.Decode(-1));
      break;
    case 'k': one(d.DecodePreviousKeyFrame(-1)); break;
    case 'K': one(d.DecodeNextKeyFrame(-1)); break;
    case 's': one(d.Seek(n * kFrame, sfBackward)); break;
    case 't': one(d.DecodeTo(n * kFrame, -1)); break;
    case 'a':
      for (int i = 0; i < n; ++i) one(d.DecodeAudio(-1));
      break;
    case 'v':
      for (int i = 0; i < n; ++i) one(d.Decode(dtBoth));
      break;
    case 'c':
      if (cached) d.SetPictureCacheFrames(n);
      one(true);
      break;
    default: ADD_FAILURE() << "unknown operation " << op;
  }
  return out;
}

struct Script {
  const char* file;
  const char* ops;
};

std::ostream& operator<<(std::ostream& out, const Script& s) {
  return out << s.file << " \"" << s.ops << "\"";
}

class SameResults : public ::testing::TestWithParam<Script> {
 protected:
  void SetUp() override { test::LoadMediaLibraries(); }
};

// Each script runs on a decoder that keeps nothing and on ones that keep a few pictures and the
// default number; after every call all of them must be in the same state.
TEST_P(SameResults, WithAndWithoutKeptPictures) {
  for (int keep : {3, kDefaultKeep}) {
    SCOPED_TRACE("keeping " + std::to_string(keep));
    TFFDecoder plain, cached;
    plain.SetPictureCacheFrames(0);
    cached.SetPictureCacheFrames(keep);
    ASSERT_TRUE(plain.LoadFile(test::MediaFile(GetParam().file)));
    ASSERT_TRUE(cached.LoadFile(test::MediaFile(GetParam().file)));
    std::istringstream ops(GetParam().ops);
    std::string word;
    while (ops >> word) {
      const int n = word.size() > 1 ? std::stoi(word.substr(1)) : 1;
      const std::vector<State> want = Apply(plain, word[0], n, false);
      const std::vector<State> got = Apply(cached, word[0], n, true);
      ASSERT_EQ(got.size(), want.size()) << "at " << word;
      for (size_t i = 0; i < got.size(); ++i)
        ASSERT_EQ(got[i], want[i]) << "at " << word << ", call " << i + 1;
    }
    EXPECT_EQ(plain.CachedPictures(), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, SameResults, ::testing::ValuesIn([] {
      std::vector<Script> scripts;
      for (const char* file : {"steps.mp4", "steps.mkv", "steps.ts"})
        for (const char* ops : {
                 "g75 b30 f31",            // back and forth over more than is kept
                 "g56 b10 f12",            // across the key frame at 50
                 "g98 f3 b3 f5",           // from the end of the file
                 "g80 b5 s20 f3 b2",       // a seek after steps served from the kept pictures
                 "g30 b5 k b2 f4 K b2",    // key frames from a kept picture
                 "t70 b20 f5 t90 b1 f2",   // decoding to a picture keeps some before it
                 "g60 b8 c2 f3 b2 c0 b1",  // fewer kept pictures while the input is further on
             })
          scripts.push_back({file, ops});
      for (const char* file : {"h264_aac.mp4", "mpeg4_mp3.avi"})
        for (const char* ops :
             {"g40 b5 a3 f3 b2", "g30 b4 v6 b2 f2", "g45 b3 a200 b2", "g45 b3 f9"})
          scripts.push_back({file, ops});
      return scripts;
    }()));

// The fixture "steps" is 100 pictures at 25 fps with key frames at 0 and 50 and B-frames.
class KeptPictures : public ::testing::Test {
 protected:
  void SetUp() override {
    test::LoadMediaLibraries();
    TFFDecoder linear;
    ASSERT_TRUE(linear.LoadFile(test::MediaFile("steps.ts")));
    while (linear.Decode(-1)) pictures.push_back(StateOf(linear, true));
    ASSERT_EQ(pictures.size(), 100u);
  }
  static bool SamePicture(const State& a, const State& b) {
    return a.pts == b.pts && a.key == b.key && a.pixels == b.pixels;
  }

  std::vector<State> pictures;
};

TEST_F(KeptPictures, StepBackThroughTheFileAndForwardAgainAsALinearDecode) {
  for (int keep : {0, 5, kDefaultKeep}) {
    SCOPED_TRACE("keeping " + std::to_string(keep));
    TFFDecoder d;
    d.SetPictureCacheFrames(keep);
    ASSERT_TRUE(d.LoadFile(test::MediaFile("steps.ts")));
    ASSERT_TRUE(d.DecodeTo(99 * kFrame, -1));
    ASSERT_TRUE(SamePicture(StateOf(d, true), pictures[99]));
    for (int n = 98; n >= 0; --n) {
      ASSERT_TRUE(d.DecodePreviousFrame(-1)) << n;
      ASSERT_TRUE(SamePicture(StateOf(d, true), pictures[n])) << n;
    }
    for (int n = 1; n < 100; ++n) {
      ASSERT_TRUE(d.Decode(-1)) << n;
      ASSERT_TRUE(SamePicture(StateOf(d, true), pictures[n])) << n;
    }
    EXPECT_FALSE(d.Decode(-1));
    EXPECT_TRUE(d.Eof());
    EXPECT_LE(d.CachedPictures(), keep);
  }
}

// A step served from the kept pictures reads nothing; one that decodes again must still read
// after a pause longer than the read timeout.
TEST_F(KeptPictures, StepThatDecodesAfterAPauseLongerThanTheReadTimeout) {
  for (int keep : {0, kDefaultKeep}) {
    SCOPED_TRACE("keeping " + std::to_string(keep));
    TFFDecoder d;
    d.SetPictureCacheFrames(keep);
    d.SetReadTimeout(100);
    ASSERT_TRUE(d.LoadFile(test::MediaFile("steps.ts")));
    ASSERT_TRUE(d.DecodeTo(60 * kFrame, -1));
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    for (int n = 59; n >= 40; --n) {
      ASSERT_TRUE(d.DecodePreviousFrame(-1)) << n << ": " << d.LastErrMsg();
      ASSERT_TRUE(SamePicture(StateOf(d, true), pictures[n])) << n;
    }
  }
}

TEST_F(KeptPictures, MemoryStaysWithinTheLimits) {
  TFFDecoder probe;
  ASSERT_TRUE(probe.LoadFile(test::MediaFile("steps.ts")));
  ASSERT_TRUE(probe.Decode(-1));
  const std::int64_t picture = probe.CachedBytes();
  ASSERT_GT(picture, 320 * 240);
  const struct {
    int frames;
    std::int64_t bytes;
    int kept;  // once back at the end
  } table[] = {{64, std::int64_t{1} << 30, 64},
               {5, std::int64_t{1} << 30, 5},
               {64, picture * 7 / 2, 3},
               {64, picture - 1, 0},
               {0, std::int64_t{1} << 30, 0}};
  for (const auto& row : table) {
    SCOPED_TRACE(::testing::Message() << row.frames << " pictures, " << row.bytes << " bytes");
    TFFDecoder d;
    d.SetPictureCacheFrames(row.frames);
    d.SetPictureCacheBytes(row.bytes);
    EXPECT_EQ(d.PictureCacheFrames(), row.frames);
    EXPECT_EQ(d.PictureCacheBytes(), row.bytes);
    ASSERT_TRUE(d.LoadFile(test::MediaFile("steps.ts")));
    ASSERT_TRUE(d.DecodeTo(99 * kFrame, -1));
    for (int n = 98; n >= 30; --n) {
      ASSERT_TRUE(d.DecodePreviousFrame(-1));
      ASSERT_LE(d.CachedPictures(), row.frames);
      ASSERT_LE(d.CachedBytes(), row.bytes);
    }
    ASSERT_TRUE(SamePicture(StateOf(d, true), pictures[30]));
    for (int n = 31; n < 100; ++n) ASSERT_TRUE(d.Decode(-1));
    ASSERT_TRUE(SamePicture(StateOf(d, true), pictures[99]));
    EXPECT_EQ(d.CachedPictures(), row.kept);
  }
}

TEST_F(KeptPictures, LetGoWhenTheInputMoves) {
  TFFDecoder d;
  ASSERT_TRUE(d.LoadFile(test::MediaFile("steps.ts")));
  const std::vector<std::pair<const char*, std::function<void()>>> moves = {
      {"Seek", [&] { EXPECT_TRUE(d.Seek(kFrame * 20, sfBackward)); }},
      {"CloseFile", [&] { d.CloseFile(); }},
  };
  for (const auto& [name, move] : moves) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(d.FileHandle() || d.LoadFile(test::MediaFile("steps.ts")));
    ASSERT_TRUE(d.DecodeTo(80 * kFrame, -1));
    ASSERT_TRUE(d.DecodePreviousFrame(-1));
    EXPECT_GT(d.CachedPictures(), 10);
    move();
    EXPECT_EQ(d.CachedPictures(), 0);
    EXPECT_EQ(d.CachedBytes(), 0);
  }

  TFFDecoder sound;
  ASSERT_TRUE(sound.LoadFile(test::MediaFile("h264_aac.mp4")));
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(sound.Decode(-1));
  EXPECT_EQ(sound.CachedPictures(), 20);
  ASSERT_TRUE(sound.DecodeAudio(-1));
  EXPECT_EQ(sound.CachedPictures(), 0);

  TFFDecoder two;
  ASSERT_TRUE(two.LoadFile(test::MediaFile("multi.mkv")));
  ASSERT_TRUE(two.Decode(0));
  EXPECT_EQ(two.CachedPictures(), 1);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(two.Decode(1));  // its first key frame is the next packet
  EXPECT_EQ(two.FrameInfo().Width, 1280);
  EXPECT_EQ(two.CachedPictures(), 3) << "only the other stream's pictures";
}

}  // namespace
}  // namespace kino
