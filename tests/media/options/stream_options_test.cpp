/*
 * Checks how one dictionary of codec options is split for each stream of a real two-stream file:
 * filter_codec_options keeps the entries whose name and stream specifier fit the stream's type and
 * the codec's decoding or encoding options, match_stream_specifier tells match from no match from
 * error, and stream_info_options builds one such dictionary per stream for
 * avformat_find_stream_info. The fixture opens the file once per test and fills the shared
 * dictionary that each test filters.
 */
#include <gtest/gtest.h>

#include "media/options/option_parser.h"
#include "tests/media/options/log_capture.h"

namespace kino {
namespace {

using Entries = std::map<std::string, std::string>;

// The empty key with AV_DICT_IGNORE_SUFFIX matches every entry, so the loop copies the whole
// dictionary.
Entries ToMap(const AVDictionary* dict) {
  Entries entries;
  const AVDictionaryEntry* t = nullptr;
  while ((t = av::av_dict_get(dict, "", t, AV_DICT_IGNORE_SUFFIX))) entries[t->key] = t->value;
  return entries;
}

// SetUp asserts the layout the tests rely on, video at stream 0 and audio at 1, and fills opts
// with letter-prefixed, specifier-suffixed and unknown keys.
class StreamOptionsTest : public test::LogCapture {
 protected:
  void SetUp() override {
    test::LogCapture::SetUp();
    AVFormatContext* ctx = nullptr;
    ASSERT_EQ(av::avformat_open_input(&ctx, test::MediaFile("h264_aac.mp4").c_str(), nullptr,
                                      nullptr),
              0);
    // From here input owns the opened context.
    input.reset(ctx);
    ASSERT_EQ(input->nb_streams, 2u);
    ASSERT_EQ(input->streams[0]->codecpar->codec_type, AVMEDIA_TYPE_VIDEO);
    ASSERT_EQ(input->streams[1]->codecpar->codec_type, AVMEDIA_TYPE_AUDIO);
    for (auto [key, value] : {std::pair{"astrict", "experimental"}, {"vstrict", "unofficial"},
                              {"threads:a", "2"}, {"b:v", "1M"}, {"bogus", "1"},
                              {"flags:v", "+gray"}, {"acutoff", "18000"}})
      av::av_dict_set(opts.address(), key, value, 0);
  }
  AVStream* Stream(AVFormatContext* s, int i) { return s->streams[i]; }

  InputFormatPtr input;
  AVDict opts;
};

TEST_F(StreamOptionsTest, DecodingTakesOnlyDecodingOptionsOfTheStreamType) {
  AVDict video = filter_codec_options(opts.get(), AV_CODEC_ID_H264, input.get(),
                                      Stream(input.get(), 0), nullptr);
  AVDict audio = filter_codec_options(opts.get(), AV_CODEC_ID_AAC, input.get(),
                                      Stream(input.get(), 1), nullptr);
  // "b" and "cutoff" are no decoding options.
  EXPECT_EQ(ToMap(video.get()), (Entries{{"strict", "unofficial"}, {"flags", "+gray"}}));
  EXPECT_EQ(ToMap(audio.get()), (Entries{{"strict", "experimental"}, {"threads", "2"}}));
}

TEST_F(StreamOptionsTest, EncodingTakesEncoderOptionsAndPrivateOnes) {
  AVFormatContext* raw = nullptr;
  ASSERT_GE(av::avformat_alloc_output_context2(&raw, nullptr, "matroska", nullptr), 0);
  std::unique_ptr<AVFormatContext, void (*)(AVFormatContext*)> out(
      raw, [](AVFormatContext* p) { av::avformat_free_context(p); });
  AVStream* v = av::avformat_new_stream(out.get(), nullptr);
  AVStream* a = av::avformat_new_stream(out.get(), nullptr);
  v->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
  a->codecpar->codec_type = AVMEDIA_TYPE_AUDIO;
  av::av_dict_set(opts.address(), "preset", "ultrafast", 0);  // private option of libx264
  const AVCodec* x264 = av::avcodec_find_encoder_by_name("libx264");
  ASSERT_NE(x264, nullptr);
  // Given an encoder, its private options such as preset are kept as well.
  AVDict video = filter_codec_options(opts.get(), AV_CODEC_ID_H264, out.get(), v, x264);
  AVDict audio = filter_codec_options(opts.get(), AV_CODEC_ID_AAC, out.get(), a, nullptr);
  EXPECT_EQ(ToMap(video.get()), (Entries{{"strict", "unofficial"},
                                         {"b", "1M"},
                                         {"flags", "+gray"},
                                         {"preset", "ultrafast"}}));
  EXPECT_EQ(ToMap(audio.get()),
            (Entries{{"strict", "experimental"}, {"threads", "2"}, {"cutoff", "18000"}}));
}

TEST_F(StreamOptionsTest, ABadSpecifierGivesNone) {
  av::av_dict_set(opts.address(), "threads:x:y", "2", 0);
  // Negative means the specifier is malformed, 0 no match, positive a match.
  EXPECT_LT(match_stream_specifier(input.get(), Stream(input.get(), 0), "x:y"), 0);
  EXPECT_EQ(match_stream_specifier(input.get(), Stream(input.get(), 0), "a"), 0);
  EXPECT_GT(match_stream_specifier(input.get(), Stream(input.get(), 0), "v:0"), 0);
  AVDict none = filter_codec_options(opts.get(), AV_CODEC_ID_H264, input.get(),
                                     Stream(input.get(), 0), nullptr);
  // A malformed specifier anywhere makes filtering give no dictionary at all.
  EXPECT_FALSE(none);
}

TEST_F(StreamOptionsTest, OneDictionaryPerStream) {
  // One dictionary per stream in stream order; data() is the array avformat_find_stream_info
  // takes.
  TStreamInfoOptions all = stream_info_options(input.get(), opts.get());
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(ToMap(all[1]).at("strict"), "experimental");
  EXPECT_EQ(av::avformat_find_stream_info(input.get(), all.data()), 0);

  AVFormatContext* empty = av::avformat_alloc_context();
  TStreamInfoOptions none = stream_info_options(empty, opts.get());
  // A context with no streams gives an empty vector whose data() is null.
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(none.data(), nullptr);
  av::avformat_free_context(empty);
}

}  // namespace
}  // namespace kino
