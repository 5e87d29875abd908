// The option-processing base of the task object: the option table and its handlers, the global
// settings that options change, parsing one file's option string and preset text, presets and
// targets, the fatal-error routine and the I/O interrupt callbacks. The transcoder derives from
// it; opening inputs and outputs, stream mapping, output streams and filtergraphs are added here
// by their own files.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "media/options/engine_records.h"
#include "media/options/error_text.h"
#include "media/options/filter_chain.h"
#include "media/options/ff_options.h"
#include "media/options/ffmpeg_exception.h"
#include "media/options/file_option_set.h"
#include "media/options/option_parser.h"
#include "media/support/base_component.h"
#include "media/support/file_gate.h"
#include "media/support/logger.h"

namespace kino {

// Room for rows in the option table.
constexpr int kOptionTableCapacity = 201;

// Raised after an input's container is opened and before its streams are probed (the same
// shape as the decoder component's event).
using TBeforeFindStreamInfoEvent =
    std::function<void(TObject* Sender, AVFormatContext* AFormatContext)>;

// A -vsync or -fps_mode word or number as the sync method (-1 automatic, 0 passthrough, 1 cfr,
// 2 vfr, 255 drop); kInvalidSyncMethod when it is none.
constexpr int kInvalidSyncMethod = -2;
int ParseVideoSyncMethod(const std::string& text);

// Television norms of -target.
enum class TTargetNorm { Unknown, PAL, NTSC, FILM };

// What norm guessing needs to know of an input stream.
struct TNormCandidate {
  AVMediaType type = AVMEDIA_TYPE_UNKNOWN;
  AVRational frameRate{0, 1};
};
// A -tag text as a codec tag: a C integer (decimal, 0x hexadecimal, 0 octal), or, when
// characters follow the number, the first four characters as a little-endian code.
std::uint32_t CodecTagFromText(const std::string& text);

// The norm of the first video stream whose frame rate is 25 (PAL) or 29.97 or 23.976 (NTSC).
TTargetNorm GuessTargetNorm(const std::vector<TNormCandidate>& streams);

// What decoding and the filters are set up for in an input stream: a file opened again for its
// task must still give the same.
struct TStreamShape {
  AVMediaType type = AVMEDIA_TYPE_UNKNOWN;
  AVCodecID codec = AV_CODEC_ID_NONE;
  int width = 0;
  int height = 0;
  int sampleRate = 0;
  int channels = 0;
};
std::vector<TStreamShape> StreamShapes(const AVFormatContext* ic);
// Codec ids are not compared for an input whose decoders are forced by name (they set them).
bool SameShapes(const std::vector<TStreamShape>& built, const std::vector<TStreamShape>& now,
                bool forcedCodecs);

// The global settings of a task, changed by options of any of its files (the last value wins);
// one place, so a task built again starts from the values a new task has.
struct TGlobalOptionValues {
  std::optional<std::string> Fvstats_filename;
  float Faudio_drift_threshold = 0.1f;
  float Fdts_delta_threshold = 10.0f;
  float Fdts_error_threshold = 108000.0f;
  int Faudio_volume = 256;
  int Faudio_sync_method = 0;
  int Fvideo_sync_method = -1;  // -1 automatic, 0 passthrough, 1 cfr, 2 vfr, 255 drop
  int Fdo_deinterlace = 0;
  int Fdo_hex_dump = 0;
  int Fdo_pkt_dump = 0;
  int Fcopy_ts = 0;
  int Fcopy_tb = -1;
  int Fdebug_ts = 0;
  int Fexit_on_error = 0;
  int Fprint_stats = -1;
  int Fqp_hist = 0;
  int Fframe_bits_per_raw_sample = 0;
  float Fmax_error_rate = 2.0f / 3.0f;
  int Fintra_only = 0;
  int Ffile_overwrite = 0;
  int Fno_file_overwrite = 0;
  int Fvideo_discard = 0;
  int Fintra_dc_precision = 8;
  int Fdo_psnr = 0;
  int Finput_sync = 0;
  int Foverride_ffserver = 0;
  int Fhide_banner = 0;  // accepted; the components print no banner
  bool FJoinMode = false;
  int Fnb_output_streams_join = 0;
  // -vhook arguments kept until the transcoder loads the modules.
  std::vector<std::vector<std::string>> FVideoHookArgs;
};

class TCustomFFmpegOpt : public TObject, protected TGlobalOptionValues {
 public:
  TCustomFFmpegOpt();
  ~TCustomFFmpegOpt() override;
  TCustomFFmpegOpt(const TCustomFFmpegOpt&) = delete;
  TCustomFFmpegOpt& operator=(const TCustomFFmpegOpt&) = delete;
  std::string ClassName() const override { return "TCustomFFmpegOpt"; }

  // Fills the option table once; the handler rows call this object.
  void BuildOptionTable();
  // Frees the table (a waiting or finished task parses nothing); BuildOptionTable fills it
  // again, with the rows as built.
  void ReleaseOptionTable() noexcept;
  const TOptionDef* OptionDef() const { return FOptionDef; }

  // A per-file option set lives from InitFileOptions to ReleaseFileOptions around the opening
  // of one file (TScopedFileOptions below does both).
  void InitFileOptions(TFileOptionSet* o);
  void ReleaseFileOptions(TFileOptionSet* o) noexcept;

  // Parses one file's option string and preset text into the per-file option set: log-level
  // pre-scan, sorting, global group, preset text, file group. kind is "input file" or "output
  // file", flags ofInput or ofOutput. Without HaltOnInvalidOption a failure only logs and the
  // result is 0. Conversion failures and fatal errors raise (EOptionError, FFmpegException...).
  int ParseOptionString(TFileOptionSet* o, const std::string& options, const std::string& presets,
                        const std::string& kind, const std::string& fileName,
                        std::uint32_t flags);
  // Applies a preset text (key=value lines; "<CRLF>" also breaks lines).
  int ParsePresetText(TFileOptionSet* o, const std::string& presets, const std::string& kind);

  // A warning for each global option of an output string that inputs read when they are opened.
  void WarnLateGlobalOptions(const TOptionGroup& global);
  // Sets LastErrMsg, logs at llFatal and raises FFmpegException.
  [[noreturn]] void FatalError(const std::string& message);
  [[noreturn]] void FatalErrorFmt(const char* format, ...) __attribute__((format(printf, 2, 3)));
  [[noreturn]] void AbortCodecExperimental();
  // Reports the first entry the library left in a dictionary: fatal with HaltOnInvalidOption,
  // else only LastErrMsg.
  void CheckConsumedOptions(const AVDictionary* dict);
  // The per-stream lookup: every pair whose specifier matches the stream overwrites value, so
  // the last match wins; a bad specifier is fatal. Value is a T, or a std::optional<T> that
  // stays empty when no pair matches.
  template <typename T, typename V>
  void MatchPerStreamOption(const TSpecList<T>& list, AVFormatContext* s, AVStream* st,
                            V& value);

  bool HaltOnInvalidOption() const { return FHaltOnInvalidOption; }
  void SetHaltOnInvalidOption(bool value) { FHaltOnInvalidOption = value; }
  const std::string& LastErrMsg() const { return FLastErrMsg; }
  void SetLastErrMsg(const std::string& value) { FLastErrMsg = value; }
  TFFOptions* Options() const { return FOptions.get(); }
  int ReadTimeout() const { return FReadTimeout; }
  void SetReadTimeout(int ms) { FReadTimeout = ms; }
  int WriteTimeout() const { return FWriteTimeout; }
  void SetWriteTimeout(int ms) { FWriteTimeout = ms; }
  // The stop request; also makes the read interrupt callback abort. Any thread.
  bool Broken() const { return FBroken; }
  void SetBroken(bool value) { FBroken = value; }
  std::int64_t InputDuration() const { return FInputDuration; }
  std::int64_t OutputDuration() const { return FOutputDuration; }
  // Runs in the caller's thread of OpenInputFile; the encoder component moves it to the main
  // thread when so configured.
  void SetOnBeforeFindStreamInfo(TBeforeFindStreamInfoEvent handler) {
    FOnBeforeFindStreamInfo = std::move(handler);
  }

  // Opens one input: parses its option string and preset text into o (a set fresh from
  // InitFileOptions, released by the caller), opens and probes the container, seeks to -ss and
  // appends the file and its streams. The new file's index, or a negative code with LastErrMsg
  // set; fatal errors raise FFmpegException.
  int OpenInputFile(TFileOptionSet* o, const std::string& options, const std::string& fileName,
                    const std::string& presets);
  // Opens the output: parses its options, creates the container, maps or selects the input
  // streams and creates the output streams, attachments, metadata and chapters, opens the file
  // and, with join over several inputs, prepares one set of output streams per input. The
  // output file's index, or a negative code with LastErrMsg set; fatal errors raise.
  int OpenOutputFile(TFileOptionSet* o, const std::string& options, bool join,
                     const std::string& fileName, const std::string& presets);

  // A waiting task holds no file of a local input: the file is closed and a stand-in keeps
  // what was read of it (the streams keep pointing at its streams). False when the input is
  // not a plain local file (it stays open) or is closed already.
  bool CloseInputUntilStart(int fileIndex);

  // The shapes of the streams of the task's inputs, file by file.
  std::vector<std::vector<TStreamShape>> InputStreamShapes() const;
  // Empty when the inputs have the shapes given, else what changed (the task was built again
  // on files that are no longer the ones it was built on).
  std::string ChangedInput(const std::vector<std::vector<TStreamShape>>& built) const;

  // Building did something outside the task that building it again would repeat: a file
  // written (-dump_attachment), a progress address opened, settings of the whole process
  // changed (-loglevel, -cpuflags, -max_alloc), a time-stamped name made (-vstats), modules
  // loaded (-vhook).
  bool BuildingLeftTraces() const { return FBuildingLeftTraces; }

  int VideoHookBitsPixel() const { return FVideoHookBitsPixel; }
  // The transcoder passes the depth on to its picture converters.
  virtual void SetVideoHookBitsPixel(int bits) { FVideoHookBitsPixel = bits; }

 protected:
  // The opened inputs as the handlers of this layer see them (-map, -map_channel, -target).
  virtual int InputFileCount() const { return static_cast<int>(Finput_files.size()); }
  virtual AVFormatContext* InputFileContext(int index) const;
  // Adds a video processing module (first word: the module, then its arguments); 0 or a
  // negative code. Here the words are only kept (FVideoHookArgs); the transcoder loads them.
  virtual int AddVideoHook(const std::vector<std::string>& words);
  // True when decoded pictures are already deinterlaced before they reach the filters (for the
  // input hooks); -deinterlace then inserts no deinterlacing filter, so no picture is done twice.
  virtual bool DeinterlacesBeforeFilters() const { return false; }
  // Opens the inputs closed while the task waited, checks that their streams are still the
  // ones the task was built on and points the stream records at them. 0, or a negative code
  // with LastErrMsg ("The input \"%s\" has changed since its task was queued." and the like).
  int ReopenClosedInputs();
  // Opens the output files, which stay unopened until the task starts. 0 or a negative code
  // with LastErrMsg.
  int OpenPendingOutputs();
  // A waiting task holds no muxer private records (they hold only the muxer's defaults until
  // the header is written); they are made again when the task starts. 0 or a negative code.
  int RemakeMuxerPrivateData();
  // An input's context was exchanged (closed to its stand-in, or opened again).
  virtual void InputFileReplaced(int /*fileIndex*/) {}
  // The input streams' properties for guessing the norm of -target.
  std::vector<TNormCandidate> TargetNormCandidates() const;

  // Interrupt callbacks handed to the library for reading and writing; nonzero aborts the I/O.
  // They run in whatever thread does the I/O.
  static int ReadInterrupt(void* opaque);
  static int WriteInterrupt(void* opaque);
  static std::int64_t Now();

  // Codecs and decoders.
  // The encoder or decoder of that name (or of the codec a descriptor of that name describes);
  // fatal when none is found or it is not of the given type.
  const AVCodec* FindCodecOrFail(const std::string& name, AVMediaType type, bool encoder);
  // The decoder forced by the stream's codec options (which also sets the stream's codec id),
  // else the decoder of its codec id; may be null.
  const AVCodec* ChooseDecoder(TFileOptionSet* o, AVFormatContext* s, AVStream* st);
  // Whether a file may be written: -y, a protocol URL, or a file that does not exist yet.
  bool CheckOverwrite(const std::string& libraryName);

  // Output streams (one per mapped or selected input stream, complex graph output, attachment).
  // All failures are fatal.
  TOutputStream* NewOutputStream(TFileOptionSet* o, AVFormatContext* oc, AVMediaType type,
                                 int source_index);
  TOutputStream* NewVideoStream(TFileOptionSet* o, AVFormatContext* oc, int source_index);
  TOutputStream* NewAudioStream(TFileOptionSet* o, AVFormatContext* oc, int source_index);
  TOutputStream* NewDataStream(TFileOptionSet* o, AVFormatContext* oc, int source_index);
  TOutputStream* NewSubtitleStream(TFileOptionSet* o, AVFormatContext* oc, int source_index);
  TOutputStream* NewAttachmentStream(TFileOptionSet* o, AVFormatContext* oc, int source_index);
  void ChooseEncoder(TFileOptionSet* o, AVFormatContext* s, TOutputStream* ost);
  std::string OutputStreamFilters(TFileOptionSet* o, AVFormatContext* oc, TOutputStream* ost);
  void ParseMatrix(std::uint16_t* dest, const std::string& text);

  // Filtergraphs.
  TFilterGraph* InitSimpleFiltergraph(TInputStream* ist, TOutputStream* ost);
  int ConfigureFiltergraph(TFilterGraph* fg);
  // Configures every graph that has no library graph yet.
  int ConfigureComplexFiltergraphs();
  // Creates the output stream of a complex graph output and configures the output.
  void InitOutputFilter(TOutputFilter* ofilter, TFileOptionSet* o, AVFormatContext* oc);
  // Connects a graph input to its source (by the pad's type) or a graph output to its sink;
  // init tells a first build from a rebuild. 0 or a library code.
  int ConfigureInputFilter(TFilterGraph* fg, TInputFilter* ifilter, AVFilterInOut* in, bool init);
  int ConfigureOutputFilter(TFilterGraph* fg, TOutputFilter* ofilter, AVFilterInOut* out);

  AVIOInterruptCB FReadCallback{};
  AVIOInterruptCB FWriteCallback{};
  std::atomic<bool> FBroken{false};
  std::atomic<std::int64_t> FLastRead{INT64_MAX};   // unset: the largest value
  std::atomic<std::int64_t> FLastWrite{INT64_MAX};
  int FReadTimeout = TFFBaseComponent::kDefaultTimeoutMs;
  int FWriteTimeout = TFFBaseComponent::kDefaultTimeoutMs;

  AVIOContextPtr Fprogress_avio;
  bool FBuildingLeftTraces = false;
  std::vector<std::unique_ptr<TFilterGraph>> Ffiltergraphs;
  int FVideoHookBitsPixel = 32;
  // Every file the task's muxers create, truncate or remove passes it; before the files below.
  TFileGate FFileGate;
  // The rows (FOptionDef points at the first). Subclasses may replace a row's handler in place,
  // as the fuzz harness does to keep options away from files and the network.
  std::vector<TOptionDef> _OptionDef;

  // The task's files and streams: streams of all inputs (outputs) in file order. Owned here;
  // released by the transcoder when the task ends, else with the object. Declared last so that
  // they go first: closing an output may still call the interrupt callback.
  std::vector<std::unique_ptr<TInputFile>> Finput_files;
  std::vector<std::unique_ptr<TInputStream>> Finput_streams;
  std::vector<std::unique_ptr<TOutputFile>> Foutput_files;
  std::vector<std::unique_ptr<TOutputStream>> Foutput_streams;
  std::int64_t FInputDuration = -1;   // longest input duration after -ss, microseconds
  std::int64_t FOutputDuration = -1;  // expected output duration, microseconds
  TBeforeFindStreamInfoEvent FOnBeforeFindStreamInfo;

 private:
  // Opening inputs (open_input.cpp, input_streams.cpp, attachment_dump.cpp).
  int OpenInputSteps(TFileOptionSet* o, const std::string& fileName, const std::string& libName);
  void DropInputsFrom(size_t fileCount, size_t streamCount) noexcept;
  int OpenInputContainer(TFileOptionSet* o, const std::string& fileName,
                         const std::string& libName, InputFileContextPtr& ic,
                         TInputReopen& reopen);
  // LastErrMsg = text, logged at llFatal; returns code.
  int FailOpen(const std::string& text, int code);
  void SetRawInputOptions(TFileOptionSet* o, const AVInputFormat* fmt);
  void SetForcedDecoders(TFileOptionSet* o, AVFormatContext* ic);
  int ProbeInputStreams(TFileOptionSet* o, InputFileContextPtr& ic, const std::string& fileName);
  int ApplyStartFromEnd(TFileOptionSet* o, AVFormatContext* ic, const std::string& fileName);
  std::int64_t SeekInputStart(TFileOptionSet* o, AVFormatContext* ic, const std::string& fileName);
  void AppendInputFile(TFileOptionSet* o, InputFileContextPtr ic, std::int64_t timestamp,
                       int firstStream);
  void AddInputStreams(TFileOptionSet* o, AVFormatContext* ic, int fileIndex);
  // Closed inputs (input_reopen.cpp).
  void PointStreamsAt(const TInputFile& f, AVFormatContext* ic);
  int ReopenInput(TInputFile& f);
  int FailReopen(const std::string& text, int code);
  void SetupInputStream(TFileOptionSet* o, AVFormatContext* ic, AVStream* st, int fileIndex,
                        TInputStream& ist);
  CodecContextPtr NewDecoderContext(const AVCodec* decoder, AVStream* st);
  void SetupInputVideo(TFileOptionSet* o, AVFormatContext* ic, TInputStream& ist);
  void SetupInputAudio(TFileOptionSet* o, AVFormatContext* ic, TInputStream& ist);
  void SetupInputSubtitle(TFileOptionSet* o, AVFormatContext* ic, TInputStream& ist);
  void GuessInputChannelLayout(TInputStream& ist);
  void DumpAttachments(TFileOptionSet* o, int fileIndex);
  void DumpAttachment(AVStream* st, int fileIndex, const std::string& name);
  // Codec options of the file group that none of the streams' option sets (used) took: a
  // warning each, or a failure (LastErrMsg) for one that is not for this direction.
  int CheckUnusedCodecOptions(TFileOptionSet* o, const std::vector<const AVDictionary*>& used,
                              bool output, int fileIndex, const std::string& fileName);

  // Opening outputs (open_output.cpp, stream_mapping.cpp, output_attachments.cpp,
  // metadata_maps.cpp, output_join.cpp).
  struct TOutputState {
    size_t files = 0;
    size_t streams = 0;
    std::int64_t outputDuration = -1;
  };
  // Input stream indices chosen automatically, -1 for none.
  struct TStreamChoice {
    int video = -1;
    int audio = -1;
    int subtitle = -1;
  };
  // A metadata specifier: type g (global), s (streams matching `stream`), c or p (`index`).
  struct TMetadataSpecifier {
    char type = 'g';
    std::string stream;
    int index = 0;
  };
  // LastErrMsg = text, logged; -1 (Failed: false).
  int FailOutput(const std::string& text, TLogLevel level = llError);
  bool Failed(const std::string& text, TLogLevel level = llError) {
    FailOutput(text, level);
    return false;
  }
  int OpenOutputSteps(TFileOptionSet* o, bool joining, const std::string& fileName,
                      const std::string& libName);
  void DropOutputsFrom(const TOutputState& before) noexcept;
  void ApplyTimeLimits(TFileOptionSet* o);
  int CreateOutputFile(TFileOptionSet* o, const std::string& fileName, const std::string& libName);
  int OpenOutputIO(TFileOptionSet* o, TOutputFile& of, const std::string& fileName,
                   const std::string& libName);
  // The user's name of the task's input that is the same file as the output, else empty.
  std::string InputSameAsOutput(const std::string& libName) const;
  // The local files the task's inputs read (protocols that name files resolved).
  std::vector<std::string> InputLocalFiles() const;
  static int CheckWritable(const std::string& libName);
  void MapUnlabeledGraphOutputs(TFileOptionSet* o, AVFormatContext* oc);
  int MapOutputStreams(TFileOptionSet* o, AVFormatContext* oc, bool joining);
  TOutputFilter* FindLabelledGraphOutput(const std::string& label) const;
  int InputStreamIndex(int fileIndex, int streamIndex) const;
  TOutputStream* NewStreamOfType(TFileOptionSet* o, AVFormatContext* oc, AVMediaType type,
                                 int source);
  int SelectOutputStreams(TFileOptionSet* o, AVFormatContext* oc, bool joining);
  TStreamChoice ChooseInputStreams(TFileOptionSet* o, const AVFormatContext* oc, int first,
                                   int end) const;
  int BestVideoStream(const AVOutputFormat* fmt, AVCodecID codec, int first, int end) const;
  int AddAttachments(TFileOptionSet* o, AVFormatContext* oc);
  int AddAttachment(TFileOptionSet* o, AVFormatContext* oc, const std::string& name);
  int SetCopiedStreamFlags(TFileOptionSet* o, AVFormatContext* oc, int firstStream);
  bool ParseMetadataSpecifier(const std::string& text, TMetadataSpecifier& spec);
  void MarkMetadataManual(TFileOptionSet* o, char type);
  int ApplyMetadataMaps(TFileOptionSet* o, AVFormatContext* oc);
  int CopyMetadata(TFileOptionSet* o, const std::string& outspec, const std::string& inspec,
                   AVFormatContext* oc, AVFormatContext* ic);
  bool InputMetadata(AVFormatContext* ic, const TMetadataSpecifier& in, AVDictionary*& dict);
  bool OutputMetadata(AVFormatContext* oc, const TMetadataSpecifier& out,
                      std::vector<AVDictionary**>& dicts);
  bool IndexedMetadata(AVFormatContext* s, const TMetadataSpecifier& spec, AVDictionary**& dict);
  int MapChapters(TFileOptionSet* o, TOutputFile& of);
  int CopyChapters(const TInputFile& ifile, TOutputFile& of, bool copyMetadata);
  void CopyDefaultMetadata(TFileOptionSet* o, TOutputFile& of);
  int ApplyMetadataOptions(TFileOptionSet* o, AVFormatContext* oc);
  int PrepareJoin(TFileOptionSet* o);
  bool JoinInput(TFileOptionSet* o, int k);
  void LinkJoinCopies(TFileOptionSet* o, int k, int firstCopy,
                      const std::vector<bool>& needsSource);
  void LinkJoinCopy(int source, TInputStream* sync, int firstCopy,
                    const std::vector<bool>& needsSource);

  int CheckReadInterrupt();
  int CheckWriteInterrupt();
  int TimedOut(std::int64_t last, int timeoutMs, const char* timeout, const char* canceled);

  // Preset texts and files.
  int ApplyPresetLines(TFileOptionSet* o, const std::vector<std::string>& lines,
                       const std::string& syntaxPrefix, const std::string& optionPrefix);
  int ApplyPresetOption(TFileOptionSet* o, const std::string& key, const std::string& value);
  // Routes a library option and copies what the codec and container sets took into the file
  // group's dictionaries, replacing entries of the same key.
  int RouteToFileGroup(TFileOptionSet* o, const std::string& key, const std::string& value);
  int ApplyPresetFile(TFileOptionSet* o, const std::string& opt, const std::string& arg);
  int ApplyTargetSettings(TFileOptionSet* o, const std::string& target, TTargetNorm norm);

  // Handlers of the option table.
  int opt_info(TFileOptionSet* o, const std::string& opt, const std::string& arg);
  int opt_refuse(TFileOptionSet* o, const std::string& opt, const std::string& arg);
  int opt_loglevel(TFileOptionSet* o, const std::string& opt, const std::string& arg);
  int opt_max_alloc(TFileOptionSet* o, const std::string& opt, const std::string& arg);
  int opt_cpuflags(TFileOptionSet* o, const std::string& opt, const std::string& arg);
  int opt_progress(TFileOptionSet* o, const std::string& opt, const std::string& arg);
  int opt_vsync(TFileOptionSet* o, const std::string& opt, const std::string& arg);
  int opt_filter_complex(TFileOptionSet* o, const std::string& opt, const std::string& arg);
  int opt_filter_complex_script(TFileOptionSet* o, const std::string& opt,
                                const std::string& arg);
  int opt_sameq(TFileOptionSet* o, const std::string& opt, const std::string& arg);
  int opt_vstats(TFileOptionSet* o, const std::string& opt, const std::string& arg);
  int opt_vstats_file(TFileOptionSet* o, const std::string& opt, const std::string& arg);
  int opt_video_channel(TFileOptionSet* o, const std::string& opt, const std::string& arg);
  int opt_video_standard(TFileOptionSet* o, const std::string& opt, const std::string& arg);
  int opt_vhook(TFileOptionSet* o, const std::string& opt, const std::string& arg);
  int opt_video_hook_bits_pixel(TFileOptionSet* o, const std::string& opt,
                                const std::string& arg);
  int opt_time_start(TFileOptionSet* o, const std::string& opt, const std::string& arg);
  int opt_time_length(TFileOptionSet* o, const std::string& opt, const std::string& arg);
  int opt_marker(TFileOptionSet* o, const std::string& opt, const std::string& arg);
  int opt_map(TFileOptionSet* o, const std::string& opt, const std::string& arg);
  int opt_map_channel(TFileOptionSet* o, const std::string& opt, const std::string& arg);
  int opt_target(TFileOptionSet* o, const std::string& opt, const std::string& arg);
  int opt_qscale(TFileOptionSet* o, const std::string& opt, const std::string& arg);
  int opt_profile(TFileOptionSet* o, const std::string& opt, const std::string& arg);
  int opt_bitrate(TFileOptionSet* o, const std::string& opt, const std::string& arg);
  int opt_attach(TFileOptionSet* o, const std::string& opt, const std::string& arg);
  int opt_timecode(TFileOptionSet* o, const std::string& opt, const std::string& arg);
  int opt_streamid(TFileOptionSet* o, const std::string& opt, const std::string& arg);
  int opt_channel_layout(TFileOptionSet* o, const std::string& opt, const std::string& arg);
  int opt_preset(TFileOptionSet* o, const std::string& opt, const std::string& arg);
  using TOptionMethod = int (TCustomFFmpegOpt::*)(TFileOptionSet*, const std::string&,
                                                  const std::string&);
  // A handler calling a method of this object.
  TOptionHandler H(TOptionMethod method);
  void AddToolRows(std::vector<TOptionDef>& t);
  void AddGlobalRows(std::vector<TOptionDef>& t);
  void AddGlobalHandlerRows(std::vector<TOptionDef>& t);
  void AddFileValueRows(std::vector<TOptionDef>& t);
  void AddFileHandlerRows(std::vector<TOptionDef>& t);
  void AddCommandLineFileRows(std::vector<TOptionDef>& t);
  // The handler of a row that applies another option ("vcodec" applies codec:v).
  TOptionHandler Applies(const char* target);
  // vtag gives tag:v, absf bsf:a: the typed name without its first letter, ":" and the letter.
  TOptionHandler AppliesOldToNew();
  int ApplyMicroseconds(TFileOptionSet* o, const char* target, const std::string& seconds);

  // Output streams.
  TOutputStream* AppendOutputStream();
  void EnableInputStream(TInputStream* ist);
  void CreateEncoderContext(TOutputStream* ost);
  void ApplyStreamLimits(TFileOptionSet* o, AVFormatContext* oc, TOutputStream* ost);
  std::vector<std::shared_ptr<AVBSFContext>> OpenBitstreamFilters(TFileOptionSet* o,
                                                                  AVFormatContext* oc,
                                                                  TOutputStream* ost);
  void ApplyCodecSettings(TFileOptionSet* o, AVFormatContext* oc, TOutputStream* ost);
  void ApplyCommandLineStreamOptions(TFileOptionSet* o, AVFormatContext* oc, TOutputStream* ost);
  void ApplyFrameSize(TFileOptionSet* o, AVFormatContext* oc, TOutputStream* ost);
  void ApplyPixelFormat(TFileOptionSet* o, AVFormatContext* oc, TOutputStream* ost);
  void ApplyMatrices(TFileOptionSet* o, AVFormatContext* oc, TOutputStream* ost);
  void ApplyRateControlOverrides(TFileOptionSet* o, AVFormatContext* oc, TOutputStream* ost);
  void ApplyPasses(TFileOptionSet* o, AVFormatContext* oc, TOutputStream* ost);
  void ApplyChannelMaps(TFileOptionSet* o, TOutputStream* ost);

  // Filtergraph inputs and outputs.
  void BindComplexInput(TFilterGraph* fg, AVFilterInOut* in);
  TInputStream* LabelledInputStream(TFilterGraph* fg, const char* label, AVMediaType type);
  int ConfigureInputVideoFilter(TFilterGraph* fg, TInputFilter* ifilter, AVFilterInOut* in);
  int AppendRotation(AVFilterGraph* graph, TFilterChainEnd& end, const TInputStream& ist);
  int ConfigureInputAudioFilter(TFilterGraph* fg, TInputFilter* ifilter, AVFilterInOut* in,
                                bool init);
  int AppendForwardedFilter(TFilterGraph* fg, TFilterChainEnd& end, const TInputStream& ist,
                            const char* option, const char* filter, const std::string& args);
  int FinishInputChain(AVFilterGraph* graph, TFilterChainEnd& end, const TInputFile& f,
                       const TInputStream& ist, AVFilterInOut* in);
  int PrepareSub2video(TInputStream* ist);
  int ConfigureOutputVideoFilter(TFilterGraph* fg, TOutputFilter* ofilter, AVFilterInOut* out);
  int ConfigureOutputAudioFilter(TFilterGraph* fg, TOutputFilter* ofilter, AVFilterInOut* out);
  int CreateAudioSink(AVFilterGraph* graph, TOutputFilter* ofilter);
  int AppendChannelMap(AVFilterGraph* graph, TFilterChainEnd& end, const TOutputStream& ost);
  int FinishOutputChain(AVFilterGraph* graph, TFilterChainEnd& end, const TOutputFile& of,
                        const TOutputFilter& ofilter);

  std::unique_ptr<TFFOptions> FOptions;
  const TOptionDef* FOptionDef = nullptr;
  bool FHaltOnInvalidOption = true;
  bool FFramesWarned = false;  // "Applying unspecific -frames ..." is logged once per task
  std::string FLastErrMsg;
};

template <typename T, typename V>
void TCustomFFmpegOpt::MatchPerStreamOption(const TSpecList<T>& list, AVFormatContext* s,
                                            AVStream* st, V& value) {
  for (const TSpecifierValue<T>& pair : list) {
    const int ret = match_stream_specifier(s, st, pair.specifier);
    if (ret > 0)
      value = pair.u;
    else if (ret < 0)
      FatalError(error_text("check_stream_specifier", ret));
  }
}

// InitFileOptions on construction, ReleaseFileOptions on destruction, whatever happened.
class TScopedFileOptions {
 public:
  explicit TScopedFileOptions(TCustomFFmpegOpt& task) : task_(task) {
    task_.InitFileOptions(&set_);
  }
  ~TScopedFileOptions() { task_.ReleaseFileOptions(&set_); }
  TScopedFileOptions(const TScopedFileOptions&) = delete;
  TScopedFileOptions& operator=(const TScopedFileOptions&) = delete;
  TFileOptionSet* get() { return &set_; }
  TFileOptionSet* operator->() { return &set_; }

 private:
  TCustomFFmpegOpt& task_;
  TFileOptionSet set_;
};

}  // namespace kino
