// The open-codec registers: each codec opened is closed once, through whichever path comes
// first.
#include "media/transcoder/codec_register.h"

#include "media/options/engine_records.h"
#include "tests/media/transcoder/transcoder_test_env.h"

namespace kino::test {
namespace {

class CodecRegisterTest : public LogCapture {
 protected:
  std::unique_ptr<TOutputStream> OpenedEncoder() {
    auto ost = std::make_unique<TOutputStream>();
    const AVCodec* codec = av::avcodec_find_encoder(AV_CODEC_ID_PCM_S16LE);
    AVCodecContext* ctx = av::avcodec_alloc_context3(codec);
    ctx->sample_fmt = AV_SAMPLE_FMT_S16;
    ctx->sample_rate = 8000;
    av::av_channel_layout_default(&ctx->ch_layout, 1);
    ost->enc_ctx = ShareCodecContext(ctx);
    EXPECT_EQ(av::avcodec_open2(ctx, codec, nullptr), 0);
    ctx->stats_in = av::av_strdup("statistics");
    return ost;
  }
  std::unique_ptr<TInputStream> OpenedDecoder() {
    auto ist = std::make_unique<TInputStream>();
    const AVCodec* codec = av::avcodec_find_decoder(AV_CODEC_ID_PCM_S16LE);
    ist->dec_ctx.reset(av::avcodec_alloc_context3(codec));
    ist->dec_ctx->sample_rate = 8000;
    av::av_channel_layout_default(&ist->dec_ctx->ch_layout, 1);
    EXPECT_EQ(av::avcodec_open2(ist->dec_ctx.get(), codec, nullptr), 0);
    return ist;
  }
};

TEST_F(CodecRegisterTest, CloseAllClosesEveryEncoderOnceAndEmpties) {
  TEncoderRegister encoders;
  auto a = OpenedEncoder();
  auto b = OpenedEncoder();
  encoders.Register(a.get());
  encoders.Register(b.get());
  encoders.Register(a.get());  // registering twice keeps one node
  EXPECT_EQ(encoders.Count(), 2);
  encoders.CloseAll();
  EXPECT_EQ(encoders.Count(), 0);
  for (TOutputStream* ost : {a.get(), b.get()}) {
    EXPECT_FALSE(av::avcodec_is_open(ost->enc_ctx.get()));
    EXPECT_EQ(ost->enc_ctx->stats_in, nullptr);
    EXPECT_EQ(ost->is_avcodec_closed, 1);
  }
  encoders.CloseAll();  // nothing left to close
  EXPECT_EQ(encoders.Count(), 0);
}

TEST_F(CodecRegisterTest, ClosingOneStreamLeavesTheOthers) {
  TEncoderRegister encoders;
  TDecoderRegister decoders;
  auto a = OpenedEncoder();
  auto b = OpenedEncoder();
  auto d = OpenedDecoder();
  encoders.Register(a.get());
  encoders.Register(b.get());
  decoders.Register(d.get());
  encoders.Close(a.get());
  encoders.Close(a.get());  // no longer registered: untouched
  EXPECT_FALSE(encoders.Contains(a.get()));
  EXPECT_TRUE(encoders.Contains(b.get()));
  EXPECT_TRUE(av::avcodec_is_open(b->enc_ctx.get()));
  decoders.Unregister(d.get());
  decoders.CloseAll();
  EXPECT_TRUE(av::avcodec_is_open(d->dec_ctx.get()));  // unregistered: not the register's
  decoders.Register(d.get());
  decoders.CloseAll();
  EXPECT_FALSE(av::avcodec_is_open(d->dec_ctx.get()));
  encoders.CloseAll();
}

}  // namespace
}  // namespace kino::test
