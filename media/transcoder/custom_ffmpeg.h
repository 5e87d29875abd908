// The transcoder: one conversion task. Everything the media libraries' command-line front end
// keeps in process-wide variables is a field here, so tasks run side by side. The option layer
// (TCustomFFmpegOpt) opens the files and creates the streams and filtergraphs; this class
// initialises the codecs, runs the loop that reads, decodes, filters, encodes and writes, reports
// progress and releases everything in a fixed order.
//
// Threads: one thread runs a task from InitTranscode to FreeTranscoder (the caller's thread, or
// the worker the encoder component starts). Other threads touch it only through SetBroken (the
// stop request), the post-hook set and PostFilterCommand. The progress, terminate, hook and
// preview callbacks run in the task's thread; the encoder component moves progress and preview
// bitmaps to the main thread when so configured.
//
// Hooks (picture_hooks.cpp, post_hooks.cpp): decoded pictures pass deinterlacing, the input
// frame hook and the input video hook on a working copy before the filters; pictures about to
// be encoded pass the output video hook and output frame hook on another working copy, then the
// post hooks (preview window or preview bitmaps, one frame per PreviewInterval at most).
// PostHookLock() guards every task's post-hook set and preview state; nothing waits for the
// main thread while holding it (the preview is painted and the bitmap handed out after it is
// released), so the main thread may change the set at any time.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "media/options/ffmpeg_opt.h"
#include "media/support/bitmap.h"
#include "media/support/format_converter.h"
#include "media/support/picture.h"
#include "media/transcoder/codec_register.h"
#include "media/transcoder/filter_commands.h"
#include "media/transcoder/frame_hook_modules.h"
#include "media/transcoder/hook_picture_buffer.h"
#include "media/transcoder/picture_hook.h"
#include "media/transcoder/previewer.h"

namespace kino {

struct TSlotChoice;

// Progress of a task (task thread): file index (-1 on the final report), frames of the first
// video stream (-1 when none), frames per second, quantiser, kbit/s, bytes written, output time
// and expected duration (microseconds).
using TTaskProgressEvent =
    std::function<void(TObject* Sender, int AFileIndex, int AFrameNumber, int AFPS,
                       float AQuality, float ABitRate, std::int64_t ACurrentSize,
                       std::int64_t ACurrentDuration, std::int64_t ATotalDuration)>;
// The task ended (task thread): Finished(), FatalException() and FatalMessage() tell how.
using TTaskNotifyEvent = std::function<void(TObject* Sender)>;
// Hooks (task thread). Audio: the time in microseconds, the frame (samples may be changed in
// place), its bytes (samples x channels x bytes per sample), rate, channels and sample format.
using TTaskAudioHookEvent =
    std::function<void(TObject* Sender, std::int64_t APTS, AVFrame* AFrame, int ASize,
                       int ASampleRate, int AChannels, int ASampleFormat)>;
// Video: the picture as an RGB bitmap; AUpdate (in: true) writes the bitmap back into the
// picture, AStopHook (in: false) ends this hook for the rest of the task.
using TTaskVideoHookEvent =
    std::function<void(TObject* Sender, TBitmap* ABitmap, int AFrameNumber, std::int64_t APTS,
                       bool& AUpdate, bool& AStopHook)>;
// Asked before an output picture is converted for the video hook: false when the hook would
// leave that frame as it is, so the picture is neither converted nor written back.
using TTaskVideoHookWantedEvent =
    std::function<bool(TObject* Sender, int AFrameNumber, std::int64_t APTS)>;
// Offered each picture the output video hook is to see, in its own pixel format, before it is
// converted: true when the hook took the picture (drew on AInfo.Writable() or left it as it is),
// false to have it converted for the RGB video hook (a pixel format it does not draw on).
using TTaskPictureHookEvent = std::function<bool(TObject* Sender, TPictureHookInfo& AInfo)>;
// Frame: the picture in its own pixel format, changeable in place.
using TTaskFrameHookEvent =
    std::function<void(TObject* Sender, TAVPicture* APicture, int APixFmt, int AFrameNumber,
                       int AWidth, int AHeight, std::int64_t APTS)>;
// A frame being encoded, handed out as a bitmap (at most one per PreviewInterval).
using TTaskPreviewBitmapEvent = std::function<void(TObject* Sender, TBitmap* ABitmap,
                                                   int AFrameNumber, std::int64_t APTS)>;

// Post hooks: show a preview window, or hand the frames out as bitmaps.
enum TPostHook : unsigned { phPreview = 1u, phBitmap = 2u };
using TPostHooks = unsigned;  // a set of TPostHook bits
// The one lock of every task's post-hook set and preview state.
std::mutex& PostHookLock();

// The output converter (output video hook and preview) and the preview state of a task.
struct TPostHookContext {
  TFormatConverter Converter;
  std::shared_ptr<TPreviewer> Previewer;  // made on first use; PostHookLock()
  std::int64_t preview_last_time = 0;     // clock microseconds; PostHookLock()
  std::int64_t preview_cur_time = 0;
};

class TCustomFFmpeg : public TCustomFFmpegOpt {
 public:
  // The media libraries must be loaded (EComponentError otherwise).
  TCustomFFmpeg();
  ~TCustomFFmpeg() override;
  std::string ClassName() const override { return "TCustomFFmpeg"; }

  // The one-time initialisation (codecs, filtergraphs, headers). True when done (now or
  // before); False with LastErrMsg set, everything it opened closed again.
  bool InitTranscode();
  // The body of a conversion in the calling thread: initialise, run the loop, close the codecs,
  // release everything, report the end (OnTerminate). Never raises: an error ends the task with
  // FatalException() and FatalMessage().
  void ExecuteTask();
  // Releases the engine state (idempotent): the cleanup if initialised and not yet cleaned up,
  // then ReleaseAll, then the hooks.
  void FreeTranscoder() noexcept;
  // A waiting task lets go of what building made (files, streams, graphs, the global
  // settings) and keeps its hooks, settings and expected lengths; it is built again from its
  // records before it runs. Only for a task that was never initialised.
  void ReleaseBuiltState() noexcept;

  bool TranscodeInitialized() const { return FTranscodeInitialized; }
  bool Finished() const { return FFinished; }
  bool FatalException() const { return FFatalException; }
  const std::string& FatalMessage() const { return FFatalMessage; }
  int InputFilesCount() const { return static_cast<int>(Finput_files.size()); }
  int OutputFilesCount() const { return static_cast<int>(Foutput_files.size()); }
  AVFormatContext* OutputFileContext(int index) const;
  void SetOutputDuration(std::int64_t us) { FOutputDuration = us; }

  // Microseconds between progress reports (500000); the encoder sets ProgressInterval x 1000.
  std::int64_t ReportInterval() const { return FReportInterval; }
  void SetReportInterval(std::int64_t us) { FReportInterval = us; }
  // Microseconds between preview frames (100000).
  std::int64_t PreviewInterval() const { return FPreviewInterval; }
  void SetPreviewInterval(std::int64_t us) { FPreviewInterval = us; }
  // The input side of the report being made (read them in the progress callback), microseconds:
  // how far the output streams have been fed, and what the encoders hold back (-1 while not
  // known).
  std::int64_t ReportedInputDuration() const { return FReportedInput; }
  std::int64_t ReportedHeldDuration() const { return FReportedHeld; }
  // Paused time of this run in microseconds; rate emulation leaves it out of the elapsed time.
  std::int64_t TotalPauseTime() const { return FTotalPauseTime; }

  void SetOnProgress(TTaskProgressEvent handler) { FOnProgress = std::move(handler); }
  void SetOnTerminate(TTaskNotifyEvent handler) { FOnTerminate = std::move(handler); }
  // Hook and preview callbacks; set while the task is not running.
  void SetOnInputAudioHook(TTaskAudioHookEvent handler) { FOnInputAudioHook = std::move(handler); }
  void SetOnOutputAudioHook(TTaskAudioHookEvent handler) { FOnOutputAudioHook = std::move(handler); }
  void SetOnInputVideoHook(TTaskVideoHookEvent handler) { FOnInputVideoHook = std::move(handler); }
  void SetOnOutputVideoHook(TTaskVideoHookEvent handler) { FOnOutputVideoHook = std::move(handler); }
  // Optional; without it every picture goes to the output video hook.
  void SetOnOutputVideoHookWanted(TTaskVideoHookWantedEvent handler) {
    FOnOutputVideoHookWanted = std::move(handler);
  }
  // Optional: the output video hook's path without conversion.
  void SetOnOutputPictureHook(TTaskPictureHookEvent handler) {
    FOnOutputPictureHook = std::move(handler);
  }
  void SetOnInputFrameHook(TTaskFrameHookEvent handler) { FOnInputFrameHook = std::move(handler); }
  void SetOnOutputFrameHook(TTaskFrameHookEvent handler) { FOnOutputFrameHook = std::move(handler); }
  void SetOnPreviewBitmap(TTaskPreviewBitmapEvent handler) { FOnPreviewBitmap = std::move(handler); }
  // The post-hook set, under PostHookLock() (any thread). Dropping phPreview closes the
  // task's preview window.
  TPostHooks PostHooks() const;
  void SetPostHooks(TPostHooks value);
  // Adds or removes one post hook.
  void SetPostHook(TPostHook hook, bool on);
  // Bits per pixel of the hook and preview bitmaps (both converters): 8, 15, 16, 24 or 32;
  // another value raises EComponentError "Invalid BitsPixel %d" and changes nothing.
  void SetVideoHookBitsPixel(int bits) override;

  // Filter commands to every filtergraph of the task, applied now: only the thread that owns the
  // graphs may call these (the task's thread, or any thread while the task is not running).
  // False when a graph failed (LastErrMsg tells which); True when no graph failed.
  bool SendFilterCommand(const std::string& target, const std::string& cmd,
                         const std::string& arg, int flags);
  bool QueueFilterCommand(const std::string& target, const std::string& cmd,
                          const std::string& arg, int flags, double pts);
  bool RunFilterCommand(const TFilterCommand& command);
  // From another thread while the task runs: its thread applies the command at its next loop
  // step (or pause point) and answers the request; refused once the task has ended.
  std::shared_ptr<TFilterCommandRequest> PostFilterCommand(TFilterCommand command);
  bool FilterCommandsPending() const;

  // Run counters.
  int FramesDuplicated() const { return Fnb_frames_dup; }
  int FramesDropped() const { return Fnb_frames_drop; }
  std::int64_t VideoSize() const { return Fvideo_size; }
  std::int64_t AudioSize() const { return Faudio_size; }

 protected:
  // ---- Hooks, preview, frame-hook modules and filter commands: the engine calls these where
  // they belong (virtual so that tests can watch them). ----
  // Whether a hook of that kind, a frame-hook module chain or a post hook (preview) is
  // assigned: a stream copy of that type is then refused at initialisation.
  virtual bool HasAudioHook() const;
  virtual bool HasVideoHook() const;
  virtual bool HasFrameHook() const;
  virtual bool HasFrameHookModules() const { return Fusing_vhook; }
  virtual bool HasPostHooks() const;
  // An input frame or video hook or a module chain: decoded pictures go through the input
  // picture path, deinterlaced there with -deinterlace instead of by a filter.
  bool HasInputPictureHooks() const;
  bool DeinterlacesBeforeFilters() const override;
  // Every decoded audio frame, after the time prediction moved on, before the filters.
  virtual void InputAudioHook(TInputStream* ist, AVFrame* frame);
  // Every decoded video frame (frame_number already counted): deinterlacing, input frame and
  // video hooks, modules. The frame may get new planes.
  virtual void PreProcessVideoFrame(TInputStream* ist, AVFrame* frame);
  // Every audio frame right before it is encoded (time in microseconds).
  virtual void OutputAudioHook(TOutputStream* ost, AVFrame* frame, std::int64_t ptsUs);
  // Every picture right before it is encoded, once per emitted copy: output hooks, post hooks.
  virtual void OutputVideoHooks(TOutputStream* ost, AVFrame* picture, int frameNumber,
                                std::int64_t ptsUs);
  // Once per loop step, between the task's own uses of the filtergraphs.
  virtual void ApplyFilterCommands();
  // With the engine state: the module chain, the hook buffers, the preview.
  virtual void ReleaseHooks() noexcept;

  // ---- Hook steps (picture_hooks.cpp, post_hooks.cpp) ----
  // Lays the working copy over the buffer and fills it (deinterlaced when asked); false when
  // the picture path is to be skipped.
  bool PrepareInputPicture(AVFrame* frame, TAVPicture& picture);
  // Converts source to a bitmap, calls the hook, writes the bitmap into target (the same
  // picture, or another of the same format and size) when asked; true when target was written.
  // The hook is removed when it asks to stop or a conversion fails. converted tells whether the
  // converter's bitmap still equals the picture.
  bool RunVideoHook(TFormatConverter& converter, TTaskVideoHookEvent& hook,
                    const TAVPicture& source, const TAVPicture& target, AVPixelFormat format,
                    int width, int height, int frameNumber, std::int64_t pts, bool& converted);
  // Whether the output video hook is to see this picture.
  bool OutputVideoHookWanted(int frameNumber, std::int64_t pts);
  // Offers the picture to the output picture hook; true when it took it.
  bool RunPictureHook(AVFrame* frame, int frameNumber, std::int64_t ptsUs);
  // The output working copy filled from the frame and carried by it; false (logged) on failure.
  bool PrepareOutputPicture(AVPixelFormat format, int width, int height, TAVPicture& picture);
  bool CopyOutputPicture(AVFrame* frame, TAVPicture& picture);
  void HookOutputPicture(AVFrame* frame, const TAVPicture& laid, bool videoHook, int frameNumber,
                         std::int64_t ptsUs, bool& converted);
  void RunPostHooks(const TAVPicture& picture, AVPixelFormat format, int width, int height,
                    int frameNumber, std::int64_t pts, bool converted);
  void DropPostHook(TPostHook hook);
  // Where a paused task waits: before every step of the loop and once after it. Here it returns
  // at once; the encoder component's task waits there while it is paused.
  virtual void PausePoint() {}

  // ---- Frame-hook modules (frame_hook_modules.cpp) ----
  // -vhook: loads and configures the module now; a failure fails the option.
  int AddVideoHook(const std::vector<std::string>& words) override;
  // The modules on a working picture in the decoder's format.
  void ProcessFrameHookModules(TAVPicture& picture, int pixFmt, int width, int height,
                               std::int64_t pts);
  void ReleaseFrameHookModules() noexcept;
  // Refuses waiting and later filter commands (the graphs are going).
  void CloseFilterCommands() noexcept;

  // ---- State release (transcoder_state.cpp) ----
  // The local files the outputs write (partial_output.cpp), taken before they are released.
  std::vector<std::string> LocalOutputFiles() const;
  // After a failure: removes each output that does not read back as media, notes the others
  // in FatalMessage().
  void SettlePartialOutputs(const std::vector<std::string>& files);
  void TranscodeCleanup() noexcept;
  void ReleaseAll() noexcept;
  // ExecuteTask's first step: a task that let go of its built state builds it again (raises
  // with the reason when it cannot).
  virtual void RebuildReleasedState() {}
  // Reports the end of the task (OnTerminate). The encoder component's task adds its run state.
  virtual void NotifyTerminate();
  // The output streams the per-file loops cover: all, or in join mode the first file's.
  int JoinRangeLimit() const;
  void SetOutputRange();
  void CloseEncoder(TOutputStream* ost) noexcept;
  void CloseDecoder(TInputStream* ist) noexcept;

  // ---- Initialisation (transcode_init.cpp and the init_*.cpp files) ----
  int transcode_init();
  int InitFail(int code, const std::string& message);
  void BindSimpleGraphSources();
  int CheckOutputsHaveStreams();
  int ConfigureAllFiltergraphs();
  int InitOutputStreamParams(int index);
  int CopyStreamSideData(TOutputStream* ost, const TInputStream* ist);
  int InitStreamCopy(TOutputStream* ost, TInputStream* ist);
  int InitCopyTimeBase(TOutputStream* ost, TInputStream* ist);
  int InitCopyAudio(TOutputStream* ost, TInputStream* ist);
  int InitCopyVideo(TOutputStream* ost, TInputStream* ist);
  int InitEncodedStream(TOutputStream* ost, TInputStream* ist, bool joinCopy);
  void InitVideoEncoderParams(TOutputStream* ost, TInputStream* ist);
  void TakePictureProperties(TOutputStream* ost, const TInputStream* ist);
  static bool ScalerRuns(const TOutputStream* ost, const TInputStream* ist);
  static AVColorRange ScaledRange(AVPixelFormat format, AVColorRange source);
  void InitAudioEncoderParams(TOutputStream* ost);
  void WarnPixelFormatChoice(TOutputStream* ost);
  int InitForcedKeyFrames(TOutputStream* ost);
  void ParseForcedKeyFrames(TOutputStream* ost, const std::string& text);
  int InitPassLog(TOutputStream* ost);
  int OpenEncoders();
  int OpenEncoder(TOutputStream* ost);
  void KeepEncoderSettings(TOutputStream* ost);
  void ApplyThreadsRule(TOutputStream* ost);
  void AfterEncoderOpened(TOutputStream* ost);
  int PublishEncoderParameters(TOutputStream* ost);
  int InitInputStreams();
  int InitInputStream(TInputStream* ist);
  void DiscardUnusedPrograms();
  int WriteHeaders();
  void DumpStreamMapping();
  void PrintSdp();
  void ReportUnusedOptions(const AVDictionary* opts);
  // Encoder and bitstream-filter parameters into the output stream after the encoder opened.
  int InitOutputBitstreamFilters(TOutputStream* ost);

  // ---- The loop (transcode_loop.cpp, input_reading.cpp, join_transition.cpp) ----
  void Transcode();
  bool OutputsPending();
  void FinishOutputStream(TOutputStream* ost);
  bool WithinRecordingTime(TOutputStream* ost);
  TOutputStream* ChooseOutputStream();
  int StepOnce();
  bool UnavailableCanResume() const;
  int PullFromGraph(TFilterGraph* fg, TInputStream** ist);
  int ReadInputPacket(int fileIndex);
  int GetInputPacket(TInputFile* f, AVPacket* pkt);
  void EndOfInputFile(int fileIndex);
  // -stream_loop (input_loop.cpp): the times a pass covers; the next pass, when one is due and
  // the input can go back to its start.
  void NotePassTimes(TInputFile* f, TInputStream* ist, const AVPacket* pkt);
  static std::int64_t LastFrameDuration(const TInputStream* ist);
  void MeasureLoopDuration(TInputFile* f);
  bool LoopInputFile(TInputFile* f);
  int ProcessInputPacket(TInputFile* f, AVPacket* pkt);
  bool NewStreamPacket(TInputFile* f, const AVPacket* pkt);
  void CorrectWrap(TInputFile* f, TInputStream* ist, AVPacket* pkt);
  void CorrectDiscontinuity(TInputFile* f, TInputStream* ist, AVPacket* pkt);
  void LogPacketTimes(const char* stage, TInputFile* f, TInputStream* ist, const AVPacket* pkt);
  void JoinTransition(int fileIndex);
  void ReopenJoinEncoder(TOutputStream* ost);
  void CarryOverJoinCounters();
  void DrainDecodersOfFile(int fileIndex);

  // ---- Decoding and filter feeding (decode_*.cpp, filter_feed.cpp, sub2video.cpp) ----
  int DecodePacket(TInputStream* ist, AVPacket* pkt);
  void StartStreamTimes(TInputStream* ist, const AVPacket* pkt);
  int DecodeSendReceive(TInputStream* ist, AVPacket* pkt, bool& gotOutput);
  int DecodeAudio(TInputStream* ist, AVPacket* pkt, bool& gotOutput);
  int DecodeVideo(TInputStream* ist, AVPacket* pkt, bool& gotOutput);
  int DecodeSubtitle(TInputStream* ist, AVPacket* pkt, bool& gotOutput);
  int ProcessAudioFrame(TInputStream* ist, AVFrame* frame, AVPacket* pkt);
  // `fallback`: the time (microseconds) a picture without one takes, AV_NOPTS_VALUE for none.
  int ProcessVideoFrame(TInputStream* ist, AVFrame* frame, std::int64_t fallback);
  void AudioFrameChanged(TInputStream* ist, AVFrame* frame);
  void VideoFrameChanged(TInputStream* ist, AVFrame* frame);
  void ReconfigureStreamGraphs(TInputStream* ist);
  int SendFrameToFilters(TInputStream* ist, AVFrame* frame, bool fatal);
  void SendEofToFilters(TInputStream* ist);
  std::int64_t VideoFrameDuration(TInputStream* ist, const AVPacket* pkt);
  void AdvanceCopyTimes(TInputStream* ist, const AVPacket* pkt);
  void CopyToOutputs(TInputStream* ist, const AVPacket* pkt);
  void HandleSubtitle(TInputStream* ist, AVSubtitle* subtitle, bool& gotOutput);
  void EmitSubtitle(TInputStream* ist, AVSubtitle* subtitle);
  bool AllocateDecoderFrames(TInputStream* ist);
  void MultipleFramesWarning(TInputStream* ist);
  void AdvanceVideoTimes(TInputStream* ist, const AVPacket* pkt, bool gotFrame);
  int DrainFilterOutputs();
  int DrainFilterOutput(TOutputStream* ost);
  // The frame's time in the encoder time base, with the fraction of a tick kept.
  double EncoderTicks(const TOutputFile* of, const AVFrame* frame, AVRational sinkTimeBase,
                      AVRational encoderTimeBase) const;
  void Sub2VideoUpdate(TInputStream* ist, const AVSubtitle* sub);
  void Sub2VideoPush(TInputStream* ist, std::int64_t pts);
  void Sub2VideoHeartbeat(TInputStream* ist, std::int64_t pts);
  int Sub2VideoBlank(TInputStream* ist);
  void Sub2VideoFlush(TInputStream* ist);

  // ---- Encoding and writing (video_out.cpp, audio_out.cpp, subtitle_out.cpp, stream_copy.cpp,
  // write_packet.cpp, drain_encoders.cpp) ----
  // `time`: the picture's time in encoder ticks, with the fraction; no picture: the stream ended.
  void do_video_out(TOutputFile* of, TOutputStream* ost, AVFrame* picture, double time);
  double PictureTicks(const TOutputStream* ost, const AVFrame* picture) const;
  bool HasComplexFiltergraph() const;
  bool CountDupsAndDrops(TOutputStream* ost, const TSlotChoice& choice, const AVFrame* picture);
  bool EmitSlots(TOutputFile* of, TOutputStream* ost, const TSlotChoice& choice,
                 AVFrame* picture);
  void EndVideoOutput(TOutputFile* of, TOutputStream* ost);
  int VideoSyncMethod(TOutputFile* of, TOutputStream* ost);
  // -fps_mode of the stream, else -vsync (-1 automatic).
  int RequestedSyncMethod(const TOutputStream* ost) const;
  bool ForceKeyFrame(TOutputStream* ost, AVFrame* picture);
  void EncodeVideoPicture(TOutputFile* of, TOutputStream* ost, AVFrame* picture);
  void PrepareVideoPicture(TOutputStream* ost, AVFrame* picture);
  void EncodeAudioFrame(TOutputFile* of, TOutputStream* ost, AVFrame* frame);
  void EncodeSubtitle(TOutputFile* of, TOutputStream* ost, AVSubtitle* sub);
  void CopyPacket(TInputStream* ist, TOutputStream* ost, const AVPacket* pkt);
  static std::int64_t CopiedLength(const TInputStream* ist, const AVPacket* pkt, AVRational tb);
  void WritePacket(TOutputFile* of, AVPacket* pkt, TOutputStream* ost);
  int FilterBitstream(AVPacket* pkt, TOutputStream* ost, size_t first);
  void FlushBitstreamFilters();
  void WriteInterleaved(TOutputFile* of, AVPacket* pkt, TOutputStream* ost);
  // Receives every packet the encoder has ready and writes it; with draining the end of the
  // encoder is reached. Returns the number of packets written.
  int ReceiveAndWrite(TOutputFile* of, TOutputStream* ost, bool draining);
  void FinishEncodedPacket(TOutputStream* ost, AVPacket* pkt);
  void KeepIncreasing(TOutputStream* ost, AVPacket* pkt);
  void TakeQualityStats(TOutputStream* ost, const AVPacket* pkt);
  void WritePassStats(TOutputStream* ost);
  void DrainEncoders();
  void DrainEncoder(TOutputStream* ost);
  void WriteVideoStats(TOutputStream* ost, int frameSize);
  [[noreturn]] void EncodingFailed(const char* message, int code);

  // ---- Progress (progress.cpp) ----
  void ReportProgress(int fileIndex, bool lastReport, std::int64_t now, std::int64_t loopStart);
  void ReportTotals(std::int64_t totalSize);
  void AppendPsnr(TOutputStream* ost, bool lastReport, std::string& line, std::string& block);
  void MeasureFeed(int first, int last);

  // ---- Shared helpers ----
  TOutputFile* OutputFileOf(const TOutputStream* ost) const;
  TInputStream* SourceStream(const TOutputStream* ost) const;
  TInputFile* InputFileOf(const TInputStream* ist) const;
  int FileIndexOf(const TInputFile* f) const;
  std::int64_t OutputStartTime(const TOutputFile* of) const;
  std::int64_t CurrentOutputPts(const TOutputStream* ost) const;
  // One picture of the input stream at its frame rate (-r on the input, else the average) in
  // that time base; 0 when no rate is known.
  static std::int64_t PicturePeriod(const TInputStream* ist, AVRational tb);
  // Logs the text at llError, or ends the task with it when exit_on_error is set.
  void ErrorOrFatal(const std::string& text);

  // Run state.
  std::atomic<std::int64_t> FTotalPauseTime{0};
  std::int64_t FReportInterval = 500000;
  std::int64_t FPreviewInterval = 100000;
  std::int64_t FReportedInput = -1;
  std::int64_t FReportedHeld = -1;
  bool FFinished = false;
  bool FFatalException = false;
  std::string FFatalMessage;
  TTaskProgressEvent FOnProgress;
  TTaskNotifyEvent FOnTerminate;
  TTaskAudioHookEvent FOnInputAudioHook;
  TTaskAudioHookEvent FOnOutputAudioHook;
  TTaskVideoHookEvent FOnInputVideoHook;
  TTaskVideoHookEvent FOnOutputVideoHook;
  TTaskVideoHookWantedEvent FOnOutputVideoHookWanted;
  TTaskPictureHookEvent FOnOutputPictureHook;
  TTaskFrameHookEvent FOnInputFrameHook;
  TTaskFrameHookEvent FOnOutputFrameHook;
  TTaskPreviewBitmapEvent FOnPreviewBitmap;
  // Guarded by PostHookLock().
  TPostHooks FPostHooks = 0;
  bool FPostHooksChanged = false;
  // Hook working copies and converters (task thread).
  THookPictureBuffer FInputPictureBuf;
  TFormatConverter FInputVideoHook;
  THookPictureBuffer FOutputPictureBuf;
  TPostHookContext FOutputVideoHook;

  // The counters and buffers of one run.
  FilePtr Fvstats_file;
  std::int64_t Fvideo_size = 0;
  std::int64_t Faudio_size = 0;
  std::int64_t Fsubtitle_size = 0;
  std::int64_t Fextra_size = 0;
  int Fnb_frames_dup = 0;
  int Fnb_frames_drop = 0;
  std::array<std::int64_t, 2> Fdecode_error_stat{};
  std::vector<std::uint8_t> Fsubtitle_out;
  std::int64_t Flast_time = -1;
  std::array<int, 52> Fqp_histogram{};
  bool FShowDupOrDrop = false;
  bool FKeepGraphsOpen = false;  // decoders drained between passes of a looped input
  TEncoderRegister FEncoderList;
  TDecoderRegister FDecoderList;
  bool FTranscodeInitialized = false;
  bool FTranscodeCleanuped = false;
  int Fjoin_file_index = 0;
  int Fost_from_idx = 0;
  int Fost_to_idx = -1;
  bool FSdpWanted = true;
  PacketPtr FPacket;     // the packet being read
  PacketPtr FOutPacket;  // the packet an encoder hands out
  PacketPtr FCopyPacket; // the packet a stream copy writes

  bool Fusing_vhook = false;
  TFrameHookChain FFrameHooks;
  TFilterCommandMailbox FFilterCommands;
};

}  // namespace kino
