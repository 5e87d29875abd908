// Slider moves decoded in the scrubber's thread: the last move of a drag always gets its exact
// picture (the one decoding the file from its start gives), a newer move stops or takes over
// the one decoding, and the kept pictures answer for a move at once.
#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <random>
#include <string_view>
#include <thread>

#include "media/decoder/frame_scrubber.h"
#include "tests/common/test_env.h"
#include "tests/media/decoder/held_seek_decoder.h"

namespace kino {
namespace {

using Pictures = std::map<std::int64_t, std::size_t>;  // picture time -> hash of its pixels

std::size_t HashOf(const TBitmap& bitmap) {
  return std::hash<std::string_view>{}(
      std::string_view(reinterpret_cast<const char*>(bitmap.Bits()), bitmap.ByteSize()));
}

// Every picture of the file, decoded from its start to its end.
Pictures Linear(const std::string& file) {
  Pictures all;
  TFFDecoder decoder;
  EXPECT_TRUE(decoder.LoadFile(file));
  TBitmap bitmap;
  while (decoder.Decode(-1) && decoder.CopyToBitmap(bitmap)) all[decoder.FrameInfo().PTS] = HashOf(bitmap);
  return all;
}

// The first picture at or after target; past the last one, the last.
std::pair<std::int64_t, std::size_t> Exact(const Pictures& all, std::int64_t target) {
  auto at = all.lower_bound(target);
  return at == all.end() ? *std::prev(all.end()) : *at;
}

class Sink {
 public:
  TFrameScrubber::TDeliver Deliver() {
    return [this](const TScrubPicture& picture) {
      std::lock_guard lock(mutex_);
      pictures_.push_back(picture);
    };
  }
  std::vector<TScrubPicture> Pictures() {
    std::lock_guard lock(mutex_);
    return pictures_;
  }

 private:
  std::mutex mutex_;
  std::vector<TScrubPicture> pictures_;
};

// The file with its table of key frames wrong: its second key frame (picture 51) moved to
// picture 26, which cannot be decoded on its own.
std::string WithWrongKeyFrames(const test::TempDir& dir, const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::size_t at = bytes.find("stss");
  EXPECT_NE(at, std::string::npos);
  if (at != std::string::npos) bytes.replace(at + 12 + 4, 4, std::string("\0\0\0\x1a", 4));
  const std::string out = dir.file("damaged_index.mp4");
  std::ofstream(out, std::ios::binary) << bytes;
  return out;
}

// The AVI file with every picture flagged a key frame in its index: seeks land on pictures that
// need the ones before them.
std::string WithEveryPictureKey(const test::TempDir& dir, const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::size_t at = bytes.find("idx1");
  EXPECT_NE(at, std::string::npos);
  for (std::size_t entry = at + 8; at != std::string::npos && entry + 16 <= bytes.size(); entry += 16)
    if (bytes.compare(entry, 4, "00dc") == 0) bytes[entry + 4] |= 0x10;  // AVIIF_KEYFRAME
  const std::string out = dir.file("every_key.avi");
  std::ofstream(out, std::ios::binary) << bytes;
  return out;
}

// Drags of ten moves between random places, each sent as fast as it comes or with a short pause
// (so that some moves stop or are taken over by the next), then single steps both ways: after
// each, the last picture delivered answers the last move and is its exact picture. The first
// drags go to the places given.
void CheckDrags(const std::string& file, const std::vector<std::int64_t>& places = {}) {
  const Pictures all = Linear(file);
  ASSERT_GT(all.size(), 2u);
  TFFDecoder decoder;
  ASSERT_TRUE(decoder.LoadFile(file));
  ASSERT_TRUE(decoder.Decode(-1));
  Sink sink;
  TFrameScrubber scrubber(decoder, sink.Deliver());
  std::mt19937 random(11);
  std::uniform_int_distribution<std::int64_t> place(0, std::prev(all.end())->first);
  std::int64_t from = 0;
  for (int drag = 0; drag < 8; ++drag) {
    const std::int64_t to = drag < static_cast<int>(places.size()) ? places[drag] : place(random);
    std::uint64_t last = 0;
    for (int move = 1; move <= 10; ++move) {
      last = scrubber.Request(TScrubMove::To, from + (to - from) * move / 10);
      if (drag % 2) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    scrubber.WaitIdle();
    const std::vector<TScrubPicture> got = sink.Pictures();
    ASSERT_FALSE(got.empty());
    const auto [pts, hash] = Exact(all, to);
    EXPECT_EQ(got.back().request, last) << "drag " << drag << " to " << to;
    EXPECT_EQ(got.back().info.PTS, pts) << "drag " << drag << " to " << to;
    EXPECT_EQ(HashOf(*got.back().bitmap), hash) << "drag " << drag << " to " << to;
    from = to;
  }
  // Back to the start, two steps on and one back: the second picture.
  scrubber.Request(TScrubMove::To, 0);
  scrubber.WaitIdle();
  for (const TScrubMove step : {TScrubMove::Next, TScrubMove::Next, TScrubMove::Previous}) {
    const std::uint64_t last = scrubber.Request(step, 0);
    scrubber.WaitIdle();
    EXPECT_EQ(sink.Pictures().back().request, last);
  }
  const auto second = std::next(all.begin());
  EXPECT_EQ(sink.Pictures().back().info.PTS, second->first);
  EXPECT_EQ(HashOf(*sink.Pictures().back().bitmap), second->second);
}

class Scrubbing : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override { test::LoadMediaLibraries(); }
};

TEST_P(Scrubbing, TheLastMoveShowsItsExactPicture) { CheckDrags(test::MediaFile(GetParam())); }

INSTANTIATE_TEST_SUITE_P(Files, Scrubbing,
                         ::testing::Values("steps.mp4",      // key frames every 2 s, B-frames
                                           "steps.mkv",
                                           "steps.ts",       // seeks land on any packet
                                           "start_1_4.mkv",  // starts at 1.4 s
                                           "h264_aac.mp4",   // no key frame after the start
                                           "odd_size.mkv",   // 641x481
                                           "mpeg4_mp3.avi"),
                         [](const auto& info) {
                           std::string name = info.param;
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

TEST(ScrubbingBadInput, ADamagedKeyFrameTableStillGivesExactPictures) {
  test::LoadMediaLibraries();
  test::TempDir dir;
  // Between the false key frame and the true one, and after the true one.
  CheckDrags(WithWrongKeyFrames(dir, test::MediaFile("steps.mp4")), {3'500'000, 1'500'000, 2'500'000});
}

TEST(ScrubbingBadInput, AnIndexFlaggingEveryPictureStillGivesExactPictures) {
  test::LoadMediaLibraries();
  test::TempDir dir;
  CheckDrags(WithEveryPictureKey(dir, test::MediaFile("mpeg4_mp3.avi")), {1'700'000, 500'000, 1'100'000});
}

TEST(ScrubbingBadInput, A4KPictureIsExact) {
  test::LoadMediaLibraries();
  test::TempDir dir;
  const std::string file = dir.file("4k.mp4");
  ASSERT_EQ(test::RunFFmpeg({"-f", "lavfi", "-i", "testsrc2=size=3840x2160:rate=25:duration=0.2",
                             "-c:v", "libx264", "-preset", "ultrafast", "-g", "2", "-pix_fmt",
                             "yuv420p", file}),
            0);
  CheckDrags(file);
}

TEST(ScrubbingBadInput, SoundAloneDeliversNothingAndStops) {
  test::LoadMediaLibraries();
  TFFDecoder decoder;
  ASSERT_TRUE(decoder.LoadFile(test::MediaFile("audio.wav")));
  Sink sink;
  {
    TFrameScrubber scrubber(decoder, sink.Deliver());
    for (const TScrubMove move : {TScrubMove::To, TScrubMove::Next, TScrubMove::Previous})
      scrubber.Request(move, 500000);
    scrubber.WaitIdle();
    EXPECT_FALSE(scrubber.Nearest(0));
  }
  EXPECT_TRUE(sink.Pictures().empty());
}

class ScrubbingOrder : public ::testing::Test {
 protected:
  void SetUp() override {
    test::LoadMediaLibraries();
    ASSERT_TRUE(decoder.LoadFile(test::MediaFile("steps.mp4")));  // key frames at 0 and 2 s
    ASSERT_TRUE(decoder.Decode(-1));
    scrubber = std::make_unique<TFrameScrubber>(decoder, sink.Deliver());
  }
  void TearDown() override {
    decoder.Release();
    scrubber.reset();
  }
  test::HeldSeekDecoder decoder;
  Sink sink;
  std::unique_ptr<TFrameScrubber> scrubber;
};

// The first move seeks to the key frame at 2 s; the newer one lies behind it: the first stops
// after the key frame and only the newer one's picture comes.
TEST_F(ScrubbingOrder, ANewerMoveBehindStopsTheOneDecoding) {
  decoder.Hold();
  scrubber->Request(TScrubMove::To, 3'600'000);
  decoder.WaitHeld();
  const std::uint64_t newer = scrubber->Request(TScrubMove::To, 1'200'000);
  decoder.Release();
  scrubber->WaitIdle();
  const std::vector<TScrubPicture> got = sink.Pictures();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].request, newer);
  EXPECT_EQ(got[0].info.PTS, 1'200'000);
  EXPECT_EQ(scrubber->Stopped(), 1);
}

// A newer move further on, with no key frame between: the one decoding aims at it instead.
TEST_F(ScrubbingOrder, ANewerMoveFurtherOnIsTakenOver) {
  decoder.Hold();
  scrubber->Request(TScrubMove::To, 2'400'000);
  decoder.WaitHeld();
  const std::uint64_t newer = scrubber->Request(TScrubMove::To, 3'600'000);
  decoder.Release();
  scrubber->WaitIdle();
  const std::vector<TScrubPicture> got = sink.Pictures();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].request, newer);
  EXPECT_EQ(got[0].info.PTS, 3'600'000);
  EXPECT_EQ(scrubber->TakenOver(), 1);
  EXPECT_EQ(scrubber->Stopped(), 0);
  EXPECT_EQ(got[0].bitmap->Width(), 320);
}

TEST_F(ScrubbingOrder, TheNearestKeptPictureAnswersAtOnce) {
  EXPECT_FALSE(scrubber->Nearest(0));
  for (const std::int64_t target : {1'200'000, 3'600'000}) {
    scrubber->Request(TScrubMove::To, target);
    scrubber->WaitIdle();
  }
  EXPECT_EQ(scrubber->Nearest(3'000'000)->info.PTS, 3'600'000);
  EXPECT_EQ(scrubber->Nearest(100'000)->info.PTS, 1'200'000);
  EXPECT_EQ(scrubber->Nearest(1'200'000)->bitmap.get(), sink.Pictures()[0].bitmap.get());
}

// The decoder's own part: a target that moves while decoding on. Later targets and earlier ones
// that nothing near has been read for are decoded to; an earlier one near what was read stops.
TEST(DecodeToward, FollowsAMovingTargetOnlyWhereItCan) {
  test::LoadMediaLibraries();
  const Pictures all = Linear(test::MediaFile("steps.mp4"));
  struct Case {
    std::int64_t first, then, after;  // the target, and the one from the `after`-th picture on
    bool decoded;
  };
  const Case cases[] = {
      {1'000'000, 1'800'000, 3, true},   // later
      {1'900'000, 1'600'000, 2, true},   // earlier, nothing near it read yet
      {1'900'000, 160'000, 6, false},    // earlier than pictures already passed
      {1'000'000, AV_NOPTS_VALUE, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.first) + " then " + std::to_string(c.then));
    TFFDecoder decoder;
    ASSERT_TRUE(decoder.LoadFile(test::MediaFile("steps.mp4")));
    ASSERT_TRUE(decoder.Decode(-1));
    int asked = 0;
    const bool decoded = decoder.DecodeToward([&] { return ++asked > c.after ? c.then : c.first; });
    ASSERT_EQ(decoded, c.decoded);
    if (!decoded) continue;
    TBitmap bitmap;
    ASSERT_TRUE(decoder.CopyToBitmap(bitmap));
    EXPECT_EQ(decoder.FrameInfo().PTS, Exact(all, c.then).first);
    EXPECT_EQ(HashOf(bitmap), Exact(all, c.then).second);
  }
}

}  // namespace
}  // namespace kino
