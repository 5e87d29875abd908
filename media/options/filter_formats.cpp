/*
 * Works out which formats an output encoder will accept, and writes them as "|"-joined lists for
 * the format and aformat filters. EncoderPixelFormats gives a pixel format list that depends on
 * the codec context's compliance level. ChoosePixelFormat and ChooseSampleFormat keep a requested
 * format when the encoder lists it, and otherwise pick a replacement with a warning. The list
 * builders prefer a format already set on the codec context over the encoder's whole list. They
 * return empty text when neither is known, which callers take as no filter needed.
 */
#include "media/options/filter_formats.h"

#include <vector>

#include "media/options/filter_chain.h"
#include "media/support/entry_tables.h"

namespace kino {
namespace {

const char* PixName(AVPixelFormat format) {
  const char* name = av::av_get_pix_fmt_name(format);
  // Unknown formats and NONE print as "none" in warnings and lists.
  return name ? name : "none";
}

bool IsJpeg(const AVCodec* codec) {
  return codec->id == AV_CODEC_ID_MJPEG || codec->id == AV_CODEC_ID_LJPEG;
}

bool IsLimitedRangeYuv(AVPixelFormat format) {
  return format == AV_PIX_FMT_YUV420P || format == AV_PIX_FMT_YUV422P ||
         format == AV_PIX_FMT_YUV444P;
}

// The formats the encoder takes at the context's compliance. Below normal compliance the JPEG
// encoders also take limited-range YUV; at normal compliance they refuse it when opened, so it
// is left out of their lists.
std::vector<AVPixelFormat> EncoderPixelFormats(const AVCodec* codec, const AVCodecContext* ctx) {
  std::vector<AVPixelFormat> formats;
  if (!codec || !codec->pix_fmts) return formats;
  // Lower compliance values are less strict, so this test covers unofficial and every level below
  // it.
  if (IsJpeg(codec) && ctx && ctx->strict_std_compliance <= FF_COMPLIANCE_UNOFFICIAL) {
    // At these levels a fixed list replaces the codec's own list.
    if (codec->id == AV_CODEC_ID_MJPEG)
      return {AV_PIX_FMT_YUVJ420P, AV_PIX_FMT_YUVJ422P, AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUV422P};
    return {AV_PIX_FMT_YUVJ420P, AV_PIX_FMT_YUVJ422P, AV_PIX_FMT_YUVJ444P, AV_PIX_FMT_YUV420P,
            AV_PIX_FMT_YUV422P,  AV_PIX_FMT_YUV444P,  AV_PIX_FMT_BGRA};
  }
  for (const AVPixelFormat* p = codec->pix_fmts; *p != AV_PIX_FMT_NONE; ++p)
    if (!IsJpeg(codec) || !IsLimitedRangeYuv(*p)) formats.push_back(*p);
  return formats;
}

// 5.1 marks lossless codecs in their descriptors (no audio encoder has the capability bit).
bool IsLossless(const AVCodec* codec) {
  const AVCodecDescriptor* desc = av::avcodec_descriptor_get(codec->id);
  return (codec->capabilities & AV_CODEC_CAP_LOSSLESS) ||
         (desc && (desc->props & AV_CODEC_PROP_LOSSLESS));
}

template <typename T, typename Text>
std::string JoinList(const T* list, T end, Text text) {
  std::string joined;
  // A null list yields an empty string, and the end sentinel is never written. For example, rates
  // {44100, 48000, 0} give "44100|48000".
  for (const T* p = list; p && *p != end; ++p) {
    if (!joined.empty()) joined += '|';
    joined += text(*p);
  }
  return joined;
}

}  // namespace

AVPixelFormat ChoosePixelFormat(const AVCodec* codec, const AVCodecContext* ctx,
                                AVPixelFormat target) {
  const std::vector<AVPixelFormat> formats = EncoderPixelFormats(codec, ctx);
  // An encoder that lists no formats accepts any, so the target is kept.
  if (formats.empty()) return target;
  const AVPixFmtDescriptor* desc = av::av_pix_fmt_desc_get(target);
  // An even component count is taken as having alpha (4 for RGBA, 2 for gray with alpha, against 3
  // or 1 without). This steers av_find_best_pix_fmt_of_2.
  const int hasAlpha = desc ? desc->nb_components % 2 == 0 : 0;
  AVPixelFormat best = AV_PIX_FMT_NONE;
  for (AVPixelFormat format : formats) {
    // best starts as NONE, so the first listed format becomes best. Each later format replaces it
    // only when it loses less against the target. An exact match returns the target at once.
    best = av::av_find_best_pix_fmt_of_2(best, format, target, hasAlpha, nullptr);
    if (format == target) return target;
  }
  // With a NONE target the pick is silent, since nothing was asked for.
  if (target != AV_PIX_FMT_NONE)
    av::av_log(nullptr, AV_LOG_WARNING,
               "Incompatible pixel format \"%s\" for codec \"%s\", auto-selecting format "
               "\"%s\"\n",
               PixName(target), codec->name, PixName(best));
  return best;
}

AVSampleFormat ChooseSampleFormat(const AVCodec* codec, AVSampleFormat current) {
  if (!codec || !codec->sample_fmts) return current;
  for (const AVSampleFormat* p = codec->sample_fmts; *p != AV_SAMPLE_FMT_NONE; ++p)
    if (*p == current) return current;
  const AVSampleFormat first = codec->sample_fmts[0];
  // No warning is logged when the current format has no name, for example AV_SAMPLE_FMT_NONE.
  if (const char* name = av::av_get_sample_fmt_name(current))
    av::av_log(nullptr, AV_LOG_WARNING,
               "Incompatible sample format \"%s\" for codec \"%s\", auto-selecting format "
               "\"%s\"\n",
               name, codec->name, av::av_get_sample_fmt_name(first));
  // For a lossless codec this errors only when the replacement is narrower per sample. For
  // example, s32 (4 bytes) going to s16 (2 bytes) triggers it.
  if (IsLossless(codec) && current != AV_SAMPLE_FMT_NONE &&
      av::av_get_bytes_per_sample(first) < av::av_get_bytes_per_sample(current))
    av::av_log(nullptr, AV_LOG_ERROR, "Conversion will not be lossless.\n");
  return first;
}

std::string PixelFormatList(AVCodecContext* ctx, const AVCodec* codec, const AVDictionary* opts,
                            bool keep, AVFilterGraph* graph) {
  // strict is applied first because EncoderPixelFormats reads strict_std_compliance from this
  // context.
  if (const AVDictionaryEntry* strict = av::av_dict_get(opts, "strict", nullptr, 0))
    av::av_opt_set(ctx, "strict", strict->value, 0);
  if (keep) {
    // With automatic conversion off, the graph inserts no converters, so only the context's own
    // format is asked for. An unset format gives empty text and therefore no format filter.
    av::avfilter_graph_set_auto_convert(graph, AVFILTER_AUTO_CONVERT_NONE);
    return ctx->pix_fmt == AV_PIX_FMT_NONE ? std::string() : PixName(ctx->pix_fmt);
  }
  if (ctx->pix_fmt != AV_PIX_FMT_NONE) return PixName(ChoosePixelFormat(codec, ctx, ctx->pix_fmt));
  std::vector<AVPixelFormat> formats = EncoderPixelFormats(codec, ctx);
  // The sentinel is appended so JoinList can find the end of the vector's data.
  formats.push_back(AV_PIX_FMT_NONE);
  return JoinList(formats.data(), AV_PIX_FMT_NONE, PixName);
}

std::string SampleFormatList(const AVCodecContext* ctx, const AVCodec* codec) {
  if (ctx->sample_fmt != AV_SAMPLE_FMT_NONE) {
    const char* name = av::av_get_sample_fmt_name(ctx->sample_fmt);
    return name ? name : "";
  }
  if (!codec) return std::string();
  return JoinList(codec->sample_fmts, AV_SAMPLE_FMT_NONE, [](AVSampleFormat format) {
    const char* name = av::av_get_sample_fmt_name(format);
    return std::string(name ? name : "");
  });
}

std::string SampleRateList(const AVCodecContext* ctx, const AVCodec* codec) {
  // A rate already set on the context wins, because 0 means unset.
  if (ctx->sample_rate) return std::to_string(ctx->sample_rate);
  if (!codec) return std::string();
  return JoinList(codec->supported_samplerates, 0, [](int rate) { return std::to_string(rate); });
}

std::string ChannelLayoutList(const AVCodecContext* ctx, const AVCodec* codec) {
  if (ctx->ch_layout.nb_channels > 0) return ChannelLayoutText(ctx->ch_layout);
  std::string joined;
  // The codec's layout list ends at an entry with zero channels; a null codec or null list gives
  // empty text.
  for (const AVChannelLayout* p = codec ? codec->ch_layouts : nullptr; p && p->nb_channels; ++p) {
    if (!joined.empty()) joined += '|';
    joined += ChannelLayoutText(*p);
  }
  return joined;
}

}  // namespace kino
