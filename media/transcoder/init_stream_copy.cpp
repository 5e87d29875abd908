// Initialisation of output streams that copy their input: codec parameters, time base, the
// audio and video specifics and the checks against hooks that need decoded frames.
#include <climits>
#include <cstring>

#include "media/options/disposition_text.h"
#include "media/options/format_text.h"
#include "media/support/entry_tables.h"
#include "media/support/logger.h"
#include "media/transcoder/custom_ffmpeg.h"

namespace kino {
namespace {

// Compares by string content, not pointer, and returns true on the first name that matches; an
// empty list gives false.
bool InList(const char* name, std::initializer_list<const char*> names) {
  for (const char* n : names)
    if (std::strcmp(name, n) == 0) return true;
  return false;
}

// The decoder's ticks per frame are not public in 5.1: a codec time base of half the frame
// period means two ticks (field-based codecs).
int TicksPerFrame(AVRational codecTb, AVRational frameRate) {
  // A zero or negative part would make the ratio meaningless or divide by zero, so one tick is
  // assumed.
  if (codecTb.num <= 0 || codecTb.den <= 0 || frameRate.num <= 0 || frameRate.den <= 0) return 1;
  // The ratio is the frame period over the codec tick. For example, codecTb 1/50 with frameRate
  // 25/1 gives 1/(25 × 0.02) = 2, so two ticks; codecTb 1/25 gives 1. The 1.5 to 2.5 window
  // absorbs rounding from rates such as 30000/1001.
  const double ratio = 1.0 / (av_q2d(frameRate) * av_q2d(codecTb));
  return ratio > 1.5 && ratio < 2.5 ? 2 : 1;
}

}  // namespace

int TCustomFFmpeg::InitOutputStreamParams(int index) {
  // at() throws std::out_of_range for an index outside Foutput_streams.
  TOutputStream* ost = Foutput_streams.at(static_cast<size_t>(index)).get();
  AVStream* st = ost->st;
  const AVMediaType type = st->codecpar->codec_type;
  if (type == AVMEDIA_TYPE_ATTACHMENT) return 0;
  // A join copy shares the container stream and the encoder with the first input's stream.
  const bool joinCopy = FJoinMode && index >= Fnb_output_streams_join;
  // The result is null for a stream with no input source; each use below checks for that.
  TInputStream* ist = SourceStream(ost);
  if (!joinCopy) {
    if (ist) {
      st->disposition = ist->st->disposition;
      ost->enc_ctx->bits_per_raw_sample = ist->dec_ctx->bits_per_raw_sample;
      ost->enc_ctx->chroma_sample_location = ist->dec_ctx->chroma_sample_location;
    } else if (type == AVMEDIA_TYPE_AUDIO || type == AVMEDIA_TYPE_VIDEO) {
      // With no source, an audio or video stream becomes the default only when it is the sole
      // stream of its type in its output file, itself included. For example, one audio stream
      // beside two video streams gets AV_DISPOSITION_DEFAULT.
      int sameType = 0;
      AVFormatContext* oc = OutputFileOf(ost)->ctx.get();
      for (unsigned i = 0; i < oc->nb_streams; ++i)
        sameType += oc->streams[i]->codecpar->codec_type == type ? 1 : 0;
      if (sameType == 1) st->disposition = AV_DISPOSITION_DEFAULT;
    }
    // -disposition replaces what was copied or chosen (checked when the stream was made).
    if (!ost->disposition.empty())
      ApplyDispositionText(ost->disposition, st->disposition, st->disposition);
  }
  if (ist && !joinCopy) {
    // Side data is copied before choosing between copy and encoding, so both paths get it. A
    // negative code aborts the whole setup.
    const int ret = CopyStreamSideData(ost, ist);
    if (ret < 0) return ret;
  }
  if (ost->stream_copy) {
    // A stream copy with no input, or a later joined copy, needs no more setup here.
    if (joinCopy || !ist) return 0;
    return InitStreamCopy(ost, ist);
  }
  return InitEncodedStream(ost, ist, joinCopy);
}

// The input stream's side data (display matrix, stereo 3D, spherical, mastering display, light
// levels, replay gain...) goes with it. A picture turned upright by the filters has no matrix.
int TCustomFFmpeg::CopyStreamSideData(TOutputStream* ost, const TInputStream* ist) {
  // Only encoded streams can be "turned". A stream copy keeps its display matrix because its
  // pictures never pass through the filters.
  const bool turned = !ost->stream_copy && ist->autorotate &&
                      ist->st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
  for (int i = 0; i < ist->st->nb_side_data; ++i) {
    const AVPacketSideData& sd = ist->st->side_data[i];
    if (turned && sd.type == AV_PKT_DATA_DISPLAYMATRIX) continue;
    // Each entry gets a new buffer of the same size and a byte copy. If allocation fails, the
    // function stops, and entries already copied stay on the stream.
    std::uint8_t* data = av::av_stream_new_side_data(ost->st, sd.type, sd.size);
    if (!data) return InitFail(AVERROR(ENOMEM), "av_mallocz() failed");
    std::memcpy(data, sd.data, sd.size);
  }
  return 0;
}

int TCustomFFmpeg::InitStreamCopy(TOutputStream* ost, TInputStream* ist) {
  AVCodecParameters* par = ost->st->codecpar;
  const AVCodecParameters* ipar = ist->st->codecpar;
  // The sum is done in long long so adding the padding cannot overflow int before the comparison.
  if (static_cast<long long>(ipar->extradata_size) + AV_INPUT_BUFFER_PADDING_SIZE > INT_MAX)
    return InitFail(AVERROR(EINVAL), "icodec.extradata_size is invalid (too large)");
  // A nonzero codec_tag on the encoder context outranks every other choice of tag.
  const unsigned wantedTag = ost->enc_ctx->codec_tag;
  if (av::avcodec_parameters_copy(par, ipar) < 0)
    return InitFail(AVERROR(ENOMEM), "av_mallocz() failed");
  const AVOutputFormat* fmt = OutputFileOf(ost)->ctx->oformat;
  const unsigned tag = ipar->codec_tag;
  // Otherwise the input's tag is kept in three cases: the muxer has no tag table, its table maps
  // that tag to the same codec, or its table has no tag for the codec. In any other case, 0 leaves
  // the choice of tag to the muxer.
  if (wantedTag)
    par->codec_tag = wantedTag;
  else if (!fmt->codec_tag || av::av_codec_get_id(fmt->codec_tag, tag) == par->codec_id ||
           av::av_codec_get_tag(fmt->codec_tag, par->codec_id) <= 0)
    par->codec_tag = tag;
  else
    par->codec_tag = 0;
  int ret = InitCopyTimeBase(ost, ist);
  if (ret < 0) return ret;
  // Subtitle, data and attachment copies need nothing more. Any other type fails with -1.
  switch (par->codec_type) {
    case AVMEDIA_TYPE_AUDIO: return InitCopyAudio(ost, ist);
    case AVMEDIA_TYPE_VIDEO: return InitCopyVideo(ost, ist);
    case AVMEDIA_TYPE_SUBTITLE:
    case AVMEDIA_TYPE_DATA:
    case AVMEDIA_TYPE_ATTACHMENT: return 0;
    default: return InitFail(-1, "invalid codec_type of output stream");
  }
}

// The output stream's time base (a hint for the muxer): the input stream's, or for formats
// with a fixed frame rate one derived from the codec's, then -r of the output or input.
int TCustomFFmpeg::InitCopyTimeBase(TOutputStream* ost, TInputStream* ist) {
  const AVFormatContext* oc = OutputFileOf(ost)->ctx.get();
  const AVStream* ist_st = ist->st;
  const AVRational stTb = ist_st->time_base;
  const AVRational codecTb = av::av_stream_get_codec_timebase(ist_st);
  const AVRational rate = ist_st->r_frame_rate;
  // This starts from the field-based guess. The avi branches below set it to 2 whenever they
  // replace tb.
  int ticks = TicksPerFrame(codecTb, rate);
  AVRational tb = stTb;
  const char* name = oc->oformat->name;
  // For avi, a negative Fcopy_tb lets the tests choose, while 2 or 0 force one branch. fieldRate
  // needs four things: r_frame_rate at least the average rate, half its period coarser than both
  // the stream tick and the codec tick, and both ticks finer than 1/500 s.
  if (std::strcmp(name, "avi") == 0) {
    const bool fieldRate = rate.num && av_q2d(rate) >= av_q2d(ist_st->avg_frame_rate) &&
                           0.5 / av_q2d(rate) > av_q2d(stTb) &&
                           0.5 / av_q2d(rate) > av_q2d(codecTb) && av_q2d(stTb) < 1.0 / 500 &&
                           av_q2d(codecTb) < 1.0 / 500;
    if ((Fcopy_tb < 0 && fieldRate) || Fcopy_tb == 2) {
      // This is half the frame period. For example, rate 25/1 gives tb 1/50 with 2 ticks per
      // frame.
      tb = AVRational{rate.den, 2 * rate.num};
      ticks = 2;
    } else if ((Fcopy_tb < 0 && av_q2d(codecTb) * ticks > 2 * av_q2d(stTb) &&
                av_q2d(stTb) < 1.0 / 500) ||
               Fcopy_tb == 0) {
      // For example, codecTb 1/50 with ticks 1 gives 1/100; with ticks 2 it gives 2/100, which the
      // reduction below makes 1/50.
      tb = AVRational{codecTb.num * ticks, codecTb.den * 2};
      ticks = 2;
    }
  } else if (!(oc->oformat->flags & AVFMT_VARIABLE_FPS) &&
             !InList(name, {"mov", "mp4", "3gp", "3g2", "psp", "ipod", "f4v"})) {
    if ((Fcopy_tb < 0 && codecTb.den && av_q2d(codecTb) * ticks > av_q2d(stTb) &&
         av_q2d(stTb) < 1.0 / 500) ||
        Fcopy_tb == 0)
      tb = AVRational{codecTb.num * ticks, codecTb.den};
  }
  // A stream tagged tmcd adopts the codec time base when its rate is above 1 and below 121 per
  // second. For example, 1001/30000 qualifies because 30000 < 121 × 1001.
  if (ist_st->codecpar->codec_tag == MKTAG('t', 'm', 'c', 'd') && codecTb.num > 0 &&
      codecTb.num < codecTb.den && codecTb.den < 121LL * codecTb.num)
    tb = codecTb;
  // An explicit frame rate overrides all of the above, the output's first, then the input's. For
  // example, 25/1 gives tb 1/25.
  if (ost->frame_rate.num)
    tb = av_inv_q(ost->frame_rate);
  else if (ist->framerate.num)
    tb = av_inv_q(ist->framerate);
  // If every rule yielded a zero or negative rational, the input stream's time base is used.
  if (tb.num <= 0 || tb.den <= 0) tb = stTb;
  // The fraction is reduced with both parts capped at INT_MAX, so 2/100 becomes 1/50.
  av::av_reduce(&tb.num, &tb.den, tb.num, tb.den, INT_MAX);
  ost->st->time_base = tb;
  ost->enc_ctx->time_base = tb;
  // ticks_per_frame on the encoder context records the choice for the copy, which has no real
  // encoder.
  ost->enc_ctx->ticks_per_frame = ticks;
  return 0;
}

int TCustomFFmpeg::InitCopyAudio(TOutputStream* ost, TInputStream* /*ist*/) {
  AVCodecParameters* par = ost->st->codecpar;
  // Any Faudio_volume other than 256 is refused, because copied audio is never decoded.
  if (Faudio_volume != 256)
    return InitFail(AVERROR(EINVAL), "-acodec copy and -vol are incompatible (frames are not decoded)");
  if (HasAudioHook())
    return InitFail(AVERROR(EINVAL),
                    "-acodec copy and AudioHook are incompatible (frames are not decoded)");
  // For MP3, the block_align values 1, 1152 and 576 are cleared to 0, and for AC3 any value is
  // cleared, so the copied parameters carry no block alignment.
  if ((par->block_align == 1 || par->block_align == 1152 || par->block_align == 576) &&
      par->codec_id == AV_CODEC_ID_MP3)
    par->block_align = 0;
  if (par->codec_id == AV_CODEC_ID_AC3) par->block_align = 0;
  return 0;
}

int TCustomFFmpeg::InitCopyVideo(TOutputStream* ost, TInputStream* ist) {
  const char* refused = nullptr;
  // The first hook found decides the message; any one of them refuses the copy.
  if (HasVideoHook())
    refused = "-vcodec copy and VideoHook are incompatible (frames are not decoded)";
  else if (HasFrameHook())
    refused = "-vcodec copy and FrameHook are incompatible (frames are not decoded)";
  else if (HasFrameHookModules())
    refused = "-vcodec copy and -vhook are incompatible (frames are not decoded)";
  else if (HasPostHooks())
    refused = "-vcodec copy and PostHooks are incompatible (frames are not decoded)";
  if (refused) return InitFail(AVERROR(EINVAL), refused);
  AVCodecParameters* par = ost->st->codecpar;
  AVRational sar;
  // A forced display ratio becomes a SAR by multiplying by height/width. For example, 16/9 at
  // 1440×1080 gives 17280/12960 = 4/3.
  if (ost->frame_aspect_ratio.num) {
    sar = av::av_mul_q(ost->frame_aspect_ratio, AVRational{par->height, par->width});
    GlobalLogger()->Log(this, llWarning,
                        "Overriding aspect ratio with stream copy may produce invalid files");
  } else if (ist->st->sample_aspect_ratio.num) {
    sar = ist->st->sample_aspect_ratio;
  } else {
    sar = ist->st->codecpar->sample_aspect_ratio;
  }
  // The SAR is written to both the parameters and the stream so the muxer sees one value.
  par->sample_aspect_ratio = sar;
  ost->st->sample_aspect_ratio = sar;
  ost->st->avg_frame_rate = ist->st->avg_frame_rate;
  ost->st->r_frame_rate = ist->st->r_frame_rate;
  return 0;
}

}  // namespace kino
