// Video output streams: frame rate, aspect ratio, and for encoding the size, pixel format,
// matrices, rate-control overrides, passes, key frames and fields.
#include <climits>
#include <cstdlib>
#include <cstring>

#include "media/options/ffmpeg_opt.h"
#include "media/support/entry_tables.h"
#include "media/support/errors.h"

namespace kino {
namespace {

constexpr int kMatrixSize = 64;

// A leading decimal integer as a C scanner reads it (blanks, a sign, digits), clamped to int.
bool ReadInt(const char*& p, int& value) {
  char* end = nullptr;
  const long long number = std::strtoll(p, &end, 10);
  if (end == p) return false;
  value = static_cast<int>(number < INT_MIN ? INT_MIN : number > INT_MAX ? INT_MAX : number);
  p = end;
  return true;
}

// "start,end,q" at the front of p, as "%d,%d,%d" reads it.
bool ReadOverride(const char* p, int& start, int& end, int& q) {
  // Each ReadInt moves p past the digits it read, and each comma is checked and stepped over in
  // turn, so "0,100,-50" fills start=0, end=100, q=-50. Any missing number or comma returns false;
  // text after the third number is left unread.
  return ReadInt(p, start) && *p++ == ',' && ReadInt(p, end) && *p++ == ',' && ReadInt(p, q);
}

}  // namespace

// Frame rate and aspect ratio apply to copied streams as well. Everything after the stream-copy
// return goes to the encoder context only, so a copied stream never reads size, pixel format,
// matrices or passes.
TOutputStream* TCustomFFmpegOpt::NewVideoStream(TFileOptionSet* o, AVFormatContext* oc,
                                                int source_index) {
  TOutputStream* ost = NewOutputStream(o, oc, AVMEDIA_TYPE_VIDEO, source_index);
  AVStream* st = ost->st;
  std::optional<std::string> rate;
  MatchPerStreamOption(o->frame_rates, oc, st, rate);
  // An unmatched option leaves rate empty, and frame_rate stays as NewOutputStream left it.
  if (rate && av::av_parse_video_rate(&ost->frame_rate, rate->c_str()) < 0)
    FatalErrorFmt("Invalid framerate value: %s", rate->c_str());

  std::optional<std::string> aspect;
  MatchPerStreamOption(o->frame_aspect_ratios, oc, st, aspect);
  if (aspect) {
    AVRational q{0, 0};
    // The ratio is parsed with a maximum of 255. Both parts must come out positive, so "0:1" or an
    // unparsable text stops the process.
    if (av::av_parse_ratio(&q, aspect->c_str(), 255, 0, nullptr) < 0 || q.num <= 0 || q.den <= 0)
      FatalErrorFmt("Invalid aspect ratio: %s", aspect->c_str());
    ost->frame_aspect_ratio = q;
  }

  if (ost->stream_copy) {
    // For a copied stream this is the only option read past the aspect ratio.
    MatchPerStreamOption(o->copy_initial_nonkeyframes, oc, st, ost->copy_initial_nonkeyframes);
    return ost;
  }
  ApplyFrameSize(o, oc, ost);
  ost->enc_ctx->bits_per_raw_sample = Fframe_bits_per_raw_sample;
  ApplyPixelFormat(o, oc, ost);
  // The container stream takes the encoder context's sample aspect ratio as it stands at this
  // point.
  st->sample_aspect_ratio = ost->enc_ctx->sample_aspect_ratio;
  // A GOP size of 0 makes every frame a key frame.
  if (Fintra_only) ost->enc_ctx->gop_size = 0;
  ApplyMatrices(o, oc, ost);
  ApplyRateControlOverrides(o, oc, ost);
  // The context stores the DC precision minus 8, so 8 bits gives 0 and 10 bits gives 2.
  ost->enc_ctx->intra_dc_precision = Fintra_dc_precision - 8;
  if (Fdo_psnr) ost->enc_ctx->flags |= AV_CODEC_FLAG_PSNR;
  ApplyPasses(o, oc, ost);
  MatchPerStreamOption(o->forced_key_frames, oc, st, ost->forced_keyframes);
  MatchPerStreamOption(o->force_fps, oc, st, ost->force_fps);
  // -1 is the value kept when no -top option matches this stream.
  ost->top_field_first = -1;
  MatchPerStreamOption(o->top_field_first, oc, st, ost->top_field_first);
  ost->avfilter = OutputStreamFilters(o, oc, ost);
  return ost;
}

// "+" in front keeps the format through the filters; "+" alone names none.
void TCustomFFmpegOpt::ApplyPixelFormat(TFileOptionSet* o, AVFormatContext* oc,
                                        TOutputStream* ost) {
  std::optional<std::string> name;
  MatchPerStreamOption(o->frame_pix_fmts, oc, ost->st, name);
  if (!name) return;
  // "+yuv420p" sets keep_pix_fmt and then selects yuv420p. A bare "+" only sets keep_pix_fmt and
  // leaves pix_fmt unchanged.
  if (!name->empty() && (*name)[0] == '+') {
    ost->keep_pix_fmt = 1;
    name->erase(0, 1);
    if (name->empty()) return;
  }
  const AVPixelFormat format = av::av_get_pix_fmt(name->c_str());
  if (format == AV_PIX_FMT_NONE)
    FatalErrorFmt("Unknown pixel format requested: %s.", name->c_str());
  ost->enc_ctx->pix_fmt = format;
}

void TCustomFFmpegOpt::ApplyMatrices(TFileOptionSet* o, AVFormatContext* oc, TOutputStream* ost) {
  AVCodecContext* ctx = ost->enc_ctx.get();
  std::optional<std::string> text;
  MatchPerStreamOption(o->intra_matrices, oc, ost->st, text);
  if (text) {
    // The buffer is zeroed and sized for kMatrixSize 16-bit coefficients. The codec context takes
    // the pointer, and ParseMatrix fills it or stops the process.
    ctx->intra_matrix =
        static_cast<std::uint16_t*>(av::av_mallocz(sizeof(std::uint16_t) * kMatrixSize));
    if (!ctx->intra_matrix) FatalError("Could not allocate memory for intra matrix.");
    ParseMatrix(ctx->intra_matrix, *text);
  }
  text.reset();
  MatchPerStreamOption(o->inter_matrices, oc, ost->st, text);
  if (text) {
    ctx->inter_matrix =
        static_cast<std::uint16_t*>(av::av_mallocz(sizeof(std::uint16_t) * kMatrixSize));
    if (!ctx->inter_matrix) FatalError("Could not allocate memory for inter matrix.");
    ParseMatrix(ctx->inter_matrix, *text);
  }
}

// 64 comma-separated coefficients. The encoders divide by them and write them in 8 bits, so
// each must lie in 1..255 (a zero would stop the process with a division by zero).
void TCustomFFmpegOpt::ParseMatrix(std::uint16_t* dest, const std::string& text) {
  int values[kMatrixSize] = {};
  const char* p = text.c_str();
  for (int i = 0; i < kMatrixSize; ++i) {
    const char* number = p;
    // A coefficient with no leading number reads as 0, which the range check below rejects.
    if (!ReadInt(number, values[i])) values[i] = 0;
    if (i == kMatrixSize - 1) break;
    // The search starts at the current coefficient, so 63 commas are needed. Text after the 64th
    // value is ignored.
    p = std::strchr(p, ',');
    if (!p) FatalErrorFmt("Syntax error in matrix \"%s\" at coeff %d", text.c_str(), i);
    ++p;
  }
  for (int i = 0; i < kMatrixSize; ++i) {
    if (values[i] < 1 || values[i] > 255)
      FatalErrorFmt("Invalid coefficient %d in matrix \"%s\" at coeff %d", values[i], text.c_str(),
                    i);
    dest[i] = static_cast<std::uint16_t>(values[i]);
  }
}

void TCustomFFmpegOpt::ApplyRateControlOverrides(TFileOptionSet* o, AVFormatContext* oc,
                                                 TOutputStream* ost) {
  std::optional<std::string> text;
  MatchPerStreamOption(o->rc_overrides, oc, ost->st, text);
  if (!text) return;
  AVCodecContext* ctx = ost->enc_ctx.get();
  int count = 0;
  // Overrides are separated by "/" and the loop ends when no "/" follows. For example,
  // "0,100,2/200,300,-80" gives {0..100, qscale 2, factor 1.0} and {200..300, qscale 0, factor
  // 0.8}.
  for (const char* p = text->c_str(); p; ++count) {
    int start = 0, end = 0, q = 0;
    if (!ReadOverride(p, start, end, q)) FatalError("error parsing rc_override");
    // The array grows by one entry per override. rc_override_count is updated right after each
    // entry is written, so it always matches what has been stored.
    void* grown =
        av::av_realloc_array(ctx->rc_override, static_cast<size_t>(count) + 1, sizeof(RcOverride));
    if (!grown) FatalError("Could not (re)allocate memory for rc_override.");
    ctx->rc_override = static_cast<RcOverride*>(grown);
    RcOverride& item = ctx->rc_override[count];
    item.start_frame = start;
    item.end_frame = end;
    // A positive q is a fixed quantiser. Zero or a negative q instead becomes a quality factor of
    // -q/100.
    item.qscale = q > 0 ? q : 0;
    item.quality_factor = q > 0 ? 1.0f : -q / 100.0f;
    ctx->rc_override_count = count + 1;
    p = std::strchr(p, '/');
    if (p) ++p;
  }
}

void TCustomFFmpegOpt::ApplyPasses(TFileOptionSet* o, AVFormatContext* oc, TOutputStream* ost) {
  int pass = 0;
  MatchPerStreamOption(o->passes, oc, ost->st, pass);
  AVCodecContext* ctx = ost->enc_ctx.get();
  // pass is a bit mask: 1 selects the first pass, 2 the second, and 3 both. Each flag goes into
  // the context and is also appended to the stream's option dictionary.
  if (pass & 1) {
    ctx->flags |= AV_CODEC_FLAG_PASS1;
    av::av_dict_set(ost->opts.address(), "flags", "+pass1", AV_DICT_APPEND);
  }
  if (pass & 2) {
    ctx->flags |= AV_CODEC_FLAG_PASS2;
    av::av_dict_set(ost->opts.address(), "flags", "+pass2", AV_DICT_APPEND);
  }
  MatchPerStreamOption(o->passlogfiles, oc, ost->st, ost->logfile_prefix);
}

}  // namespace kino
