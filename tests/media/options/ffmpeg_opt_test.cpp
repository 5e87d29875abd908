/*
 * Checks a task object through the TaskTest fixture: fatal errors that throw FFmpegException and
 * keep the last message, leftover-option checks, per-stream option lookup, the read and write
 * interrupt callbacks, and -map and -map_channel parsing against two opened inputs. Parse fills
 * the current file option set, which is read back through Set(), and the text RaisedBy returns is
 * compared with the expected error.
 */
#include <gtest/gtest.h>

#include "tests/media/options/task_fixture.h"

namespace kino {
namespace {

using Strings = std::vector<std::string>;

class TaskObjectTest : public test::TaskTest {};

// FatalErrorFmt formats like printf, logs at llFatal, keeps the text as LastErrMsg and throws it;
// ADD_FAILURE fails the test if nothing was thrown.
TEST_F(TaskObjectTest, FatalErrorsRaiseAndReport) {
  try {
    task->FatalErrorFmt("Unknown %s \"%s\"", "encoder", "x");
    ADD_FAILURE();
  } catch (const FFmpegException& e) {
    EXPECT_STREQ(e.what(), "Unknown encoder \"x\"");
  }
  EXPECT_EQ(task->LastErrMsg(), "Unknown encoder \"x\"");
  EXPECT_TRUE(Logged(llFatal, "Unknown encoder \"x\""));
  EXPECT_THROW(task->AbortCodecExperimental(), FFmpegException);
  EXPECT_EQ(task->LastErrMsg(), "abort codec experimental");
}

TEST_F(TaskObjectTest, UnconsumedOptions) {
  AVDict dict;
  task->SetLastErrMsg("");
  // An empty dictionary changes nothing; with two leftover keys and halting off, only bogus, the
  // first key set, is named, and halting on turns the same check into an exception.
  task->CheckConsumedOptions(dict.get());
  EXPECT_EQ(task->LastErrMsg(), "");
  av::av_dict_set(dict.address(), "bogus", "1", 0);
  av::av_dict_set(dict.address(), "other", "1", 0);
  task->SetHaltOnInvalidOption(false);
  task->CheckConsumedOptions(dict.get());
  EXPECT_EQ(task->LastErrMsg(), "Option bogus not found.");
  task->SetHaltOnInvalidOption(true);
  EXPECT_THROW(task->CheckConsumedOptions(dict.get()), FFmpegException);
}

TEST_F(TaskObjectTest, ABadSpecifierInTheLookupIsFatal) {
  task->OpenInput(test::MediaFile("h264_aac.mp4"));
  AVFormatContext* in = task->InputContext(0);
  ASSERT_EQ(Parse("-c:v:x copy"), 0);
  std::string codec;
  try {
    // The malformed specifier v:x makes the lookup throw with the check_stream_specifier prefix
    // instead of skipping the stream.
    task->MatchPerStreamOption(Set().codec_names, in, in->streams[0], codec);
    ADD_FAILURE();
  } catch (const FFmpegException& e) {
    EXPECT_EQ(std::string(e.what()).rfind("check_stream_specifier: ", 0), 0u);
  }
}

TEST_F(TaskObjectTest, InterruptCallbacks) {
  AVIOInterruptCB& read = task->FReadCallback;
  AVIOInterruptCB& write = task->FWriteCallback;
  EXPECT_EQ(read.opaque, task.get());
  EXPECT_EQ(read.callback(read.opaque), 0);  // nothing recorded yet
  task->FLastRead = av::av_gettime();
  EXPECT_EQ(read.callback(read.opaque), 0);
  // A last read 31 seconds old trips the timeout and is logged as a timeout.
  task->FLastRead = av::av_gettime() - 31000000;
  EXPECT_EQ(read.callback(read.opaque), 1);
  EXPECT_TRUE(Logged(llInfo, "connecting/reading timeout"));
  // A timeout of 0 switches the age check off, so the stale stamp no longer interrupts.
  task->SetReadTimeout(0);
  EXPECT_EQ(read.callback(read.opaque), 0);
  task->FLastRead = 0;
  task->SetReadTimeout(1);
  EXPECT_EQ(read.callback(read.opaque), 1);
  EXPECT_TRUE(Logged(llInfo, "connecting/reading canceled"));
  task->FLastRead = INT64_MAX;
  // A stamp in the far future keeps the clock out of it, so this interrupt comes from the broken
  // flag.
  task->SetBroken(true);
  EXPECT_EQ(read.callback(read.opaque), 1);
  EXPECT_TRUE(Logged(llInfo, "reading/writing broken"));
  // Writing ignores the stop request and has its own clock.
  EXPECT_EQ(write.callback(write.opaque), 0);
  task->FLastWrite = 0;
  EXPECT_EQ(write.callback(write.opaque), 1);
  EXPECT_TRUE(Logged(llInfo, "connecting/writing canceled"));
}

class StreamMapTest : public test::TaskTest {
 protected:
  void SetUp() override {
    test::TaskTest::SetUp();
    task->OpenInput(test::MediaFile("h264_aac.mp4"));  // 0:0 video, 0:1 audio
    task->OpenInput(test::MediaFile("multi.mkv"));     // 2 video, 2 audio, 1 subtitle
  }
  // Renders each map as file:stream,syncfile:syncstream, or as the link label in brackets, with "
  // off" added for a disabled map.
  Strings Maps() {
    Strings out;
    for (const TStreamMap& m : Set().stream_maps)
      out.push_back(m.linklabel.empty()
                        ? FormatMap(m)
                        : "[" + m.linklabel + "]" + (m.disabled ? " off" : ""));
    return out;
  }
  static std::string FormatMap(const TStreamMap& m) {
    return std::to_string(m.file_index) + ":" + std::to_string(m.stream_index) + "," +
           std::to_string(m.sync_file_index) + ":" + std::to_string(m.sync_stream_index) +
           (m.disabled ? " off" : "");
  }
};

TEST_F(StreamMapTest, Maps) {
  ASSERT_EQ(Parse("-map 0 -map -0:a -map 1:a:1 -map [out]"), 0);
  // The negative map marks 0:1 disabled rather than dropping it, 1:a:1 resolves to absolute stream
  // 3 of multi.mkv, and a bracketed name is kept as a link label.
  EXPECT_EQ(Maps(), (Strings{"0:0,0:0", "0:1,0:1 off", "1:3,1:3", "[out]"}));
  ASSERT_EQ(Parse("-map 1:v,0:a"), 0);
  // Each parse starts a new set: 1:v matches both video streams of file 1, and each is synced to
  // 0:1.
  EXPECT_EQ(Maps(), (Strings{"1:0,0:1", "1:1,0:1"}));
  ASSERT_EQ(Parse("-map 0x1:s"), 0);  // the file index is read like a C integer
  EXPECT_EQ(Maps(), Strings{"1:4,1:4"});
}

TEST_F(StreamMapTest, BadMapsAreFatal) {
  const std::pair<const char*, const char*> cases[] = {
      {"-0:a", "Stream map \"-0:a\" matches no streams."},
      {"0:s", "Stream map \"0:s\" matches no streams."},
      {"2", "Invalid input file index: 2."},
      {"-3:v", "Invalid input file index: 3."},
      {"0:v,5", "Invalid sync file index: 5."},
      {"0:v,1:d", "Sync stream specification in map 0:v,1:d does not match any streams."},
      {"[]", "Invalid output link label: []."},
  };
  for (const auto& [arg, text] : cases) {
    // Each bad map both throws and leaves its text as LastErrMsg.
    EXPECT_EQ(RaisedBy(std::string("-map ") + arg), text) << arg;
    EXPECT_EQ(task->LastErrMsg(), text);
  }
}

TEST_F(StreamMapTest, ChannelMaps) {
  ASSERT_EQ(Parse("-map_channel 0.1.1 -map_channel -1 -map_channel 1.2.0:0.1 "
                  "-map_channel -1:0.2"),
            0);
  const auto& maps = Set().audio_channel_maps;
  ASSERT_EQ(maps.size(), 4u);
  auto text = [](const TAudioChannelMap& m) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%d.%d.%d:%d.%d", m.file_idx, m.stream_idx,
                  m.channel_idx, m.ofile_idx, m.ostream_idx);
    return std::string(buffer);
  };
  // Without a sync part the output indices stay -1, and -1 alone sets all three input indices to
  // -1.
  EXPECT_EQ(text(maps[0]), "0.1.1:-1.-1");
  EXPECT_EQ(text(maps[1]), "-1.-1.-1:-1.-1");
  EXPECT_EQ(text(maps[2]), "1.2.0:0.1");
  EXPECT_EQ(text(maps[3]), "-1.-1.-1:0.2");

  const std::pair<const char*, const char*> cases[] = {
      {"x", "Syntax error, mapchan usage: [file.stream.channel|-1][:syncfile:syncstream]"},
      {"0.1", "Syntax error, mapchan usage: [file.stream.channel|-1][:syncfile:syncstream]"},
      {"2.0.0", "mapchan: invalid input file index: 2"},
      {"0.2.0", "mapchan: invalid input file stream index #0.2"},
      {"0.0.0", "mapchan: stream #0.0 is not an audio stream."},
      {"0.1.2", "mapchan: invalid audio channel #0.1.2"},
      {"1.3.6", "mapchan: invalid audio channel #1.3.6"},
  };
  for (const auto& [arg, message] : cases)
    EXPECT_EQ(RaisedBy(std::string("-map_channel ") + arg), message) << arg;
  // Channel 5 of 1.3 is accepted where 6 was refused, so the valid indices stop at 5.
  EXPECT_EQ(Parse("-map_channel 1.3.5"), 0);
}

}  // namespace
}  // namespace kino
