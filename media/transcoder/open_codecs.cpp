// Opening the encoders and decoders of a task, the threads rule, and what an opened encoder
// hands to its output stream (codec parameters, bitstream filters).
#include <cstring>

#include "media/options/format_text.h"
#include "media/support/entry_tables.h"
#include "media/support/logger.h"
#include "media/transcoder/custom_ffmpeg.h"
#include "media/transcoder/encoder_settings.h"

namespace kino {

// Walks the output streams up to JoinRangeLimit() and skips attachments. Streams that need
// encoding get OpenEncoder; the others only get their options applied to an existing encoder
// context. Every non-attachment stream then gets its bitstream filters initialized. The first
// negative code stops the loop and is returned, leaving later streams untouched.
int TCustomFFmpeg::OpenEncoders() {
  const int limit = JoinRangeLimit();
  for (int i = 0; i < limit; ++i) {
    TOutputStream* ost = Foutput_streams[static_cast<size_t>(i)].get();
    if (ost->st->codecpar->codec_type == AVMEDIA_TYPE_ATTACHMENT) continue;
    int ret = 0;
    if (ost->encoding_needed) {
      ret = OpenEncoder(ost);
    } else if (ost->enc_ctx) {
      // Options are only set on the context, never opened. The result of av_opt_set_dict does not
      // change ret, so this branch goes on to the bitstream filters with ret 0.
      av::av_opt_set_dict(ost->enc_ctx.get(), ost->opts.address());
    }
    // Bitstream filters come after the encoder is opened because they copy the stream's codecpar,
    // which PublishEncoderParameters fills in for encoded streams.
    if (ret >= 0) ret = InitOutputBitstreamFilters(ost);
    if (ret < 0) return ret;
  }
  return 0;
}

// Copies the input's subtitle header, keeps the join settings, applies the threads rule and opens
// the encoder. After a successful open it registers the encoder, sets the audio frame size,
// reports unused options and restores the join options. It then warns on a tiny bitrate and hands
// the parameters to the output stream.
int TCustomFFmpeg::OpenEncoder(TOutputStream* ost) {
  AVCodecContext* enc = ost->enc_ctx.get();
  const TInputStream* ist = SourceStream(ost);
  if (ist && ist->dec_ctx && ist->dec_ctx->subtitle_header) {
    const int size = ist->dec_ctx->subtitle_header_size;
    // One extra zeroed byte keeps the copied header NUL-terminated. For example, a 200-byte header
    // gets a 201-byte buffer whose byte 200 is 0.
    enc->subtitle_header = static_cast<std::uint8_t*>(av::av_mallocz(static_cast<size_t>(size) + 1));
    if (!enc->subtitle_header) return AVERROR(ENOMEM);
    std::memcpy(enc->subtitle_header, ist->dec_ctx->subtitle_header, static_cast<size_t>(size));
    enc->subtitle_header_size = size;
  }
  // In join mode the settings are saved before ApplyThreadsRule and avcodec_open2 run. That way
  // the saved options are the ones given, without the "threads" entry added here and without the
  // entries that opening removes.
  if (FJoinMode) KeepEncoderSettings(ost);
  ApplyThreadsRule(ost);
  // avcodec_open2 leaves in ost->opts only the entries it did not consume, and ReportUnusedOptions
  // then reports those.
  const int ret = av::avcodec_open2(enc, ost->enc, ost->opts.address());
  if (ret < 0) {
    // An experimental-codec refusal is passed to AbortCodecExperimental before the generic failure
    // message is built.
    if (ret == AVERROR_EXPERIMENTAL) AbortCodecExperimental();
    return InitFail(ret, FormatText("Error while opening encoder for output stream #%d:%d (%s) - "
                                    "maybe incorrect parameters such as bit_rate, rate, width or "
                                    "height. Please check error log message(reported by "
                                    "FFLogger) to find out more detail information.",
                                    ost->file_index, ost->index, ost->enc->name));
  }
  // The encoder is registered only after a successful open, so InitInputStreams' CloseAll acts on
  // encoders that were actually opened.
  ost->is_avcodec_opened = 1;
  FEncoderList.Register(ost);
  AfterEncoderOpened(ost);
  ReportUnusedOptions(ost->opts.get());
  // The options consumed by avcodec_open2 are replaced with the copy from KeepEncoderSettings, so
  // the next opening in a join sees the full set again.
  if (FJoinMode) {
    ost->opts.reset();
    av::av_dict_copy(ost->opts.address(), ost->opts_bak.get(), 0);
  }
  // Values from 1 to 999 are taken as kbit/s given by mistake, for example 128 meant as 128k. This
  // is only logged, and the open still succeeds.
  if (enc->bit_rate > 0 && enc->bit_rate < 1000)
    GlobalLogger()->Log(this, llWarning,
                        "The bitrate parameter is set too low. It takes bits/s as argument, not "
                        "kbits/s");
  // Sums the extradata size of every encoder opened through this path.
  Fextra_size += enc->extradata_size;
  return PublishEncoderParameters(ost);
}

// Joins open the encoder again for every further input: its identity, options and settings are
// kept before the first opening.
void TCustomFFmpeg::KeepEncoderSettings(TOutputStream* ost) {
  AVCodecContext* enc = ost->enc_ctx.get();
  ost->codec_id_bak = enc->codec_id;
  ost->opts_bak.reset();
  av::av_dict_copy(ost->opts_bak.address(), ost->opts.get(), 0);
  ost->max_b_frames = enc->max_b_frames;
  ost->enc_settings = CloneEncoderSettings(enc, ost->enc);
}

// MJPEG runs single-threaded; every other encoder with the library's choice unless told.
void TCustomFFmpeg::ApplyThreadsRule(TOutputStream* ost) {
  if (std::strcmp(ost->enc->name, "mjpeg") == 0)
    av::av_dict_set(ost->opts.address(), "threads", "1", 0);
  if (!av::av_dict_get(ost->opts.get(), "threads", nullptr, 0))
    av::av_dict_set(ost->opts.address(), "threads", "auto", 0);
}

// Audio encoders with a fixed frame size get frames of that size from the graph.
void TCustomFFmpeg::AfterEncoderOpened(TOutputStream* ost) {
  const AVCodecContext* enc = ost->enc_ctx.get();
  if (enc->codec_type == AVMEDIA_TYPE_AUDIO && ost->filter && ost->filter->filter &&
      !(ost->enc->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE) && enc->frame_size > 0)
    av::av_buffersink_set_frame_size(ost->filter->filter, static_cast<unsigned>(enc->frame_size));
}

// The muxer reads the codec parameters of its stream; the encoder's time base is the hint for
// the stream's.
int TCustomFFmpeg::PublishEncoderParameters(TOutputStream* ost) {
  const AVCodecContext* enc = ost->enc_ctx.get();
  const int ret = av::avcodec_parameters_from_context(ost->st->codecpar, enc);
  if (ret < 0) return InitFail(ret, error_text("avcodec_parameters_from_context", ret));
  ost->st->time_base = enc->time_base;
  // What the encoder says of its stream (buffer sizes, rates) goes to the muxer with it.
  for (int i = 0; i < enc->nb_coded_side_data; ++i) {
    const AVPacketSideData& sd = enc->coded_side_data[i];
    std::uint8_t* data = av::av_stream_new_side_data(ost->st, sd.type, sd.size);
    if (!data) return InitFail(AVERROR(ENOMEM), "av_mallocz() failed");
    std::memcpy(data, sd.data, sd.size);
  }
  if (enc->codec_type == AVMEDIA_TYPE_VIDEO) {
    ost->st->avg_frame_rate = ost->frame_rate;
    ost->st->r_frame_rate = ost->frame_rate;
  }
  return 0;
}

// The -bsf chain: each filter takes the previous one's output parameters; the last one's go to
// the container stream.
int TCustomFFmpeg::InitOutputBitstreamFilters(TOutputStream* ost) {
  const AVCodecParameters* par = ost->st->codecpar;
  AVRational tb = ost->st->time_base;
  for (const auto& bsf : ost->bitstream_filters) {
    int ret = av::avcodec_parameters_copy(bsf->par_in, par);
    if (ret >= 0) {
      bsf->time_base_in = tb;
      ret = av::av_bsf_init(bsf.get());
    }
    if (ret < 0)
      return InitFail(ret, error_text(FormatText("Error initializing bitstream filter %s",
                                                 bsf->filter->name),
                                      ret));
    par = bsf->par_out;
    tb = bsf->time_base_out;
  }
  if (ost->bitstream_filters.empty()) return 0;
  const int ret = av::avcodec_parameters_copy(ost->st->codecpar, par);
  return ret < 0 ? InitFail(ret, "av_mallocz() failed") : 0;
}

// Stops at the first input stream that fails and calls CloseAll on the encoder list before
// returning that stream's code.
int TCustomFFmpeg::InitInputStreams() {
  for (size_t i = 0; i < Finput_streams.size(); ++i) {
    const int ret = InitInputStream(Finput_streams[i].get());
    if (ret < 0) {
      FEncoderList.CloseAll();
      return ret;
    }
  }
  return 0;
}

// Only streams marked for decoding open a decoder. Every input stream, decoded or copied, leaves
// with next_pts and next_dts unset and is_start set to 1.
int TCustomFFmpeg::InitInputStream(TInputStream* ist) {
  if (ist->decoding_needed) {
    const AVCodec* codec = ist->avdec;
    if (!codec)
      return InitFail(AVERROR(EINVAL),
                      FormatText("Decoder (codec %s) not found for input stream #%d:%d",
                                 av::avcodec_get_name(ist->st->codecpar->codec_id),
                                 ist->file_index, ist->st->index));
    // Decoders have no per-codec exception as encoders do: a missing "threads" entry simply
    // becomes "auto".
    if (!av::av_dict_get(ist->opts.get(), "threads", nullptr, 0))
      av::av_dict_set(ist->opts.address(), "threads", "auto", 0);
    const int ret = av::avcodec_open2(ist->dec_ctx.get(), codec, ist->opts.address());
    if (ret < 0) {
      if (ret == AVERROR_EXPERIMENTAL) AbortCodecExperimental();
      return InitFail(ret, error_text(FormatText("Error while opening decoder for input stream "
                                                 "#%d:%d ",
                                                 ist->file_index, ist->st->index),
                                      ret));
    }
    // Registered after a successful open and before unused options are reported, mirroring the
    // encoder path.
    FDecoderList.Register(ist);
    ReportUnusedOptions(ist->opts.get());
  }
  ist->next_pts = AV_NOPTS_VALUE;
  ist->next_dts = AV_NOPTS_VALUE;
  ist->is_start = 1;
  return 0;
}

}  // namespace kino
