// Records of the task's engine state: the opened files, their streams and the filtergraphs. The
// option processing creates and fills them (opening inputs and outputs, mapping, output streams,
// filtergraphs); the transcoder reads and runs them. Records are owned by the task's arrays
// (std::unique_ptr); the pointers between records do not own.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "media/support/ffmpeg_ptr.h"
#include "media/support/file_gate.h"

namespace kino {

struct TInputStream;
struct TOutputStream;
struct TFilterGraph;

// A filtergraph input, fed by an input stream through a buffer source.
struct TInputFilter {
  AVFilterContext* filter = nullptr;
  TInputStream* ist = nullptr;
  TFilterGraph* graph = nullptr;
  std::string name;
};

// A filtergraph output, ending in a buffer sink that feeds an output stream.
struct TOutputFilter {
  AVFilterContext* filter = nullptr;
  TOutputStream* ost = nullptr;
  TFilterGraph* graph = nullptr;
  std::string name;
  FilterInOutPtr out_tmp;  // the unconnected output while the graph is being set up
};

struct TFilterGraph {
  int index = 0;
  std::string graph_desc;
  FilterGraphPtr graph;
  int reconfiguration = 0;
  std::vector<std::unique_ptr<TInputFilter>> inputs;
  std::vector<std::unique_ptr<TOutputFilter>> outputs;

  int nb_inputs() const { return static_cast<int>(inputs.size()); }
  int nb_outputs() const { return static_cast<int>(outputs.size()); }
};

// Owners that the records need beside those of ffmpeg_ptr.h.
struct ExprDeleter {
  void operator()(AVExpr* p) const { av::av_expr_free(p); }
};
using ExprPtr = std::unique_ptr<AVExpr, ExprDeleter>;
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// An input container, opened with OpenInputUnicodeAware (closed the matching way), or the
// stand-in that holds what was read of an input while it is closed (no demuxer state, no file).
struct InputFileCloser {
  bool standIn = false;
  void operator()(AVFormatContext* p) const;
};
using InputFileContextPtr = std::unique_ptr<AVFormatContext, InputFileCloser>;

// An output container. Joined inputs share one container among several output file records, so
// it is shared; when the last holder lets go, its file is closed (unless the format writes
// without one), deleted when it is still empty (0 bytes) and the gate created it, and the
// context is freed. The gate's callbacks are installed on it; the gate must outlive it.
using OutputFileContextPtr = std::shared_ptr<AVFormatContext>;
OutputFileContextPtr MakeOutputFileContext(AVFormatContext* ctx, TFileGate* gate);
// Closes the output's file if open, deletes it when its size is 0 and the gate created it,
// frees the context.
void CloseOutputContext(AVFormatContext* ctx, TFileGate* gate) noexcept;

// A channel layout owner (the library's layout may hold an allocated channel map).
struct TChannelLayout {
  AVChannelLayout layout{};
  TChannelLayout() = default;
  ~TChannelLayout();
  TChannelLayout(const TChannelLayout&) = delete;
  TChannelLayout& operator=(const TChannelLayout&) = delete;
  // Copies src (an empty layout when src is null); 0 or a library code.
  int assign(const AVChannelLayout* src);
};

// What opening an input again needs when it was closed while its task waited to run.
struct TInputReopen {
  AVDict format_opts;  // the container options as they were handed to the first opening
  AVDict codec_opts;   // the options its streams were probed with
  bool forced_codecs = false;  // decoders forced by name: the streams' codec ids are theirs
  bool seek = false;           // -ss: seek to seek_timestamp (container time) after opening
  std::int64_t seek_timestamp = 0;
};

struct TInputFile {
  InputFileContextPtr ctx;
  TInputReopen reopen;
  bool closed = false;  // ctx is the stand-in: the file is opened again when the task starts
  int eof_reached = 0;
  int eagain = 0;
  int ist_index = 0;                  // index of its first stream in the task's input streams
  std::int64_t input_ts_offset = 0;   // -itsoffset
  std::int64_t ts_offset = 0;         // added to every time stamp; joins add the files before
  std::int64_t last_ts = 0;
  std::int64_t start_time = 0;        // -ss, AV_NOPTS_VALUE when none
  std::int64_t recording_time = 0;    // -t, INT64_MAX when none
  int nb_streams = 0;
  int nb_streams_warn = 0;
  int rate_emu = 0;
  int accurate_seek = 0;
  // -stream_loop: loops still to go (-1 for ever). The passes read so far last loop_duration
  // (in loop_time_base, the time base of the stream that measured it), added to the next pass.
  int loop = 0;
  std::int64_t loop_duration = 0;
  AVRational loop_time_base{1, AV_TIME_BASE};
  int pass_packets = 0;
};

// The subtitle last decoded (for -fix_sub_duration).
struct TISprev_sub {
  int got_output = 0;
  int ret = 0;
  AVSubtitle subtitle{};
};

// The canvas of a subtitle stream feeding a video filter input.
struct TISsub2video {
  std::int64_t last_pts = 0;
  std::int64_t end_pts = 0;
  FramePtr frame;
  int w = 0;
  int h = 0;
};

struct TInputStream {
  TInputStream() = default;
  ~TInputStream();
  TInputStream(const TInputStream&) = delete;
  TInputStream& operator=(const TInputStream&) = delete;

  int file_index = 0;
  AVStream* st = nullptr;
  int discard = 1;  // no output uses it
  int decoding_needed = 0;
  const AVCodec* avdec = nullptr;  // the decoder chosen at opening, may be null
  // The decoder context, filled from the stream's codecpar when the input is opened (with
  // pkt_timebase); opened by the transcoder. Always present after opening.
  CodecContextPtr dec_ctx;
  FramePtr decoded_frame;
  FramePtr filter_frame;
  std::int64_t start = 0;
  std::int64_t next_dts = 0;
  std::int64_t dts = 0;
  std::int64_t next_pts = 0;
  std::int64_t pts = 0;
  int wrap_correction_done = 0;
  std::int64_t filter_in_rescale_delta_last = 0;
  double ts_scale = 1.0;
  int is_start = 0;
  int saw_first_ts = 0;
  int showed_multi_packet_warning = 0;
  AVDict opts;  // decoder options
  AVRational framerate{0, 0};  // -r on the input
  int top_field_first = 0;
  int guess_layout_max = 0;
  int autorotate = 1;  // turn the pictures upright by the display matrix
  // -stream_loop: the first and last packet time over all passes (stream time base), and the
  // samples of the last sound frame decoded (the length of the stream's last frame).
  std::int64_t min_pts = INT64_MAX;
  std::int64_t max_pts = INT64_MIN;
  int last_frame_samples = 0;

  int resample_height = 0;
  int resample_width = 0;
  int resample_pix_fmt = 0;
  int resample_sample_fmt = 0;
  int resample_sample_rate = 0;
  int resample_channels = 0;
  TChannelLayout resample_channel_layout;

  int fix_sub_duration = 0;
  TISprev_sub prev_sub;
  TISsub2video sub2video;
  int dr1 = 0;
  std::vector<TInputFilter*> filters;  // owned by their graphs
  int reinit_filters = 0;
  int frame_number = 0;
  int decoder_flushed = 0;
  int decoder_closed = 0;
  int stream_freed = 0;
  int join_used = 0;

  int nb_filters() const { return static_cast<int>(filters.size()); }
};

struct TOutputFile {
  OutputFileContextPtr ctx;  // shared by the records of joined inputs
  // The file (the container's url) is opened when the task starts, not while the task waits.
  bool io_pending = false;
  AVDict opts;               // format options
  int ost_index = 0;         // index of its first stream in the task's output streams
  std::int64_t recording_time = INT64_MAX;
  std::int64_t start_time = AV_NOPTS_VALUE;
  std::int64_t limit_filesize = INT64_MAX;
  int shortest = 0;
};

// The variables of a -force_key_frames "expr:" expression.
enum TForcedKeyFrameVar { kfN, kfNForced, kfPrevForcedN, kfPrevForcedT, kfT, kfVarCount };

struct TOutputStream {
  int file_index = 0;
  int index = 0;          // stream number inside its file
  int source_index = -1;  // input stream index, -1 for none
  AVStream* st = nullptr;
  int encoding_needed = 0;
  int frame_number = 0;
  TInputStream* sync_ist = nullptr;
  std::int64_t sync_opts = 0;
  std::int64_t first_pts = 0;
  std::int64_t last_mux_dts = AV_NOPTS_VALUE;
  // The -bsf chain in order; allocated when the stream is created, initialised by the transcoder
  // (par_in from the stream). Shared with the copies a join makes.
  std::vector<std::shared_ptr<AVBSFContext>> bitstream_filters;
  const AVCodec* enc = nullptr;
  // The encoder context (the stream's codec settings; for stream copy only its options apply).
  // Shared with the copies a join makes: one encoder serves every joined input.
  std::shared_ptr<AVCodecContext> enc_ctx;
  std::int64_t max_frames = INT64_MAX;
  FramePtr filtered_frame;
  AVRational frame_rate{0, 0};
  int force_fps = 0;
  int top_field_first = -1;
  AVRational frame_aspect_ratio{0, 0};

  std::vector<std::int64_t> forced_kf_pts;
  int forced_kf_index = 0;
  std::string forced_keyframes;
  ExprPtr forced_keyframes_pexpr;
  std::array<double, kfVarCount> forced_keyframes_expr_const_values{};

  std::vector<int> audio_channels_map;  // at most 32 entries
  std::string logfile_prefix;
  FilePtr logfile;  // the pass-1 log file
  TOutputFilter* filter = nullptr;  // owned by its graph
  std::string avfilter;
  int user_filters = 0;  // avfilter came from -filter or -filter_script
  std::int64_t sws_flags = 0;
  AVDict opts;
  AVDict swr_opts;
  AVDict resample_opts;
  std::string apad;
  int finished = 0;
  int unavailable = 0;
  int stream_copy = 0;
  std::string attachment_filename;
  int copy_initial_nonkeyframes = 0;
  int copy_prior_start = 0;
  int keep_pix_fmt = 0;
  std::string disposition;       // -disposition, empty when not given
  int vsync_method = -1;         // -fps_mode; -1: the task's -vsync
  int max_muxing_queue_size = 128;  // accepted; packets are written as they come

  // The task's own bookkeeping.
  AVCodecID codec_id_bak = AV_CODEC_ID_NONE;
  AVDict opts_bak;
  int max_b_frames = 0;
  int not_show_fps = 0;
  int encoder_flushed = 0;
  std::int64_t last_pts = AV_NOPTS_VALUE;
  std::int64_t last_dts = AV_NOPTS_VALUE;
  int is_filter_codec_opts = 0;
  int is_avcodec_get_context_defaults = 0;
  int is_avcodec_opened = 0;
  int is_avcodec_closed = 0;
  // The encoder's settings before its first opening: joins open a fresh encoder context from
  // them for every further input (a 5.1 context cannot be opened twice).
  CodecContextPtr enc_settings;
  // What the encoder said of the last coded picture (quality, picture type, squared errors).
  int coded_quality = 0;
  int coded_pict_type = 0;
  std::array<std::uint64_t, 4> coded_error{};
  bool has_coded_picture = false;
  // The end (stamp + duration, stream time base) of the last packet handed to the muxer.
  std::int64_t end_pts = AV_NOPTS_VALUE;
  // Video: the latest filtered picture; slots before the next picture's time repeat it.
  FramePtr held_frame;
  bool held_shown = false;
  std::array<std::int64_t, 3> recent_held_slots{};  // how often gaps repeated it, newest first
  FramePtr emitted_frame;  // the reference one slot encodes (hooks draw on it, not on the held)
  int video_ended = 0;     // the sink ended and the held picture had its last slots

  int forced_kf_count() const { return static_cast<int>(forced_kf_pts.size()); }
  int audio_channels_mapped() const { return static_cast<int>(audio_channels_map.size()); }
};

// A bitstream filter context shared the way the chain needs it.
inline std::shared_ptr<AVBSFContext> ShareBsfContext(AVBSFContext* ctx) {
  return std::shared_ptr<AVBSFContext>(ctx, AVDeleter());
}
// An encoder context shared the way joins need it.
inline std::shared_ptr<AVCodecContext> ShareCodecContext(AVCodecContext* ctx) {
  return std::shared_ptr<AVCodecContext>(ctx, AVDeleter());
}

}  // namespace kino
