// Progress reports: the text line, the key=value block of -progress, the progress callback, and
// the totals at the end of a run.
#include <cinttypes>
#include <cmath>
#include <cstdio>

#include "media/options/format_text.h"
#include "media/support/av_helpers.h"
#include "media/support/entry_tables.h"
#include "media/support/logger.h"
#include "media/transcoder/custom_ffmpeg.h"

namespace kino {
namespace {

// Turns a ratio of squared error to peak signal into decibels: a ratio of 0.01 gives 20 dB, and a
// ratio of zero gives infinity.
double Psnr(double d) { return -10.0 * std::log10(d); }

struct TClock {
  int hours, minutes, seconds, fraction;
};

// The sign is dropped, so a negative time prints like its positive. With 3 fraction digits the
// rest is in milliseconds, otherwise in microseconds: 3723456789 us splits into 1:02:03 and 456
// (or 456789).
TClock SplitTime(std::int64_t us, int fractionDigits) {
  const std::int64_t value = std::llabs(us);
  const std::int64_t secs = value / AV_TIME_BASE;
  const std::int64_t rest = value % AV_TIME_BASE;
  return TClock{static_cast<int>(secs / 3600), static_cast<int>(secs / 60 % 60),
                static_cast<int>(secs % 60),
                static_cast<int>(fractionDigits == 3 ? rest / 1000 : rest)};
}

}  // namespace

// Builds two texts in one pass over the reported output streams: the console line and the
// key=value block. It then hands them to the callback, the logger and the -progress output.
void TCustomFFmpeg::ReportProgress(int fileIndex, bool lastReport, std::int64_t now,
                                   std::int64_t loopStart) {
  // Nothing to do when nobody consumes a periodic report; a last report always runs so that the
  // totals get printed.
  if (!Fprint_stats && !lastReport && !Fprogress_avio && !FOnProgress) return;
  if (!lastReport) {
    // The first periodic call only starts the interval clock. Later calls report at most once per
    // FReportInterval.
    if (Flast_time == -1) {
      Flast_time = now;
      return;
    }
    if (now - Flast_time < FReportInterval) return;
    Flast_time = now;
  }
  std::int64_t totalSize = -1;
  if (!Foutput_files.empty() && Foutput_files[0]->ctx && Foutput_files[0]->ctx->pb) {
    AVIOContext* pb = Foutput_files[0]->ctx->pb;
    totalSize = av::avio_size(pb);
    // When the output's size is not positive, the current write position stands in for it.
    if (totalSize <= 0) totalSize = AvioTell(pb);
  }

  int first = 0;
  int last = static_cast<int>(Foutput_streams.size()) - 1;
  // In join mode only one input file's block of output streams is reported; a negative fileIndex
  // means the last input file. For example, with 3 streams per file, file 2 covers streams 6 to 8.
  if (FJoinMode && Fnb_output_streams_join > 0) {
    const int file = fileIndex >= 0 ? fileIndex : static_cast<int>(Finput_files.size()) - 1;
    first = file * Fnb_output_streams_join;
    last = first + Fnb_output_streams_join - 1;
  }
  std::string line;
  std::string block;
  float q = -1;
  int frameNumber = -1;
  double fps = 0;
  bool video = false;
  std::int64_t pts = INT64_MIN;
  for (int i = first; i <= last && i < static_cast<int>(Foutput_streams.size()); ++i) {
    TOutputStream* ost = Foutput_streams[static_cast<size_t>(i)].get();
    const AVCodecContext* enc = ost->enc_ctx.get();
    // q is the coded quality in QP units, or -1 for copied streams and before any picture was
    // coded.
    q = ost->stream_copy || !ost->has_coded_picture
            ? -1.0f
            : static_cast<float>(ost->coded_quality) / FF_QP2LAMBDA;
    const bool isVideo = ost->st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
    // Only the first shown video stream gets frame and fps; later video streams add just their q.
    if (video && isVideo) {
      line += FormatText("q=%2.1f ", q);
      block += FormatText("stream_%d_%d_q=%.1f\n", ost->file_index, ost->index, q);
    }
    if (!video && isVideo && !ost->not_show_fps) {
      // A video stream with no frames yet is skipped entirely, including its share of the output
      // time below.
      if (ost->frame_number == 0) continue;
      frameNumber = ost->frame_number;
      const double t = static_cast<double>(now - loopStart) / AV_TIME_BASE;
      // fps is given only after more than one second of the loop: 250 frames after 10 s give 25.0.
      // Values below 9.95 get one decimal, others none.
      fps = t > 1 ? frameNumber / t : 0;
      line += FormatText("frame=%5d fps=%3.*f q=%3.1f ", frameNumber, fps < 9.95 ? 1 : 0, fps, q);
      block += FormatText("frame=%d\nfps=%.1f\nstream_%d_%d_q=%.1f\n", frameNumber, fps,
                          ost->file_index, ost->index, q);
      if (lastReport) line += "L";
      // The rounded q is counted when it falls inside the histogram. Each of the first 32 buckets
      // is then printed as one hex digit, rounded log2(count+1), so a count of 15 prints 4.
      if (Fqp_hist) {
        const long qp = std::lrintf(q);
        if (qp >= 0 && qp < static_cast<long>(Fqp_histogram.size())) ++Fqp_histogram[static_cast<size_t>(qp)];
        for (size_t j = 0; j < 32; ++j)
          line += FormatText("%X", static_cast<int>(std::lrint(std::log2(Fqp_histogram[j] + 1))));
      }
      if (enc && (enc->flags & AV_CODEC_FLAG_PSNR) && (ost->has_coded_picture || lastReport))
        AppendPsnr(ost, lastReport, line, block);
      video = true;
    }
    // The reported time is the furthest output time over unfinished streams, or over all streams
    // on the last report. It stays 0 when no stream has one.
    const std::int64_t streamPts = CurrentOutputPts(ost);
    if ((!ost->finished || lastReport) && streamPts != AV_NOPTS_VALUE)
      pts = std::max(pts, streamPts);
  }
  if (pts == INT64_MIN) pts = 0;
  // The bitrate is in kbit/s: bytes times 8 over milliseconds. 1,000,000 bytes at 8,000,000 us
  // give 8e6 / 8000 = 1000. It is -1 (N/A) with no time or no size.
  const double bitrate =
      pts && totalSize >= 0 ? totalSize * 8 / (static_cast<double>(pts) / 1000) : -1;

  line += totalSize < 0 ? std::string("size=N/A time=")
                        : FormatText("size=%8.0fkB time=", totalSize / 1024.0);
  const TClock clock = SplitTime(pts, 3);
  line += FormatText("%02d:%02d:%02d.%03d ", clock.hours, clock.minutes, clock.seconds,
                     clock.fraction);
  line += bitrate < 0 ? std::string("bitrate=N/A") : FormatText("bitrate=%6.1fkbits/s", bitrate);
  block += totalSize < 0 ? std::string("total_size=N/A\n")
                         : FormatText("total_size=%" PRId64 "\n", totalSize);
  const TClock longClock = SplitTime(pts, 6);
  // out_time_ms carries the raw microsecond value.
  block += FormatText("out_time_ms=%" PRId64 "\n", pts);
  block += FormatText("out_time=%02d:%02d:%02d.%06d\n", longClock.hours, longClock.minutes,
                      longClock.seconds, longClock.fraction);
  if (Fnb_frames_dup || Fnb_frames_drop) {
    line += FormatText(" dup=%d drop=%d", Fnb_frames_dup, Fnb_frames_drop);
    // With a callback, the line is logged for dup/drop only while FShowDupOrDrop is set. The flag
    // is cleared after every report.
    if (FShowDupOrDrop && FOnProgress) GlobalLogger()->Log(this, llInfo, line);
  }
  FShowDupOrDrop = false;
  block += FormatText("dup_frames=%d\ndrop_frames=%d\n", Fnb_frames_dup, Fnb_frames_drop);

  if (FOnProgress) {
    // MeasureFeed refreshes the fed and held figures before the callback reads them. The callback
    // gets -1 as the file on the last report and 0 for an unknown size.
    MeasureFeed(first, last);
    FOnProgress(this, lastReport ? -1 : fileIndex, frameNumber, static_cast<int>(std::lrint(fps)),
                q, static_cast<float>(bitrate), totalSize < 0 ? 0 : totalSize, pts,
                FOutputDuration);
  }
  // The console line is printed only when stats are wanted and no callback takes over, and always
  // at the end.
  if ((Fprint_stats && !FOnProgress) || lastReport) GlobalLogger()->Log(this, llInfo, line);
  if (Fprogress_avio) {
    block += FormatText("progress=%s\n", lastReport ? "end" : "continue");
    av::avio_write(Fprogress_avio.get(), reinterpret_cast<const unsigned char*>(block.data()),
                   static_cast<int>(block.size()));
    av::avio_flush(Fprogress_avio.get());
    // After "progress=end" the progress output is released, so nothing more is written there.
    if (lastReport) Fprogress_avio.reset();
  }
  if (lastReport) ReportTotals(totalSize);
}

// The output time trails the input by what the encoders hold (libx264 keeps tens of pictures for
// its look-ahead), and that part is still to be encoded when the input ends; remaining-time
// estimates need both sides.
void TCustomFFmpeg::MeasureFeed(int first, int last) {
  std::int64_t input = -1;
  std::int64_t held = 0;
  bool heldKnown = true;
  // input is the furthest time any reported stream has taken in. held is the largest gap between
  // what an audio or video encoder was fed and what it wrote. For example, sync_opts 250 at 1/25
  // is 10 s fed; with 8.4 s written, 1.6 s is held.
  for (int i = first; i <= last && i < static_cast<int>(Foutput_streams.size()); ++i) {
    const TOutputStream* ost = Foutput_streams[static_cast<size_t>(i)].get();
    const std::int64_t written = CurrentOutputPts(ost);
    const AVCodecContext* enc = ost->encoding_needed ? ost->enc_ctx.get() : nullptr;
    const bool delays = enc && (enc->codec_type == AVMEDIA_TYPE_VIDEO ||
                                enc->codec_type == AVMEDIA_TYPE_AUDIO);
    if (!delays) {  // copies and subtitles give out what they take in
      if (written != AV_NOPTS_VALUE) input = std::max(input, written);
      continue;
    }
    // An encoder that was neither fed nor has written anything is left out of both figures.
    if (ost->sync_opts == 0 && written == AV_NOPTS_VALUE) continue;  // not fed yet
    // sync_opts is the end of what the encoder was given, in its time base.
    const std::int64_t fed = av::av_rescale_q(ost->sync_opts, enc->time_base, AV_TIME_BASE_Q);
    input = std::max(input, fed);
    // An encoder that was fed but has written nothing makes the held time unknown.
    if (written == AV_NOPTS_VALUE)
      heldKnown = false;
    else
      held = std::max(held, fed - written);
  }
  // Nothing taken in yet: the work done is not known either.
  FReportedInput = std::max<std::int64_t>(input, 0);
  // The held time is -1 when it is unknown or nothing was taken in yet.
  FReportedHeld = heldKnown && input >= 0 ? held : -1;
}

// Each plane's error comes from the last coded picture. At the end it comes instead from the
// encoder's accumulated error, and the scale is multiplied by the frame count. U and V count a
// quarter of Y's samples. The "*" value divides the summed errors by the summed scales.
void TCustomFFmpeg::AppendPsnr(TOutputStream* ost, bool lastReport, std::string& line,
                               std::string& block) {
  const AVCodecContext* enc = ost->enc_ctx.get();
  static const char kPlanes[] = {'Y', 'U', 'V'};
  double errorSum = 0;
  double scaleSum = 0;
  line += "PSNR=";
  for (int j = 0; j < 3; ++j) {
    const double error = lastReport ? static_cast<double>(enc->error[j])
                                    : static_cast<double>(ost->coded_error[static_cast<size_t>(j)]);
    double scale = static_cast<double>(enc->width) * enc->height * 255.0 * 255.0;
    if (lastReport) scale *= ost->frame_number;
    if (j) scale /= 4;
    errorSum += error;
    scaleSum += scale;
    const double p = Psnr(error / scale);
    line += FormatText("%c:%2.2f ", kPlanes[j], p);
    block += FormatText("stream_%d_%d_psnr_%c=%2.2f\n", ost->file_index, ost->index,
                        kPlanes[j] + ('a' - 'A'), p);
  }
  const double all = Psnr(errorSum / scaleSum);
  line += FormatText("*:%2.2f ", all);
  block += FormatText("stream_%d_%d_psnr_all=%2.2f\n", ost->file_index, ost->index, all);
}

void TCustomFFmpeg::ReportTotals(std::int64_t totalSize) {
  const std::int64_t total = totalSize < 0 ? 0 : totalSize;
  const std::int64_t sum = Fvideo_size + Faudio_size + Fsubtitle_size + Fextra_size;
  // Muxing overhead is the file size beyond the payload, as a percentage: 1,050,000 bytes over
  // 1,000,000 of payload give 5%. With no payload it is 0 and a warning follows.
  const double overhead = sum > 0 ? static_cast<double>(total - sum) * 100.0 / sum : 0.0;
  GlobalLogger()->LogFmt(this, llInfo,
                         "video:%1.0fkB audio:%1.0fkB subtitle:%1.0f global headers:%1.0fkB "
                         "muxing overhead %f%%\r\n",
                         Fvideo_size / 1024.0, Faudio_size / 1024.0, Fsubtitle_size / 1024.0,
                         Fextra_size / 1024.0, overhead);
  if (sum == 0)
    GlobalLogger()->Log(this, llWarning,
                        "Output file is empty, nothing was encoded (check -ss / -t / -frames "
                        "parameters if used)");
  // Index 0 of the decode statistics counts successes and index 1 counts errors.
  GlobalLogger()->LogFmt(this, llInfo, "%lld frames successfully decoded, %lld decoding errors",
                         static_cast<long long>(Fdecode_error_stat[0]),
                         static_cast<long long>(Fdecode_error_stat[1]));
}

}  // namespace kino
