// The decoder component's base: opens one media file for inspection and answers questions about
// it (format, size, tags, programs, streams) and describes it in a text. TFFDecoder adds seeking
// and decoding. One thread at a time uses a decoder; it has no lock of its own.
//
// Failures return false (or an empty record), leave the reason in LastErrMsg() and log it with
// the decoder as sender. Using it without the media libraries raises EComponentError.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "media/decoder/decoder_types.h"
#include "media/support/base_component.h"
#include "media/support/ffmpeg.h"
#include "media/support/logger.h"

namespace kino {

class TFFOptions;

class TCustomDecoder : public TFFBaseComponent {
 public:
  explicit TCustomDecoder(TObject* AOwner = nullptr);
  ~TCustomDecoder() override;
  TCustomDecoder(const TCustomDecoder&) = delete;
  TCustomDecoder& operator=(const TCustomDecoder&) = delete;
  std::string ClassName() const override { return "TCustomDecoder"; }

  // The decoder's library set (kDecoderLibraries) through the process loader.
  bool AVLibLoaded() const;
  bool LoadAVLib(const std::string& APath);
  // Closes the file and frees what the libraries allocated for the decoder first.
  void UnloadAVLib();

  // Options for the next LoadFile only (they are used up by it).
  bool opt_default(const std::string& opt, const std::string& arg);
  // "-name value" pairs in the command-line syntax.
  bool DefaultOptions(const std::string& AOptions);

  // An empty AFormatName lets the library probe the format. Without the library set raises
  // EComponentError "Library %s not loaded.". A failure leaves the decoder closed.
  bool LoadFile(const std::string& AFileName, const std::string& AFormatName = "");
  virtual void CloseFile();
  // A context opened elsewhere is attached, not owned: it is never closed here, and seeking and
  // decoding refuse it.
  AVFormatContext* FileHandle() const { return FFileHandle; }
  void SetFileHandle(AVFormatContext* Value);

  std::string FileName();
  std::int64_t FileSize() const { return FFileSize; }
  const std::string& ForceFormat() const { return FForceFormat; }
  std::string FormatName();
  std::string FormatLongName();
  int StreamCount() const { return FStreamCount; }
  int ProgramCount() const { return FProgramCount; }
  int AudioStreamCount() const { return FAudioStreamCount; }
  int VideoStreamCount() const { return FVideoStreamCount; }
  int SubtitleStreamCount() const { return FSubtitleStreamCount; }
  int FirstAudioStreamIndex() const { return FFirstAudioStreamIndex; }
  int FirstVideoStreamIndex() const { return FFirstVideoStreamIndex; }
  int FirstSubtitleStreamIndex() const { return FFirstSubtitleStreamIndex; }

  TFileStreamInfo FileStreamInfo();
  // A negative Index means the first stream of the type.
  TVideoStreamInfo VideoStreamInfos(int Index);
  TAudioStreamInfo AudioStreamInfos(int Index);
  TSubtitleStreamInfo SubtitleStreamInfos(int Index);
  TVideoStreamInfo FirstVideoStreamInfo() { return VideoStreamInfos(-1); }
  TAudioStreamInfo FirstAudioStreamInfo() { return AudioStreamInfos(-1); }
  TSubtitleStreamInfo FirstSubtitleStreamInfo() { return SubtitleStreamInfos(-1); }
  TAVProgram Programs(int Index);
  // The multi-line description, every line ending in CR LF; empty with no file.
  std::string FileInfoText();

  bool IsAudioStream(int AStreamIndex);
  bool IsVideoStream(int AStreamIndex);
  bool IsSubtitleStream(int AStreamIndex);

  const std::string& LastErrMsg() const { return FLastErrMsg; }
  bool TriggerEventInMainThread() const { return FTriggerEventInMainThread; }
  void SetTriggerEventInMainThread(bool value) { FTriggerEventInMainThread = value; }
  void SetOnBeforeFindStreamInfo(TBeforeFindStreamInfoEvent handler) {
    FOnBeforeFindStreamInfo = std::move(handler);
  }

 protected:
  // Stores the message in LastErrMsg and logs it with this decoder as sender.
  void Fail(TLogLevel level, const std::string& message);
  // Stores the message without logging it.
  void SetLastErrMsg(const std::string& message) { FLastErrMsg = message; }
  void Log(TLogLevel level, const std::string& message);
  bool OwnHandle() const { return FOwnHandle; }
  TFFOptions& Options() { return *FOptions; }
  // Called at the end of a successful open, before the options are reset.
  virtual void AfterOpen() {}
  // Frees what the libraries allocated for the component, before they are unloaded.
  virtual void ReleaseLibraryObjects();
  // "file not loaded." at llWarning when no file is open.
  bool CheckFileLoaded();
  void TouchLastRead();

 private:
  static int InterruptCallback(void* opaque);
  int Interrupted();
  bool OpenInput(const std::string& AFileName, const AVInputFormat* format);
  void CallBeforeFindStreamInfo();
  bool FindStreamInfo(const std::string& AFileName);
  void ResetCounts();
  void ComputeCounts();
  void FailOpen(const std::string& message, bool logged);
  // The stream of the type for an information request, or -1 with the error set.
  bool IsStreamOfType(int AStreamIndex, AVMediaType type);
  int StreamOfType(int Index, AVMediaType type, int first, const char* none, const char* other);

  AVFormatContext* FFileHandle = nullptr;
  std::unique_ptr<TFFOptions> FOptions;
  bool FOwnHandle = false;
  std::string FLastErrMsg;
  std::string FForceFormat;
  std::int64_t FFileSize = -1;
  int FStreamCount = -1;
  int FProgramCount = -1;
  int FAudioStreamCount = -1;
  int FVideoStreamCount = -1;
  int FSubtitleStreamCount = -1;
  int FFirstAudioStreamIndex = -1;
  int FFirstVideoStreamIndex = -1;
  int FFirstSubtitleStreamIndex = -1;
  bool FTriggerEventInMainThread = true;
  std::int64_t FLastRead = INT64_MAX;
  TBeforeFindStreamInfoEvent FOnBeforeFindStreamInfo;
};

}  // namespace kino
