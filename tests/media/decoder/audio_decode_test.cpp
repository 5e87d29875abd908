/*
 * Checks the audio path of TFFDecoder. DecodeAudio decodes one packet into the record returned by
 * WaveInfo. By default the output is 16-bit stereo at 44100 Hz, and a resampler is created and
 * logged once for each input format it meets. ReadAudio hands that buffer out in portions of the
 * caller's size and decodes again only once the buffer is used up. Seek and the SetDesire calls
 * reset the result. Each test opens a file from the test media and compares buffer sizes,
 * timestamps in microseconds and the lines that LogCapture records.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "media/decoder/ff_decoder.h"
#include "media/support/entry_tables.h"
#include "tests/common/test_env.h"
#include "tests/media/decoder/decoder_test_env.h"

namespace kino {
namespace {

class AudioDecode : public ::testing::Test {
 protected:
  void SetUp() override { test::LoadMediaLibraries(); }
};

// The samples of a whole file, as DecodeAudio hands them out.
std::vector<std::int16_t> AllSamples(TFFDecoder& d) {
  // Calls DecodeAudio until it returns false (end of stream or error) and appends each buffer.
  // Size is in bytes, so Size / 2 is the count of int16 samples. A buffer the caller decoded
  // before this call is not included.
  std::vector<std::int16_t> samples;
  while (d.DecodeAudio(-1)) {
    const TWaveInfo w = d.WaveInfo();
    const auto* data = reinterpret_cast<const std::int16_t*>(w.Buffer);
    samples.insert(samples.end(), data, data + w.Size / 2);
  }
  return samples;
}

TEST_F(AudioDecode, FloatStereoAt48kIsResampledTo16BitAt44k) {
  test::LogCapture log;
  TFFDecoder d;
  ASSERT_TRUE(d.LoadFile(test::MediaFile("f32_48k.wav")));
  ASSERT_TRUE(d.DecodeAudio(-1)) << d.LastErrMsg();
  const TWaveInfo w = d.WaveInfo();
  EXPECT_TRUE(w.Ready);
  EXPECT_EQ(w.Channels, 2);
  EXPECT_EQ(w.SampleRate, 44100);
  EXPECT_EQ(w.SampleFormat, AV_SAMPLE_FMT_S16);
  EXPECT_EQ(w.BytesPerSample, 2);
  // 176400 = 44100 Hz × 2 channels × 2 bytes.
  EXPECT_EQ(w.BytesPerSecond, 176400);
  EXPECT_EQ(w.PTS, 0);
  EXPECT_EQ(w.StreamIndex, 0);
  // Whole stereo frames only: each frame is 4 bytes.
  EXPECT_EQ(w.Size % 4, 0);
  // Duration is in microseconds. For example, a 4096-byte buffer gives 4096 × 1000000 / 176400 ≈
  // 23220.
  EXPECT_EQ(w.Duration, std::llround(w.Size * 1000000.0 / 176400));
  std::vector<std::int16_t> samples = AllSamples(d);
  // One second of sound, less what the resampler still holds at the end.
  EXPECT_NEAR(static_cast<double>(samples.size() + w.Size / 2), 88200, 200);
  // A 440 Hz tone: both channels equal and far from silent.
  std::int16_t peak = 0;
  for (size_t i = 0; i + 1 < samples.size(); i += 2) {
    // Samples interleave left and right, so each pair must match.
    ASSERT_EQ(samples[i], samples[i + 1]);
    peak = std::max<std::int16_t>(peak, samples[i]);
  }
  EXPECT_GT(peak, 1000);
  // One resampler serves the whole file, and the format never changes, so no "frame changed" line
  // is logged.
  EXPECT_EQ(log.Count(llInfo, "need resample 48000 Hz flt 2 channels to 44100 Hz s16 2 channels"), 1);
  EXPECT_EQ(log.CountContaining("frame changed"), 0);
}

TEST_F(AudioDecode, MatchingStreamNeedsNoResampler) {
  test::LogCapture log;
  TFFDecoder d;
  ASSERT_TRUE(d.LoadFile(test::MediaFile("audio.wav")));
  ASSERT_TRUE(d.DecodeAudio(-1));
  // 4096 bytes = 1024 stereo frames of 2 × 2 bytes.
  EXPECT_EQ(d.WaveInfo().Size, 4096);
  EXPECT_EQ(d.WaveInfo().Duration, 23220);  // 1024 samples at 44100 Hz
  EXPECT_EQ(log.CountContaining("need resample"), 0);
  const std::vector<std::int16_t> rest = AllSamples(d);
  // The first buffer's 2048 samples plus the rest make two seconds of stereo: 2 × 88200.
  EXPECT_EQ(rest.size() + 2048, 2u * 88200);
  EXPECT_EQ(d.LastErrMsg(), "TFFDecoder.DecodeAudio(): stream eof reached.");
}

TEST_F(AudioDecode, ReadAudioHandsOutPortions) {
  TFFDecoder d;
  ASSERT_TRUE(d.LoadFile(test::MediaFile("audio.wav")));
  char buffer[1000];
  // With a null buffer the first packet is decoded, but its read position stays at byte 0.
  EXPECT_EQ(d.ReadAudio(nullptr, 1000, -1), 1000) << "decodes, but consumes nothing";
  const TWaveInfo first = d.WaveInfo();
  ASSERT_EQ(first.Size, 4096);
  std::vector<char> handedOut;
  // 4096 bytes in 1000-byte reads: four full reads and then 96. The short read is not topped up
  // from the next packet.
  for (int expected : {1000, 1000, 1000, 1000, 96}) {
    ASSERT_EQ(d.ReadAudio(buffer, 1000, -1), expected);
    handedOut.insert(handedOut.end(), buffer, buffer + expected);
    EXPECT_EQ(d.WaveInfo().PTS, first.PTS) << "no new decode yet";
  }
  // The portions put together equal the first buffer byte for byte.
  EXPECT_EQ(std::memcmp(handedOut.data(), first.Buffer, 4096), 0);
  // The used-up buffer makes this read decode packet two, which starts 1024 samples (23220 µs)
  // later.
  EXPECT_EQ(d.ReadAudio(buffer, 1000, -1), 1000);
  EXPECT_EQ(d.WaveInfo().PTS, 23220) << "the next packet";
  // A seek resets the result: nothing of it is handed out afterwards.
  ASSERT_TRUE(d.Seek(0, 0));
  EXPECT_EQ(d.ReadAudio(buffer, 1000, -1), 1000);
  EXPECT_EQ(d.WaveInfo().PTS, 0);
}

TEST_F(AudioDecode, MonoOnRequest) {
  TFFDecoder d;
  ASSERT_TRUE(d.LoadFile(test::MediaFile("audio.wav")));
  ASSERT_TRUE(d.DecodeAudio(-1));
  // Copies all 2048 samples of the stereo buffer before SetDesireAudioChannels resets the result.
  const std::vector<std::int16_t> stereo(reinterpret_cast<const std::int16_t*>(d.WaveInfo().Buffer),
                                         reinterpret_cast<const std::int16_t*>(d.WaveInfo().Buffer) + 2048);
  d.SetDesireAudioChannels(1);
  EXPECT_EQ(d.WaveInfo().Channels, 1);
  EXPECT_FALSE(d.WaveInfo().Ready) << "the result was reset";
  // 88200 = 44100 Hz × 1 channel × 2 bytes.
  EXPECT_EQ(d.WaveInfo().BytesPerSecond, 88200);
  // Seeks back so the same first packet is decoded again, now as mono.
  ASSERT_TRUE(d.Seek(0, 0));
  ASSERT_TRUE(d.DecodeAudio(-1));
  const TWaveInfo mono = d.WaveInfo();
  EXPECT_EQ(mono.Channels, 1);
  // About 1024 mono samples. The tolerance allows for resampler latency.
  EXPECT_NEAR(mono.Size, 2048, 64);
  const auto* samples = reinterpret_cast<const std::int16_t*>(mono.Buffer);
  // Both source channels are equal, so each mono sample matches the left stereo sample within 2.
  for (int i = 100; i < 200; ++i) EXPECT_NEAR(samples[i], stereo[2 * i], 2) << i;  // equal channels
}

TEST_F(AudioDecode, SampleRateOnRequest) {
  test::LogCapture log;
  TFFDecoder d;
  // The rate is set before LoadFile and applies from the first decode.
  d.SetDesireAudioSampleRate(22050);
  ASSERT_TRUE(d.LoadFile(test::MediaFile("audio.wav")));
  const std::vector<std::int16_t> samples = AllSamples(d);
  // Two seconds at 22050 Hz stereo: 2 × 22050 × 2 = 88200 samples.
  EXPECT_NEAR(static_cast<double>(samples.size()), 2 * 44100, 300);
  EXPECT_EQ(log.Count(llInfo, "need resample 44100 Hz s16 2 channels to 22050 Hz s16 2 channels"), 1);
}

TEST_F(AudioDecode, SampleRateChangeInTheStream) {
  test::LogCapture log;
  TFFDecoder d;
  ASSERT_TRUE(d.LoadFile(test::MediaFile("rate_change.aac")));
  const std::vector<std::int16_t> samples = AllSamples(d);
  EXPECT_NEAR(static_cast<double>(samples.size()), 2 * 2 * 44100, 8000);  // with the coder delays
  // The stream starts as mono at 44100 Hz and later switches to 48000 Hz. Each format gets its own
  // resampler, and the switch is logged once as a frame change.
  EXPECT_EQ(log.Count(llInfo, "need resample 44100 Hz fltp 1 channels to 44100 Hz s16 2 channels"), 1);
  EXPECT_EQ(log.Count(llInfo, "Audio stream #0 frame changed from 44100 Hz fltp 1 channels to 48000 Hz "
                              "fltp 1 channels"),
            1);
  EXPECT_EQ(log.Count(llInfo, "need resample 48000 Hz fltp 1 channels to 44100 Hz s16 2 channels"), 1);
}

TEST_F(AudioDecode, SelectionAndFailures) {
  test::LogCapture log;
  TFFDecoder d;
  ASSERT_TRUE(d.LoadFile(test::MediaFile("multi.mkv")));
  // Stream 3 is the 6-channel audio, downmixed to stereo.
  ASSERT_TRUE(d.DecodeAudio(3));
  EXPECT_EQ(d.WaveInfo().StreamIndex, 3);
  EXPECT_EQ(log.Count(llInfo, "need resample 48000 Hz fltp 6 channels to 44100 Hz s16 2 channels"), 1);
  ASSERT_TRUE(d.DecodeAudio(-1)) << "the selected stream";
  EXPECT_EQ(d.WaveInfo().StreamIndex, 3);
  // A failed selection returns false with a message that names the index.
  EXPECT_FALSE(d.DecodeAudio(0));
  EXPECT_EQ(d.LastErrMsg(), "stream #0 is not audio stream.");
  EXPECT_FALSE(d.DecodeAudio(5));
  EXPECT_EQ(d.LastErrMsg(), "stream index #5 is invalid.");
  // ReadAudio reports the failure for stream 0 as -1.
  EXPECT_EQ(d.ReadAudio(nullptr, 10, 0), -1);

  TFFDecoder video;
  ASSERT_TRUE(video.LoadFile(test::MediaFile("one_frame.ts")));
  EXPECT_FALSE(video.DecodeAudio(-1));
  EXPECT_EQ(video.LastErrMsg(), "no audio stream.");
  // The missing stream is logged at error level exactly once.
  EXPECT_EQ(log.Count(llError, "no audio stream."), 1);
}

TEST_F(AudioDecode, TypedDecode) {
  TFFDecoder d;
  ASSERT_TRUE(d.LoadFile(test::MediaFile("h264_aac.mp4")));
  int video = 0, audio = 0;
  for (;;) {
    // Each call returns the kind of frame it produced, until drError at end of stream.
    const TDecodeResult result = d.Decode(dtBoth);
    if (result == drError) break;
    (result == drVideo ? video : audio)++;
  }
  EXPECT_EQ(video, 50);
  EXPECT_GT(audio, 80);
  EXPECT_EQ(d.LastErrMsg(), "TFFDecoder.Decode() for video and/or audio: stream eof reached.");
  ASSERT_TRUE(d.Seek(0, 0));
  EXPECT_EQ(d.Decode(dtVideo), drVideo);
  EXPECT_EQ(d.FrameInfo().PTS, 0);
  EXPECT_EQ(d.Decode(dtAudio), drAudio);

  TFFDecoder wav;
  ASSERT_TRUE(wav.LoadFile(test::MediaFile("audio.wav")));
  EXPECT_EQ(wav.Decode(dtVideo), drError);
  // An audio-only file has no video, so dtVideo fails, while dtBoth returns audio.
  EXPECT_EQ(wav.Decode(dtBoth), drAudio) << "a missing kind counts as not selected";
}

}  // namespace
}  // namespace kino
