// The option table: every option word an input or output option string may hold.
#include "media/options/ffmpeg_opt.h"
#include "media/support/errors.h"

namespace kino {
namespace {

using S = TFileOptionSet;

// Builds a row whose target is a place to store the value, kept in u.dst_ptr; only name, flags,
// u.dst_ptr and help are set here, and the flag bits go in exactly as the caller passes them.
TOptionDef Var(const char* name, std::uint32_t flags, TOptionDst dst, const char* help) {
  TOptionDef row;
  row.name = name;
  row.flags = flags;
  row.u.dst_ptr = dst;
  row.help = help;
  return row;
}

// Builds a row whose target is a handler, kept in u.func_arg. The handler is taken by value and
// then moved, so rows that share one handler object, such as info or refuse in AddToolRows, each
// hold their own copy.
TOptionDef Fn(const char* name, std::uint32_t flags, TOptionHandler handler, const char* help) {
  TOptionDef row;
  row.name = name;
  row.flags = flags;
  row.u.func_arg = std::move(handler);
  row.help = help;
  return row;
}

}  // namespace

// Makes a handler that ignores the option word it was called with and parses arg again under
// target. For example, the "vframes" row turns "100" into a parse of "frames:v" with "100". It
// captures this rather than FOptionDef, so the table is read when the handler runs. That matters
// because these handlers are made during BuildOptionTable, while FOptionDef is still unset. target
// is kept as a raw pointer, and every caller here passes a string literal.
TOptionHandler TCustomFFmpegOpt::Applies(const char* target) {
  return [this, target](TFileOptionSet* o, const std::string&, const std::string& arg) {
    return parse_single_option(o, target, arg, FOptionDef);
  };
}

// Makes a handler that rewrites an old-style word by moving its first letter behind a colon. The
// part of opt from the first ':' onwards is dropped. For example, "vtag" becomes "tag:v", "absf"
// becomes "bsf:a" and "stag" becomes "tag:s".
TOptionHandler TCustomFFmpegOpt::AppliesOldToNew() {
  return [this](TFileOptionSet* o, const std::string& opt, const std::string& arg) {
    const std::string name = opt.substr(0, opt.find(':'));
    return parse_single_option(o, name.substr(1) + ":" + name[0], arg, FOptionDef);
  };
}

// Wraps a member function of this object as a handler. Every such row captures this, so the table
// is usable only while this object lives, and ReleaseOptionTable drops the handlers along with the
// rows.
TOptionHandler TCustomFFmpegOpt::H(TOptionMethod method) {
  return [this, method](TFileOptionSet* o, const std::string& opt, const std::string& arg) {
    return (this->*method)(o, opt, arg);
  };
}

// Builds the table once: a non-null FOptionDef means it already exists. The order of the Add calls
// is the order of the rows in the finished table.
void TCustomFFmpegOpt::BuildOptionTable() {
  if (FOptionDef) return;
  // FOptionDef will point into this buffer. The reserve and the size Check below show the rows fit
  // the reserved capacity, so nothing in the table ever expects the buffer to move.
  _OptionDef.reserve(kOptionTableCapacity);
  AddToolRows(_OptionDef);
  AddGlobalRows(_OptionDef);
  AddGlobalHandlerRows(_OptionDef);
  AddFileValueRows(_OptionDef);
  AddFileHandlerRows(_OptionDef);
  // FOptionDef is a bare pointer with no length, so code that walks the table can only stop at
  // this row.
  _OptionDef.push_back(TOptionDef{});  // ends the table
  // The count checked here includes the end row pushed just above.
  Check(_OptionDef.size() <= static_cast<size_t>(kOptionTableCapacity));
  // Set only after every row is in place, so a non-null FOptionDef always means a complete,
  // terminated table.
  FOptionDef = _OptionDef.data();
}

// The pointer is cleared before the rows go, so it never points at freed rows. Swapping with an
// empty vector releases the storage itself, not just the rows. After this call, BuildOptionTable
// builds the table anew.
void TCustomFFmpegOpt::ReleaseOptionTable() noexcept {
  FOptionDef = nullptr;
  std::vector<TOptionDef>().swap(_OptionDef);
}

// Information requests and refused options of a command-line tool.
void TCustomFFmpegOpt::AddToolRows(std::vector<TOptionDef>& t) {
  // Made once here and copied into every row that uses them.
  const TOptionHandler info = H(&TCustomFFmpegOpt::opt_info);
  const TOptionHandler refuse = H(&TCustomFFmpegOpt::opt_refuse);
  t.push_back(Fn("L", 0x800, info, "show license"));
  // Each spelling gets its own row with the same handler, flags and help text.
  for (const char* name : {"h", "?", "help", "-help"}) t.push_back(Fn(name, 0x800, info, "show help"));
  t.push_back(Fn("version", 0x800, info, "show version"));
  t.push_back(Fn("formats", 0x800, info, "show available formats"));
  t.push_back(Fn("codecs", 0x800, info, "show available codecs"));
  t.push_back(Fn("decoders", 0x800, info, "show available decoders"));
  t.push_back(Fn("encoders", 0x800, info, "show available encoders"));
  t.push_back(Fn("bsfs", 0x800, info, "show available bit stream filters"));
  t.push_back(Fn("protocols", 0x800, info, "show available protocols"));
  t.push_back(Fn("filters", 0x800, info, "show available filters"));
  t.push_back(Fn("pix_fmts", 0x800, info, "show available pixel formats"));
  t.push_back(Fn("layouts", 0x800, info, "show standard channel layouts"));
  t.push_back(Fn("sample_fmts", 0x800, info, "show available audio sample formats"));
  t.push_back(Fn("colors", 0x800, info, "show available color names"));
  // "loglevel" and "v" each wrap opt_loglevel separately but behave the same.
  t.push_back(Fn("loglevel", 0x1, H(&TCustomFFmpegOpt::opt_loglevel), "set logging level"));
  t.push_back(Fn("v", 0x1, H(&TCustomFFmpegOpt::opt_loglevel), "set logging level"));
  // This refused row has flags 0x0, while the other refused rows use 0x800.
  t.push_back(Fn("report", 0x0, refuse, "generate a report"));
  t.push_back(Fn("max_alloc", 0x1, H(&TCustomFFmpegOpt::opt_max_alloc),
                 "set maximum size of a single allocated block"));
  t.push_back(Fn("cpuflags", 0x1, H(&TCustomFFmpegOpt::opt_cpuflags), "force specific cpu flags"));
}

// Global settings: variables of the task.
void TCustomFFmpegOpt::AddGlobalRows(std::vector<TOptionDef>& t) {
  // In global rows, dst is the address of a field of this object. File rows instead pass pointers
  // to members of TFileOptionSet (&S::...), which name a field but belong to no set in particular.
  t.push_back(Var("y", 0x2, &Ffile_overwrite, "overwrite output files"));
  t.push_back(Var("n", 0x2, &Fno_file_overwrite, "never overwrite output files"));
  t.push_back(Var("dump", 0x6, &Fdo_pkt_dump, "dump each input packet"));
  t.push_back(Var("hex", 0x6, &Fdo_hex_dump, "when dumping packets, also dump the payload"));
  t.push_back(Var("async", 0x85, &Faudio_sync_method, "audio sync method"));
  t.push_back(Var("adrift_threshold", 0x105, &Faudio_drift_threshold, "audio drift threshold"));
  t.push_back(Var("copyts", 0x6, &Fcopy_ts, "copy timestamps"));
  t.push_back(Var("copytb", 0x85, &Fcopy_tb, "copy input stream time base when stream copying"));
  t.push_back(Var("dts_delta_threshold", 0x105, &Fdts_delta_threshold,
                  "timestamp discontinuity delta threshold"));
  t.push_back(Var("dts_error_threshold", 0x105, &Fdts_error_threshold,
                  "timestamp error delta threshold"));
  t.push_back(Var("xerror", 0x6, &Fexit_on_error, "exit on error"));
  t.push_back(Var("stats", 0x2, &Fprint_stats, "print progress report during encoding"));
  t.push_back(Var("debug_ts", 0x6, &Fdebug_ts, "print timestamp debugging info"));
  t.push_back(Var("max_error_rate", 0x101, &Fmax_error_rate, "maximum error rate"));
  t.push_back(Var("bits_per_raw_sample", 0x91, &Fframe_bits_per_raw_sample,
                  "set the number of bits per raw sample"));
  // The deprecation notes in these help texts are text only; the rows still store into their
  // fields like the others.
  t.push_back(Var("intra", 0x16, &Fintra_only, "deprecated use -g 1"));
  t.push_back(Var("vdt", 0x95, &Fvideo_discard, "discard threshold"));
  t.push_back(Var("deinterlace", 0x16, &Fdo_deinterlace,
                  "this option is deprecated, use the yadif filter instead"));
  t.push_back(Var("psnr", 0x16, &Fdo_psnr, "calculate PSNR of compressed frames"));
  t.push_back(Var("dc", 0x95, &Fintra_dc_precision, "intra_dc_precision"));
  t.push_back(Var("qphist", 0x16, &Fqp_hist, "show QP histogram"));
  t.push_back(Var("vol", 0xA1, &Faudio_volume, "change audio volume (256=normal)"));
  t.push_back(Var("isync", 0x6, &Finput_sync, "this option is deprecated and does nothing"));
  t.push_back(Var("override_ffserver", 0x80006, &Foverride_ffserver,
                  "override the options from ffserver"));
  t.push_back(Var("hide_banner", 0x6, &Fhide_banner, "do not show program banner"));
}

void TCustomFFmpegOpt::AddGlobalHandlerRows(std::vector<TOptionDef>& t) {
  // Every refused row in this group shares the flags 0x800.
  const TOptionHandler refuse = H(&TCustomFFmpegOpt::opt_refuse);
  t.push_back(Fn("pre", 0x800, refuse, "preset name"));
  t.push_back(Fn("benchmark", 0x800, refuse, "add timings for benchmarking"));
  t.push_back(Fn("benchmark_all", 0x800, refuse, "add timings for each task"));
  t.push_back(Fn("progress", 0x5, H(&TCustomFFmpegOpt::opt_progress),
                 "write program-readable progress information"));
  t.push_back(Fn("stdin", 0x800, refuse, "enable or disable interaction on standard input"));
  t.push_back(Fn("timelimit", 0x800, refuse, "set max runtime in seconds"));
  t.push_back(Fn("vsync", 0x5, H(&TCustomFFmpegOpt::opt_vsync), "video sync method"));
  // "filter_complex" and "lavfi" are two rows that call the same handler.
  for (const char* name : {"filter_complex", "lavfi"})
    t.push_back(Fn(name, 0x5, H(&TCustomFFmpegOpt::opt_filter_complex),
                   "create a complex filtergraph"));
  t.push_back(Fn("filter_complex_script", 0x5, H(&TCustomFFmpegOpt::opt_filter_complex_script),
                 "read complex filtergraph description from a file"));
  // Both spellings reach opt_sameq.
  for (const char* name : {"sameq", "same_quant"})
    t.push_back(Fn(name, 0x14, H(&TCustomFFmpegOpt::opt_sameq), "Removed"));
  t.push_back(Fn("vstats", 0x14, H(&TCustomFFmpegOpt::opt_vstats),
                 "dump video coding statistics to file"));
  t.push_back(Fn("vstats_file", 0x15, H(&TCustomFFmpegOpt::opt_vstats_file),
                 "dump video coding statistics to file"));
  t.push_back(Fn("vc", 0x15, H(&TCustomFFmpegOpt::opt_video_channel), "deprecated, use -channel"));
  t.push_back(Fn("tvstd", 0x15, H(&TCustomFFmpegOpt::opt_video_standard),
                 "deprecated, use -standard"));
  t.push_back(Fn("vhook", 0x15, H(&TCustomFFmpegOpt::opt_vhook), "insert video processing module"));
  t.push_back(Fn("VideoHookBitsPixel", 0x15, H(&TCustomFFmpegOpt::opt_video_hook_bits_pixel),
                 "VideoHookBitsPixel"));
  // Start and length in seconds belong to the file they are written for (per-file, both
  // directions), so that they reach the file's -ss and -t.
  t.push_back(Fn("TimeStart", 0xC2005, H(&TCustomFFmpegOpt::opt_time_start), "TimeStart"));
  // Each spelling is a separate row; the lower-case and capitalised forms share the handler and
  // flags.
  t.push_back(Fn("timestart", 0xC2005, H(&TCustomFFmpegOpt::opt_time_start), "timestart"));
  t.push_back(Fn("TimeLength", 0xC2005, H(&TCustomFFmpegOpt::opt_time_length), "TimeLength"));
  t.push_back(Fn("timelength", 0xC2005, H(&TCustomFFmpegOpt::opt_time_length), "timelength"));
  // opt_marker is given the option word, so one handler serves all seven names. Each row's help
  // text is its own name.
  for (const char* name : {"AudioInputHook", "AudioOutputHook", "VideoInputHook",
                           "VideoOutputHook", "FrameInputHook", "FrameOutputHook", "Join"})
    t.push_back(Fn(name, 0x800, H(&TCustomFFmpegOpt::opt_marker), name));
}

// Per-file options stored in the per-file option set.
void TCustomFFmpegOpt::AddFileValueRows(std::vector<TOptionDef>& t) {
  // Each help text is shared by a plain row and its "_microsecond" row. Both rows of a pair write
  // the same field and differ only in their flags.
  const char* const durationText = "record or transcode \"duration\" seconds of audio/video";
  const char* const stopText = "record or transcode stop time";
  const char* const startText = "set the start time offset";
  const char* const offsetText = "set the input ts offset";
  // &S::format is a pointer to a member of TFileOptionSet, so the row names the field without
  // naming a set.
  t.push_back(Var("f", 0xC4009, &S::format, "force format"));
  // "c" and "codec" both store into S::codec_names with the same flags.
  t.push_back(Var("c", 0xC8009, &S::codec_names, "codec name"));
  t.push_back(Var("codec", 0xC8009, &S::codec_names, "codec name"));
  t.push_back(Var("map_metadata", 0x88009, &S::metadata_map,
                  "set metadata information of outfile from infile"));
  t.push_back(Var("map_chapters", 0x84085, &S::chapters_input_file, "set chapters mapping"));
  // "t" and "t_microsecond" both write S::recording_time; only the flag bits tell them apart.
  t.push_back(Var("t", 0xD4001, &S::recording_time, durationText));
  t.push_back(Var("t_microsecond", 0xC4401, &S::recording_time, durationText));
  t.push_back(Var("to", 0xD4001, &S::stop_time, stopText));
  t.push_back(Var("to_microsecond", 0x84401, &S::stop_time, stopText));
  t.push_back(Var("fs", 0x84401, &S::limit_filesize, "set the limit file size in bytes"));
  t.push_back(Var("ss", 0xD4001, &S::start_time, startText));
  t.push_back(Var("ss_microsecond", 0xC4401, &S::start_time, startText));
  t.push_back(Var("accurate_seek", 0x44006, &S::accurate_seek,
                  "enable/disable accurate seeking with -ss"));
  t.push_back(Var("itsoffset", 0x54005, &S::input_ts_offset, offsetText));
  t.push_back(Var("itsoffset_microsecond", 0x44405, &S::input_ts_offset, offsetText));
  t.push_back(Var("itsscale", 0x68005, &S::ts_scale, "set the input ts scale"));
  t.push_back(Var("metadata", 0x88009, &S::metadata, "add metadata"));
  t.push_back(Var("re", 0x44006, &S::rate_emu, "read input at native frame rate"));
  t.push_back(Var("shortest", 0x84006, &S::shortest, "finish encoding within shortest input"));
  t.push_back(Var("apad", 0x88009, &S::apad, "audio pad"));
  t.push_back(Var("copyinkf", 0x88006, &S::copy_initial_nonkeyframes,
                  "copy initial non-keyframes"));
  t.push_back(Var("copypriorss", 0x88085, &S::copy_prior_start,
                  "copy or discard frames before start time"));
  t.push_back(Var("frames", 0x88401, &S::max_frames, "set the number of frames to record"));
  // The "tag" row is where the "vtag", "atag" and "stag" rewrites lead, through their
  // "tag:<letter>" form.
  t.push_back(Var("tag", 0x8800D, &S::codec_tags, "force codec tag/fourcc"));
  t.push_back(Var("q", 0xA8005, &S::qscale, "use fixed quality scale (VBR)"));
  t.push_back(Var("filter", 0x88009, &S::filters, "set stream filtergraph"));
  t.push_back(Var("filter_script", 0x88009, &S::filter_scripts,
                  "read stream filtergraph description from a file"));
  t.push_back(Var("reinit_filter", 0x48081, &S::reinit_filters,
                  "reinit filtergraph on input parameter changes"));
  t.push_back(Var("dump_attachment", 0x4800D, &S::dump_attachment,
                  "extract an attachment into a file"));
  t.push_back(Var("r", 0xC8019, &S::frame_rates,
                  "set frame rate (Hz value, fraction or abbreviation)"));
  t.push_back(Var("s", 0xC8219, &S::frame_sizes, "set frame size (WxH or abbreviation)"));
  t.push_back(Var("aspect", 0x88019, &S::frame_aspect_ratios,
                  "set aspect ratio (4:3, 16:9 or 1.3333, 1.7777)"));
  t.push_back(Var("pix_fmt", 0xC801D, &S::frame_pix_fmts, "set pixel format"));
  t.push_back(Var("vn", 0xC4012, &S::video_disable, "disable video"));
  t.push_back(Var("rc_override", 0x8801D, &S::rc_overrides,
                  "rate control override for specific intervals"));
  t.push_back(Var("pass", 0x88091, &S::passes, "select the pass number (1 to 3)"));
  t.push_back(Var("passlogfile", 0x8801D, &S::passlogfiles,
                  "select two pass log file name prefix"));
  t.push_back(Var("intra_matrix", 0x8801D, &S::intra_matrices, "specify intra matrix coeffs"));
  t.push_back(Var("inter_matrix", 0x8801D, &S::inter_matrices, "specify inter matrix coeffs"));
  t.push_back(Var("top", 0xC8095, &S::top_field_first, "top=1/bottom=0/auto=-1 field first"));
  t.push_back(Var("force_fps", 0x88016, &S::force_fps,
                  "force the selected framerate, disable the best supported framerate "
                  "selection"));
  t.push_back(Var("force_key_frames", 0x8801D, &S::forced_key_frames,
                  "force key frames at specified timestamps"));
  t.push_back(Var("ar", 0xC80A1, &S::audio_sample_rate, "set audio sampling rate (in Hz)"));
  t.push_back(Var("ac", 0xC80A1, &S::audio_channels, "set number of audio channels"));
  t.push_back(Var("an", 0xC4022, &S::audio_disable, "disable audio"));
  t.push_back(Var("sample_fmt", 0xC802D, &S::sample_fmts, "set sample format"));
  t.push_back(Var("guess_layout_max", 0x480A5, &S::guess_layout_max,
                  "set the maximum number of channels to try to guess the channel layout"));
  t.push_back(Var("sn", 0xC4202, &S::subtitle_disable, "disable subtitle"));
  t.push_back(Var("fix_sub_duration", 0x48206, &S::fix_sub_duration, "fix subtitles duration"));
  t.push_back(Var("canvas_size", 0x48209, &S::canvas_sizes,
                  "set canvas size (WxH or abbreviation)"));
  t.push_back(Var("muxdelay", 0x84105, &S::mux_max_delay, "set the maximum demux-decode delay"));
  t.push_back(Var("muxpreload", 0x84105, &S::mux_preload, "set the initial demux-decode delay"));
  // "absf" and "vbsf" further down are rewritten to "bsf:a" and "bsf:v", which use this row's
  // name.
  t.push_back(Var("bsf", 0x8800D, &S::bitstream_filters,
                  "A comma-separated list of bitstream filters"));
  t.push_back(Var("dn", 0xC4012, &S::data_disable, "disable data"));
  // Called here, so its rows sit after the rows above and before the handler rows added by
  // AddFileHandlerRows.
  AddCommandLineFileRows(t);
}

// Per-file options users of today's command line write.
void TCustomFFmpegOpt::AddCommandLineFileRows(std::vector<TOptionDef>& t) {
  // Each row in this group stores into a TFileOptionSet field, like the rows in AddFileValueRows.
  t.push_back(Var("sseof", 0x54001, &S::start_time_eof,
                  "set the start time offset relative to EOF"));
  t.push_back(Var("stream_loop", 0x44081, &S::stream_loop,
                  "set number of times input stream shall be looped"));
  t.push_back(Var("bitexact", 0xC4006, &S::bitexact,
                  "bitexact mode"));
  t.push_back(Var("autorotate", 0x48006, &S::autorotate,
                  "automatically insert correct rotate filters"));
  t.push_back(Var("max_muxing_queue_size", 0x88085, &S::max_muxing_queue_size,
                  "maximum number of packets that can be buffered while waiting for all streams "
                  "to initialize"));
  t.push_back(Var("disposition", 0x8800D, &S::dispositions, "disposition"));
  // This is the last row of the file value group.
  t.push_back(Var("fps_mode", 0x88019, &S::fps_modes, "set framerate mode for matching video streams"));
}

void TCustomFFmpegOpt::AddFileHandlerRows(std::vector<TOptionDef>& t) {
  // "map" and "map_channel" go through handlers rather than fields.
  t.push_back(Fn("map", 0x82005, H(&TCustomFFmpegOpt::opt_map), "set input stream mapping"));
  t.push_back(Fn("map_channel", 0x82005, H(&TCustomFFmpegOpt::opt_map_channel),
                 "map an audio channel from one stream to another"));
  // Unlike the other refused rows, this one sits among the per-file handler rows and has flags
  // 0x2001.
  t.push_back(Fn("timestamp", 0x2001, H(&TCustomFFmpegOpt::opt_refuse),
                 "set the recording timestamp (\"now\" to set the current time)"));
  // Rewritten by Applies: "-dframes 10" is parsed as "frames:d" with "10", the name of the
  // "frames" row.
  t.push_back(Fn("dframes", 0x82005, Applies("frames:d"),
                 "set the number of data frames to record"));
  t.push_back(Fn("target", 0x82001, H(&TCustomFFmpegOpt::opt_target),
                 "specify target file type (\"vcd\", \"svcd\", \"dvd\", \"dv\", \"dv50\", "
                 "\"pal-vcd\", \"ntsc-svcd\", ...)"));
  t.push_back(Fn("qscale", 0x82005, H(&TCustomFFmpegOpt::opt_qscale),
                 "use fixed quality scale (VBR)"));
  t.push_back(Fn("profile", 0x82005, H(&TCustomFFmpegOpt::opt_profile), "set profile"));
  t.push_back(Fn("attach", 0x82005, H(&TCustomFFmpegOpt::opt_attach),
                 "add an attachment to the output file"));
  // Same rewrite as "dframes", giving "frames:v".
  t.push_back(Fn("vframes", 0x82011, Applies("frames:v"),
                 "set the number of video frames to record"));
  // This alias becomes "codec:v", the name of the "codec" row.
  t.push_back(Fn("vcodec", 0xC2011, Applies("codec:v"),
                 "force video codec (\"copy\" to copy stream)"));
  t.push_back(Fn("timecode", 0x82011, H(&TCustomFFmpegOpt::opt_timecode),
                 "set initial TimeCode value."));
  t.push_back(Fn("vf", 0x82011, Applies("filter:v"), "set video filters"));
  // AppliesOldToNew turns this into "tag:v".
  t.push_back(Fn("vtag", 0x82015, AppliesOldToNew(), "force video tag/fourcc"));
  t.push_back(Fn("streamid", 0x82015, H(&TCustomFFmpegOpt::opt_streamid),
                 "set the value of an outfile streamid"));
  t.push_back(Fn("b", 0x82011, H(&TCustomFFmpegOpt::opt_bitrate),
                 "video bitrate (please use -b:v)"));
  t.push_back(Fn("aframes", 0x82021, Applies("frames:a"),
                 "set the number of audio frames to record"));
  // Becomes "q:a", the name of the "q" row.
  t.push_back(Fn("aq", 0x82021, Applies("q:a"), "set audio quality (codec-specific)"));
  t.push_back(Fn("acodec", 0xC2021, Applies("codec:a"),
                 "force audio codec (\"copy\" to copy stream)"));
  t.push_back(Fn("atag", 0x82025, AppliesOldToNew(), "force audio tag/fourcc"));
  t.push_back(Fn("channel_layout", 0xC2025, H(&TCustomFFmpegOpt::opt_channel_layout),
                 "set channel layout"));
  t.push_back(Fn("af", 0x82021, Applies("filter:a"), "set audio filters"));
  t.push_back(Fn("scodec", 0xC2201, Applies("codec:s"),
                 "force subtitle codec (\"copy\" to copy stream)"));
  t.push_back(Fn("stag", 0x82205, AppliesOldToNew(), "force subtitle tag/fourcc"));
  // Gives "bsf:a"; "vbsf" below gives "bsf:v".
  t.push_back(Fn("absf", 0x82025, AppliesOldToNew(), "deprecated"));
  t.push_back(Fn("vbsf", 0x82015, AppliesOldToNew(), "deprecated"));
  // All four preset rows share opt_preset, which is given the option word and so can tell "apre",
  // "vpre", "spre" and "fpre" apart.
  t.push_back(Fn("apre", 0x82025, H(&TCustomFFmpegOpt::opt_preset),
                 "set the audio options to the indicated preset"));
  t.push_back(Fn("vpre", 0x82015, H(&TCustomFFmpegOpt::opt_preset),
                 "set the video options to the indicated preset"));
  t.push_back(Fn("spre", 0x82205, H(&TCustomFFmpegOpt::opt_preset),
                 "set the subtitle options to the indicated preset"));
  t.push_back(Fn("fpre", 0x82005, H(&TCustomFFmpegOpt::opt_preset),
                 "set options from indicated preset file"));
  // Becomes "codec:d"; its flags are 0xC3005, unlike the 0xC2xxx of the other codec aliases.
  t.push_back(Fn("dcodec", 0xC3005, Applies("codec:d"),
                 "force data codec (\"copy\" to copy stream)"));
}

}  // namespace kino
