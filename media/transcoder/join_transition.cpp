// Joined inputs: at the end of one input the next one continues the same output. The finished
// input's decoders are drained and closed, the shared encoders drained and opened afresh, the
// counters handed on, and the next input's stamps start where the output stands.
#include <cmath>

#include "media/support/entry_tables.h"
#include "media/support/logger.h"
#include "media/transcoder/custom_ffmpeg.h"
#include "media/transcoder/encoder_settings.h"

namespace kino {

void TCustomFFmpeg::JoinTransition(int fileIndex) {
  const TInputFile* f = Finput_files[static_cast<size_t>(fileIndex)].get();
  std::vector<TInputStream*> streams;
  for (int i = 0; i < f->nb_streams; ++i)
    streams.push_back(Finput_streams[static_cast<size_t>(f->ist_index + i)].get());
  for (TInputStream* ist : streams) {
    if (!ist->decoding_needed || ist->decoder_flushed) continue;
    DecodePacket(ist, nullptr);
    av::avcodec_flush_buffers(ist->dec_ctx.get());
  }
  // What the drained decoders gave is filtered and encoded before the encoders are drained.
  DrainFilterOutputs();
  for (TInputStream* ist : streams)
    if (ist->decoding_needed && !ist->decoder_closed) CloseDecoder(ist);
  for (TInputStream* ist : streams) {
    if (ist->stream_freed) continue;
    ist->stream_freed = 1;
    ist->decoded_frame.reset();
    ist->filter_frame.reset();
    ist->opts.reset();
    av::avsubtitle_free(&ist->prev_sub.subtitle);
    ist->sub2video.frame.reset();
  }
  DrainEncoders();

  const int finishedFrom = Fost_from_idx;
  const int finishedTo = Fost_to_idx;
  ++Fjoin_file_index;
  SetOutputRange();
  for (int i = 0; i < Fnb_output_streams_join; ++i) {
    TOutputStream* ost = Foutput_streams[static_cast<size_t>(i)].get();
    if (ost->encoding_needed) ReopenJoinEncoder(ost);
  }
  for (int i = Fost_from_idx; i <= Fost_to_idx; ++i) {
    TOutputStream* ost = Foutput_streams[static_cast<size_t>(i)].get();
    if (ost->encoding_needed) AfterEncoderOpened(ost);
  }
  CarryOverJoinCounters();

  double largest = 0;
  for (int i = finishedFrom; i <= finishedTo; ++i) {
    TOutputStream* ost = Foutput_streams[static_cast<size_t>(i)].get();
    const std::int64_t pts = CurrentOutputPts(ost);
    if (pts != AV_NOPTS_VALUE) largest = std::max(largest, static_cast<double>(pts) / AV_TIME_BASE);
    ost->not_show_fps = 1;
  }
  TInputFile* next = Finput_files[static_cast<size_t>(fileIndex + 1)].get();
  next->ts_offset += std::llrint(largest * AV_TIME_BASE);
}

// A 5.1 encoder context is opened once: the stream gets a fresh one from the settings kept at
// the first opening, shared again by every joined input's copy of the stream.
void TCustomFFmpeg::ReopenJoinEncoder(TOutputStream* ost) {
  CloseEncoder(ost);
  if (!ost->enc_settings) FatalError("av_mallocz() failed");
  CodecContextPtr fresh = CloneEncoderSettings(ost->enc_settings.get(), ost->enc);
  if (!fresh) FatalError("av_mallocz() failed");
  AVCodecContext* enc = fresh.get();
  enc->codec_id = ost->codec_id_bak;
  enc->max_b_frames = ost->max_b_frames;
  av::av_reduce(&enc->sample_aspect_ratio.num, &enc->sample_aspect_ratio.den,
                ost->st->sample_aspect_ratio.num, ost->st->sample_aspect_ratio.den, 255);
  const std::shared_ptr<AVCodecContext> old = ost->enc_ctx;
  const std::shared_ptr<AVCodecContext> shared = ShareCodecContext(fresh.release());
  for (const auto& other : Foutput_streams)
    if (other->enc_ctx == old) other->enc_ctx = shared;
  ApplyThreadsRule(ost);
  ost->opts_bak.reset();
  av::av_dict_copy(ost->opts_bak.address(), ost->opts.get(), 0);
  const int ret = av::avcodec_open2(enc, ost->enc, ost->opts.address());
  if (ret < 0)
    FatalErrorFmt("Error while opening encoder for output stream #%d:%d (%s) - maybe incorrect "
                  "parameters such as bit_rate, rate, width or height. Please check error log "
                  "message(reported by FFLogger) to find out more detail information.",
                  ost->file_index, ost->index, ost->enc->name);
  ost->is_avcodec_closed = 0;
  FEncoderList.Register(ost);
  ost->opts.reset(ost->opts_bak.release());
}

// Each later copy of a stream continues the counters and the time line of the one before.
void TCustomFFmpeg::CarryOverJoinCounters() {
  const size_t span = static_cast<size_t>(Fnb_output_streams_join);
  for (size_t i = static_cast<size_t>(Fost_from_idx); i < Foutput_streams.size(); ++i) {
    if (i < span) continue;
    TOutputStream* ost = Foutput_streams[i].get();
    const TOutputStream* prev = Foutput_streams[i - span].get();
    ost->sync_opts = prev->sync_opts;
    ost->frame_number = prev->frame_number;
    ost->last_pts = prev->last_pts;
    ost->last_dts = prev->last_dts;
    ost->last_mux_dts = prev->last_mux_dts;
    ost->end_pts = prev->end_pts;
    if (ost->sync_ist && prev->sync_ist) ost->sync_ist->pts = prev->sync_ist->pts;
  }
}

}  // namespace kino
