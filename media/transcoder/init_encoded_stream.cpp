// Initialisation of output streams that encode: the encoder, the simple filtergraph and the
// encoder settings taken from the filtergraph's output.
#include <cstring>

#include "media/options/format_text.h"
#include "media/support/entry_tables.h"
#include "media/support/logger.h"
#include "media/transcoder/custom_ffmpeg.h"

namespace kino {

// Finds the encoder by codec id when none was chosen and builds a simple filtergraph for audio or
// video that has none. It then sets encoder parameters from that graph's sink; a joinCopy stream
// gets only its frame rate and forced key frames.
int TCustomFFmpeg::InitEncodedStream(TOutputStream* ost, TInputStream* ist, bool joinCopy) {
  const AVMediaType type = ost->st->codecpar->codec_type;
  if (!ost->enc) ost->enc = av::avcodec_find_encoder(ost->st->codecpar->codec_id);
  if (!ost->enc)
    return InitFail(AVERROR(EINVAL),
                    FormatText("Encoder (codec %s) not found for output stream #%d:%d",
                               av::avcodec_get_name(ost->st->codecpar->codec_id),
                               ost->file_index, ost->index));
  // Counts one more output that needs this input's decoded frames.
  if (ist) ++ist->decoding_needed;
  ost->encoding_needed = 1;
  // The graph is configured here first because the parameter setup below reads size, format, rate
  // and layout from its sink.
  if ((type == AVMEDIA_TYPE_VIDEO || type == AVMEDIA_TYPE_AUDIO) && !ost->filter) {
    if (!ist) FatalError("Error opening filters!");
    TFilterGraph* fg = InitSimpleFiltergraph(ist, ost);
    if (ConfigureFiltergraph(fg) < 0) FatalError("Error opening filters!");
  }
  if (joinCopy) {
    // The encoder is the first input's; only the stream's own bookkeeping is set up.
    for (const auto& o : Foutput_streams) {
      if (o->enc_ctx != ost->enc_ctx) continue;
      if (ost->frame_rate.num == 0) ost->frame_rate = o->frame_rate;
      break;
    }
    // Forced key frame times are converted with the shared encoder context's time base.
    return type == AVMEDIA_TYPE_VIDEO ? InitForcedKeyFrames(ost) : 0;
  }
  AVCodecContext* enc = ost->enc_ctx.get();
  int ret = 0;
  switch (type) {
    case AVMEDIA_TYPE_VIDEO:
      InitVideoEncoderParams(ost, ist);
      ret = InitForcedKeyFrames(ost);
      break;
    case AVMEDIA_TYPE_AUDIO: InitAudioEncoderParams(ost); break;
    case AVMEDIA_TYPE_SUBTITLE:
      // Subtitle times stay in microseconds; the size comes from the decoder only when no width
      // was set.
      enc->time_base = AV_TIME_BASE_Q;
      if (!enc->width && ist) {
        enc->width = ist->dec_ctx->width;
        enc->height = ist->dec_ctx->height;
      }
      break;
    default: break;
  }
  if (ret < 0) return ret;
  // Either pass flag hands the stream on to InitPassLog, whose result is returned.
  if (enc->flags & (AV_CODEC_FLAG_PASS1 | AV_CODEC_FLAG_PASS2)) return InitPassLog(ost);
  return 0;
}

void TCustomFFmpeg::InitVideoEncoderParams(TOutputStream* ost, TInputStream* ist) {
  AVCodecContext* enc = ost->enc_ctx.get();
  AVFilterContext* sink = ost->filter->filter;
  // -r of the output, else the graph's rate, the input's forced rate, its real rate, 25.
  if (!ost->frame_rate.num) ost->frame_rate = av::av_buffersink_get_frame_rate(sink);
  if (ist && !ost->frame_rate.num) ost->frame_rate = ist->framerate;
  if (ist && !ost->frame_rate.num) ost->frame_rate = ist->st->r_frame_rate;
  if (!ost->frame_rate.num || !ost->frame_rate.den) ost->frame_rate = AVRational{25, 1};
  // Unless the rate is forced, it snaps to the encoder's nearest supported rate: with a list of 25
  // and 30, a requested 24 becomes 25.
  if (ost->enc->supported_framerates && !ost->force_fps)
    ost->frame_rate = ost->enc->supported_framerates[av::av_find_nearest_q_idx(
        ost->frame_rate, ost->enc->supported_framerates)];

  // One tick is one frame: 30000/1001 fps gives the time base 1001/30000.
  enc->time_base = av_inv_q(ost->frame_rate);
  if (!(enc->time_base.num && enc->time_base.den))
    enc->time_base = av::av_buffersink_get_time_base(sink);
  enc->framerate = ost->frame_rate;
  const AVFormatContext* oc = OutputFileOf(ost)->ctx.get();
  const int vsync = RequestedSyncMethod(ost);
  // Warns when a tick is under 1 ms and the output would be at a constant rate: vsync 1 and 254
  // are cfr and vscfr, and -1 counts when the muxer lacks variable frame rate support.
  if (av_q2d(enc->time_base) < 0.001 && vsync != 0 &&
      (vsync == 1 || vsync == 254 ||
       (vsync == -1 && !(oc->oformat->flags & AVFMT_VARIABLE_FPS))))
    av::av_log(const_cast<AVFormatContext*>(oc), AV_LOG_WARNING,
               "Frame rate very high for a muxer not efficiently supporting it.\n"
               "Please consider specifying a lower framerate, a different muxer or -vsync 2\n");

  // Read before the sink's format overwrites it, so the warning fires only when the format was
  // left to the graph.
  const bool formatRequested = enc->pix_fmt != AV_PIX_FMT_NONE;
  enc->width = av::av_buffersink_get_w(sink);
  enc->height = av::av_buffersink_get_h(sink);
  enc->pix_fmt = static_cast<AVPixelFormat>(av::av_buffersink_get_format(sink));
  // frame_aspect_ratio is a display ratio, turned into a sample ratio by height over width: 16:9
  // at 720x576 gives 64/45.
  enc->sample_aspect_ratio =
      ost->frame_aspect_ratio.num
          ? av::av_mul_q(ost->frame_aspect_ratio, AVRational{enc->height, enc->width})
          : av::av_buffersink_get_sample_aspect_ratio(sink);
  ost->st->sample_aspect_ratio = enc->sample_aspect_ratio;
  if (!formatRequested) WarnPixelFormatChoice(ost);
  // The configured bits per raw sample applies only when the filters changed size or pixel format
  // from the decoder's.
  if (ist && (enc->width != ist->dec_ctx->width || enc->height != ist->dec_ctx->height ||
              enc->pix_fmt != ist->dec_ctx->pix_fmt))
    enc->bits_per_raw_sample = Fframe_bits_per_raw_sample;
  // Runs after the encoder's size and format are set, since ScalerRuns and ScaledRange compare
  // them with the decoder's.
  if (ist) TakePictureProperties(ost, ist);
}

// The source's colour description and field order go to the encoder before it is opened, so
// the container's header carries them (players guess otherwise). Encoder options still win.
// The encoder is opened before any picture is filtered, so what the filters do to these is
// foreseen: a scaler that runs writes the range it produced, deinterlacers make whole pictures.
void TCustomFFmpeg::TakePictureProperties(TOutputStream* ost, const TInputStream* ist) {
  AVCodecContext* enc = ost->enc_ctx.get();
  const AVCodecContext* dec = ist->dec_ctx.get();
  enc->color_primaries = dec->color_primaries;
  enc->color_trc = dec->color_trc;
  enc->colorspace = dec->colorspace;
  // Chroma location is taken only when the encoder has none; primaries, transfer and colour space
  // are copied as they are.
  if (enc->chroma_sample_location == AVCHROMA_LOC_UNSPECIFIED)
    enc->chroma_sample_location = dec->chroma_sample_location;
  // For example, a scaler producing yuvj420p gives JPEG range even from a limited-range source.
  enc->color_range = ScalerRuns(ost, ist) ? ScaledRange(enc->pix_fmt, dec->color_range)
                                           : dec->color_range;
  // Deinterlacing is assumed from the global flag or from yadif or bwdif appearing anywhere in the
  // filter text.
  const bool deinterlaced = Fdo_deinterlace || ost->avfilter.find("yadif") != std::string::npos ||
                            ost->avfilter.find("bwdif") != std::string::npos;
  const bool mjpeg = enc->codec_id == AV_CODEC_ID_MJPEG;
  // Top-first orders become TT for MJPEG and TB otherwise, bottom-first BB or BT; anything else,
  // unknown included, becomes progressive.
  switch (deinterlaced ? AV_FIELD_PROGRESSIVE : dec->field_order) {
    case AV_FIELD_TT:
    case AV_FIELD_TB: enc->field_order = mjpeg ? AV_FIELD_TT : AV_FIELD_TB; break;
    case AV_FIELD_BB:
    case AV_FIELD_BT: enc->field_order = mjpeg ? AV_FIELD_BB : AV_FIELD_BT; break;
    default: enc->field_order = AV_FIELD_PROGRESSIVE; break;
  }
}

// Whether a scaler changes size or format between the (upright) source and the encoder.
bool TCustomFFmpeg::ScalerRuns(const TOutputStream* ost, const TInputStream* ist) {
  const AVCodecContext* enc = ost->enc_ctx.get();
  const AVCodecContext* dec = ist->dec_ctx.get();
  // Swapped dimensions (a 1920x1080 source into a 1080x1920 encoder) count as rotation, not
  // scaling; any "scale" in the filter text counts as a scaler.
  const bool sideways = (enc->width == dec->height && enc->height == dec->width);
  return enc->pix_fmt != dec->pix_fmt ||
         ((enc->width != dec->width || enc->height != dec->height) && !sideways) ||
         ost->avfilter.find("scale") != std::string::npos;
}

// The scaler marks its pictures full range for the JPEG formats and limited for other YUV ones.
AVColorRange TCustomFFmpeg::ScaledRange(AVPixelFormat format, AVColorRange source) {
  const AVPixFmtDescriptor* desc = av::av_pix_fmt_desc_get(format);
  // RGB formats, formats with fewer than three components such as grey, and unknown formats keep
  // the source range.
  if (!desc || (desc->flags & AV_PIX_FMT_FLAG_RGB) || desc->nb_components < 3) return source;
  return std::strncmp(desc->name, "yuvj", 4) == 0 ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
}

void TCustomFFmpeg::WarnPixelFormatChoice(TOutputStream* ost) {
  const AVCodecContext* enc = ost->enc_ctx.get();
  // Only libx264 and mpeg2video warn, matched by name prefix, so libx264rgb warns as well; yuv420p
  // never does.
  if (enc->pix_fmt == AV_PIX_FMT_YUV420P) return;
  const char* name = ost->enc->name;
  const char* format = av::av_get_pix_fmt_name(enc->pix_fmt);
  if (!format) format = "none";
  if (std::strncmp(name, "libx264", 7) == 0)
    GlobalLogger()->LogFmt(this, llWarning,
                           "No pixel format specified, %s for H.264 encoding chosen.\r\n"
                           "Use -pix_fmt yuv420p for compatibility with outdated media players.",
                           format);
  else if (std::strncmp(name, "mpeg2video", 10) == 0)
    GlobalLogger()->LogFmt(this, llWarning,
                           "No pixel format specified, %s for MPEG-2 encoding chosen.\r\n"
                           "Use -pix_fmt yuv420p for compatibility with outdated media players.",
                           format);
}

void TCustomFFmpeg::InitAudioEncoderParams(TOutputStream* ost) {
  AVCodecContext* enc = ost->enc_ctx.get();
  AVFilterContext* sink = ost->filter->filter;
  enc->sample_fmt = static_cast<AVSampleFormat>(av::av_buffersink_get_format(sink));
  enc->sample_rate = av::av_buffersink_get_sample_rate(sink);
  // The old layout is released before the sink's layout is written into the same field.
  av::av_channel_layout_uninit(&enc->ch_layout);
  av::av_buffersink_get_ch_layout(sink, &enc->ch_layout);
  // One tick is one sample: 48000 Hz gives 1/48000, and a rate of zero or less falls back to 1/1.
  enc->time_base = AVRational{1, enc->sample_rate > 0 ? enc->sample_rate : 1};
}

}  // namespace kino
