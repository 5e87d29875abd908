// Forced key frames: a list of times ("chapters" standing for the output's chapter starts) or an
// "expr:" expression over the pictures, and the decision for each picture.
#include <algorithm>
#include <cmath>
#include <new>

#include "media/options/option_parser.h"
#include "media/support/entry_tables.h"
#include "media/support/logger.h"
#include "media/transcoder/custom_ffmpeg.h"

namespace kino {
namespace {

// Names the expression may use; each name's position is the index of its value in the constant
// array later passed to av_expr_eval, and the list ends with nullptr as the parser requires.
const char* const kForcedKeyFrameVars[] = {"n", "n_forced", "prev_forced_n", "prev_forced_t",
                                           "t", nullptr};

std::int64_t ParseDuration(const std::string& text) {
  return parse_duration_option("force_key_frames", text);
}

// Splits on every comma and keeps empty items: "1,,2" gives "1", "" and "2", and a trailing comma
// adds an empty last item.
std::vector<std::string> SplitCommas(const std::string& text) {
  std::vector<std::string> items;
  size_t start = 0;
  while (true) {
    const size_t comma = text.find(',', start);
    items.push_back(text.substr(start, comma == std::string::npos ? std::string::npos
                                                                  : comma - start));
    if (comma == std::string::npos) return items;
    start = comma + 1;
  }
}

}  // namespace

int TCustomFFmpeg::InitForcedKeyFrames(TOutputStream* ost) {
  const std::string& text = ost->forced_keyframes;
  if (text.empty()) return 0;
  // Text starting with "expr:" sets up only the expression and any other text only the time list,
  // so ForceKeyFrame works from one of the two.
  if (text.rfind("expr:", 0) == 0) {
    AVExpr* expr = nullptr;
    const int ret = av::av_expr_parse(&expr, text.c_str() + 5, kForcedKeyFrameVars, nullptr,
                                      nullptr, nullptr, nullptr, 0, nullptr);
    if (ret < 0) {
      GlobalLogger()->LogFmt(this, llError, "Invalid force_key_frames expression \"%s\"",
                             text.c_str() + 5);
      return ret;
    }
    ost->forced_keyframes_pexpr.reset(expr);
    auto& v = ost->forced_keyframes_expr_const_values;
    v[kfN] = 0;
    v[kfNForced] = 0;
    // prev_forced_n and prev_forced_t stay NAN until the expression first forces a picture.
    v[kfPrevForcedN] = NAN;
    v[kfPrevForcedT] = NAN;
    return 0;
  }
  ParseForcedKeyFrames(ost, text);
  return 0;
}

// The times in the encoder time base, ascending.
void TCustomFFmpeg::ParseForcedKeyFrames(TOutputStream* ost, const std::string& text) {
  const AVRational tb = ost->enc_ctx->time_base;
  const AVFormatContext* oc = OutputFileOf(ost)->ctx.get();
  std::vector<std::int64_t> times;
  try {
    for (const std::string& item : SplitCommas(text)) {
      if (item.rfind("chapters", 0) == 0) {
        // The text after "chapters" is an offset added to every chapter start: with -0.2 s, a
        // chapter at 60 s and time base 1/25 gives 1500 - 5 = 1495.
        const std::string rest = item.substr(8);
        const std::int64_t offset = rest.empty() ? 0 : ParseDuration(rest);
        for (unsigned c = 0; c < oc->nb_chapters; ++c) {
          const AVChapter* ch = oc->chapters[c];
          times.push_back(av::av_rescale_q(ch->start, ch->time_base, tb) +
                          av::av_rescale_q(offset, AV_TIME_BASE_Q, tb));
        }
      } else {
        times.push_back(av::av_rescale_q(ParseDuration(item), AV_TIME_BASE_Q, tb));
      }
    }
  } catch (const std::bad_alloc&) {
    FatalError("Could not allocate forced key frames array.");
  }
  // ForceKeyFrame compares only against the next entry, so chapter starts and listed times are put
  // in order first; equal times stay separate entries.
  std::sort(times.begin(), times.end());
  ost->forced_kf_pts = std::move(times);
  ost->forced_kf_index = 0;
}

bool TCustomFFmpeg::ForceKeyFrame(TOutputStream* ost, AVFrame* picture) {
  const double ptsTime = picture->pts != AV_NOPTS_VALUE
                             ? picture->pts * av_q2d(ost->enc_ctx->time_base)
                             : NAN;
  // One picture consumes at most one entry: if it passes two listed times, or a time is listed
  // twice, the following picture is forced as well.
  if (ost->forced_kf_index < ost->forced_kf_count() &&
      picture->pts >= ost->forced_kf_pts[static_cast<size_t>(ost->forced_kf_index)]) {
    ++ost->forced_kf_index;
    return true;
  }
  if (!ost->forced_keyframes_pexpr) return false;
  auto& v = ost->forced_keyframes_expr_const_values;
  v[kfT] = ptsTime;
  const double res = av::av_expr_eval(ost->forced_keyframes_pexpr.get(), v.data(), nullptr);
  GlobalLogger()->LogFmt(this, llDebug,
                         "force_key_frame: n:%f n_forced:%f prev_forced_n:%f t:%f "
                         "prev_forced_t:%f -> res:%f",
                         v[kfN], v[kfNForced], v[kfPrevForcedN], v[kfT], v[kfPrevForcedT], res);
  // Any non-zero result forces; n counts every evaluated picture, n_forced only the forced ones,
  // and t is NAN when the picture has no time stamp.
  const bool forced = res != 0;
  if (forced) {
    v[kfPrevForcedN] = v[kfN];
    v[kfPrevForcedT] = v[kfT];
    v[kfNForced] += 1;
  }
  v[kfN] += 1;
  return forced;
}

}  // namespace kino
