// The per-file option set: what one parse of an input or output option string collects for the
// opener of that file. Member initialisers are the values after InitFileOptions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "media/options/option_def.h"

namespace kino {

// Built by -map.
struct TStreamMap {
  int disabled = 0;
  int file_index = 0;
  int stream_index = 0;
  int sync_file_index = 0;
  int sync_stream_index = 0;
  std::string linklabel;  // label of a complex filtergraph output, else empty
};

// Built by -map_channel; -1 means any stream (output pair) or a muted channel (channel_idx).
struct TAudioChannelMap {
  int file_idx = 0;
  int stream_idx = 0;
  int channel_idx = 0;
  int ofile_idx = 0;
  int ostream_idx = 0;
};

constexpr std::int64_t kNoTime = AV_NOPTS_VALUE;  // 0x8000000000000000
constexpr std::int64_t kInt64Max = INT64_MAX;

struct TFileOptionSet {
  TOptionGroup* g = nullptr;  // the file group of the parse context

  std::int64_t start_time = kNoTime;              // -ss, -ss_microsecond
  std::int64_t start_time_eof = kNoTime;          // -sseof
  int stream_loop = 0;                            // -stream_loop
  int bitexact = 0;                               // -bitexact
  std::optional<std::string> format;              // -f
  TSpecList<std::string> codec_names;             // -c, -codec
  TSpecList<int> audio_channels;                  // -ac
  TSpecList<int> audio_sample_rate;               // -ar
  TSpecList<std::string> frame_rates;             // -r
  TSpecList<std::string> frame_sizes;             // -s
  TSpecList<std::string> frame_pix_fmts;          // -pix_fmt
  std::int64_t input_ts_offset = 0;               // -itsoffset, -itsoffset_microsecond
  int rate_emu = 0;                               // -re
  int accurate_seek = 1;                          // -accurate_seek
  TSpecList<double> ts_scale;                     // -itsscale
  TSpecList<std::string> dump_attachment;         // -dump_attachment
  std::vector<TStreamMap> stream_maps;            // -map
  std::vector<TAudioChannelMap> audio_channel_maps;  // -map_channel
  int metadata_global_manual = 0;
  int metadata_streams_manual = 0;
  int metadata_chapters_manual = 0;
  std::vector<std::string> attachments;           // -attach
  int chapters_input_file = 2147483647;           // -map_chapters; no choice made
  std::int64_t recording_time = kInt64Max;        // -t, -t_microsecond
  std::int64_t stop_time = kInt64Max;             // -to, -to_microsecond
  std::int64_t limit_filesize = kInt64Max;        // -fs
  float mux_preload = 0.0f;                       // -muxpreload
  float mux_max_delay = 0.7f;                     // -muxdelay
  int shortest = 0;                               // -shortest
  int video_disable = 0;                          // -vn
  int audio_disable = 0;                          // -an
  int subtitle_disable = 0;                       // -sn
  int data_disable = 0;                           // -dn
  std::vector<int> streamid_map;                  // -streamid, by output stream index

  TSpecList<std::string> metadata;                // -metadata
  TSpecList<std::int64_t> max_frames;             // -frames
  TSpecList<std::string> bitstream_filters;       // -bsf
  TSpecList<std::string> codec_tags;              // -tag
  TSpecList<std::string> sample_fmts;             // -sample_fmt
  TSpecList<double> qscale;                       // -q
  TSpecList<std::string> forced_key_frames;       // -force_key_frames
  TSpecList<int> force_fps;                       // -force_fps
  TSpecList<std::string> frame_aspect_ratios;     // -aspect
  TSpecList<std::string> rc_overrides;            // -rc_override
  TSpecList<std::string> intra_matrices;          // -intra_matrix
  TSpecList<std::string> inter_matrices;          // -inter_matrix
  TSpecList<int> top_field_first;                 // -top
  TSpecList<std::string> metadata_map;            // -map_metadata
  TSpecList<int> copy_initial_nonkeyframes;       // -copyinkf
  TSpecList<int> copy_prior_start;                // -copypriorss
  TSpecList<std::string> filters;                 // -filter
  TSpecList<std::string> filter_scripts;          // -filter_script
  TSpecList<int> reinit_filters;                  // -reinit_filter
  TSpecList<int> fix_sub_duration;                // -fix_sub_duration
  TSpecList<std::string> canvas_sizes;            // -canvas_size
  TSpecList<int> passes;                          // -pass
  TSpecList<std::string> passlogfiles;            // -passlogfile
  TSpecList<int> guess_layout_max;                // -guess_layout_max
  TSpecList<std::string> apad;                    // -apad
  TSpecList<int> autorotate;                      // -autorotate, -noautorotate
  TSpecList<int> max_muxing_queue_size;           // -max_muxing_queue_size
  TSpecList<std::string> dispositions;            // -disposition
  TSpecList<std::string> fps_modes;               // -fps_mode
};

}  // namespace kino
