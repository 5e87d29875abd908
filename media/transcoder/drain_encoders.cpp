// The end of the encoders: what they still hold is received and written; then the bitstream
// filters give out what they hold. And the video statistics file.
#include <cmath>
#include <cstdio>

#include "media/support/entry_tables.h"
#include "media/support/logger.h"
#include "media/transcoder/custom_ffmpeg.h"

namespace kino {

// Streams Fost_from_idx through Fost_to_idx inclusive are drained, each at most once: the flag is
// set before draining, so repeated calls skip them. Bitstream filters are flushed after every
// encoder.
void TCustomFFmpeg::DrainEncoders() {
  for (int i = Fost_from_idx; i <= Fost_to_idx; ++i) {
    TOutputStream* ost = Foutput_streams[static_cast<size_t>(i)].get();
    if (ost->encoder_flushed) continue;
    ost->encoder_flushed = 1;
    DrainEncoder(ost);
  }
  FlushBitstreamFilters();
}

// Skips streams that are not encoded, have no context, or are not open, as well as subtitle
// encoders. An audio encoder with frame_size at most 1 and no delay capability is taken to hold
// nothing.
void TCustomFFmpeg::DrainEncoder(TOutputStream* ost) {
  if (!ost->encoding_needed || !ost->enc_ctx) return;
  AVCodecContext* enc = ost->enc_ctx.get();
  if (!av::avcodec_is_open(enc)) return;
  const bool delays = (ost->enc->capabilities & AV_CODEC_CAP_DELAY) != 0;
  if (enc->codec_type == AVMEDIA_TYPE_AUDIO && enc->frame_size <= 1 && !delays) return;
  if (enc->codec_type != AVMEDIA_TYPE_AUDIO && enc->codec_type != AVMEDIA_TYPE_VIDEO) return;
  const bool video = enc->codec_type == AVMEDIA_TYPE_VIDEO;
  // The null frame signals end of stream. AVERROR_EOF means it was already signalled and is not
  // treated as a failure.
  const int ret = av::avcodec_send_frame(enc, nullptr);
  if (ret < 0 && ret != AVERROR_EOF)
    EncodingFailed(video ? "Video encoding failed" : "Audio encoding failed", ret);
  // Receives packets until the encoder reports EAGAIN or EOF.
  ReceiveAndWrite(OutputFileOf(ost), ost, true);
}

// Filters that hold packets back give them out at the end.
void TCustomFFmpeg::FlushBitstreamFilters() {
  for (int i = Fost_from_idx; i <= Fost_to_idx; ++i) {
    TOutputStream* ost = Foutput_streams[static_cast<size_t>(i)].get();
    if (ost->bitstream_filters.empty()) continue;
    // Shared by joined inputs: drained once, after the last input.
    if (FJoinMode && Fjoin_file_index < static_cast<int>(Finput_files.size()) - 1) continue;
    // A null packet tells the filter to release what it holds.
    FilterBitstream(nullptr, ost, 0);
  }
}

void TCustomFFmpeg::WriteVideoStats(TOutputStream* ost, int frameSize) {
  // The file is opened on first use with "w", so any earlier contents are truncated.
  if (!Fvstats_file) {
    std::FILE* file = std::fopen(Fvstats_filename->c_str(), "w");
    if (!file) FatalError("fopen() failed: " + *Fvstats_filename);
    Fvstats_file.reset(file);
  }
  std::FILE* out = Fvstats_file.get();
  const AVCodecContext* enc = ost->enc_ctx.get();
  std::fprintf(out, "frame= %5d q= %2.1f ", ost->frame_number,
               ost->coded_quality / static_cast<double>(FF_QP2LAMBDA));
  if (enc->flags & AV_CODEC_FLAG_PSNR) {
    // PSNR comes from the first squared-error sum normalised by width × height × 255².
    const double error = static_cast<double>(ost->coded_error[0]) /
                         (enc->width * enc->height * 255.0 * 255.0);
    std::fprintf(out, "PSNR= %6.2f ", -10.0 * std::log10(error));
  }
  std::fprintf(out, "f_size= %6d ", frameSize);
  double time = 0;
  const std::int64_t pts = CurrentOutputPts(ost);
  if (pts != AV_NOPTS_VALUE) time = static_cast<double>(pts) / AV_TIME_BASE;
  // A floor of 0.01 s keeps the average from dividing by zero at the start.
  if (time < 0.01) time = 0.01;
  // One frame's bits over one tick of the encoder time base: 5000 bytes at 1/25 give
  // 5000·8·25/1000 = 1000 kbit/s.
  const double bitrate = frameSize * 8 / av_q2d(enc->time_base) / 1000.0;
  const double average = static_cast<double>(Fvideo_size) * 8 / time / 1000.0;
  std::fprintf(out, "s_size= %8.0fkB time= %0.3f br= %7.1fkbits/s avg_br= %7.1fkbits/s ",
               static_cast<double>(Fvideo_size) / 1024, time, bitrate, average);
  std::fprintf(out, "type= %c\n",
               av::av_get_picture_type_char(static_cast<AVPictureType>(ost->coded_pict_type)));
}

}  // namespace kino
