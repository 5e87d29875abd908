// The decoder component with seeking and decoding: selects a video (or audio) stream, seeks by time
// or byte position, decodes the next picture, steps to the next or previous key frame or to the
// previous picture, hands the current picture out as a bitmap, and decodes sound into
// interleaved 16-bit samples of a wanted channel count and rate.
//
// The pictures decoded last are kept (TPictureCache, bounded by PictureCacheFrames and
// PictureCacheBytes): stepping back and forth within them decodes nothing, and every operation
// returns what it would return without them.
//
// Stream indexes: a negative AStreamIndex means the selected stream of the kind, else the first
// one of the file. Times are microseconds from the start of the stream. Seeking and decoding
// refuse a context attached from outside (an EComponentError after the warning).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "media/decoder/custom_decoder.h"
#include "media/decoder/picture_cache.h"
#include "media/support/ffmpeg_ptr.h"
#include "media/support/format_converter.h"

namespace kino {

// The format of the audio frames last seen, for which the resampler was made. -1 when unknown.
struct TAudioParam {
  int freq = -1;
  int channels = -1;
  AVChannelLayout channel_layout{};
  int fmt = -1;
  SwrContextPtr swr_ctx;
  int st_idx = -1;
};

class TFFDecoder : public TCustomDecoder {
 public:
  explicit TFFDecoder(TObject* AOwner = nullptr);
  ~TFFDecoder() override;
  std::string ClassName() const override { return "TFFDecoder"; }

  void CloseFile() override;

  virtual bool Seek(std::int64_t APTS, TSeekFlags ASeekFlags);
  // The next picture of the video stream.
  bool Decode(int AStreamIndex = -1);
  bool DecodeNextKeyFrame(int AStreamIndex = -1);
  bool DecodePreviousKeyFrame(int AStreamIndex = -1);
  bool DecodePreviousFrame(int AStreamIndex = -1);
  // Decodes on until the current picture is the first whose time is APTS (microseconds) or
  // later: Decode in a loop, without copying (or, far from APTS, decoding) the pictures passed.
  bool DecodeTo(std::int64_t APTS, int AStreamIndex = -1);
  // DecodeTo toward a target that may move on while it runs: aim() is asked before the first
  // picture and after each one. A later target is decoded on to, an earlier one when CanAimAt
  // allows it; AV_NOPTS_VALUE (or an earlier target it does not allow) stops at once (false,
  // nothing failed).
  bool DecodeToward(const std::function<std::int64_t()>& aim, int AStreamIndex = -1);
  // Whether a running DecodeToward can still turn to t: t lies after the current picture and
  // is later than its target, or no packet near t has been read yet (none of the pictures
  // around it can have been skipped).
  bool CanAimAt(std::int64_t t) const;

  // The current picture converted to the bitmap depth; false (and a black bitmap when the
  // conversion failed) without one.
  bool CopyToBitmap(TBitmap& ABitmap);
  // The converted picture's descriptor, valid until the next call; null without a picture.
  const TDIB* GetBitmapPtr();
  // The byte position of the input, -1 when it has none.
  std::int64_t Position();

  // The samples of the next packet of the audio stream in WaveInfo().
  bool DecodeAudio(int AStreamIndex = -1);
  // Copies up to ACount bytes of decoded sound into ABuffer, decoding when nothing is left;
  // without ABuffer only says how many bytes it would copy. -1 when decoding fails.
  int ReadAudio(void* ABuffer, int ACount, int AStreamIndex = -1);
  // Whichever of the selected video and audio streams yields data first.
  TDecodeResult Decode(TDecodeType AType);

  int BitmapBitsPixel() const { return FFormatConv->BitsPixel(); }
  void SetBitmapBitsPixel(int value) { FFormatConv->SetBitsPixel(value); }
  bool Deinterlace() const { return FDeinterlace; }
  void SetDeinterlace(bool value) { FDeinterlace = value; }
  // The end of the input has been reached and the decoder drained (the EOF property; the name
  // is taken by the C library).
  bool Eof() const { return FEOF; }
  TFrameInfo FrameInfo() const { return FPicture; }
  TWaveInfo WaveInfo() const { return FWaveInfo; }
  int DesireAudioChannels() const { return FDesireAudioChannels; }
  void SetDesireAudioChannels(int value);
  int DesireAudioSampleRate() const { return FDesireAudioSampleRate; }
  void SetDesireAudioSampleRate(int value);
  TFormatConverter& FormatConverter() { return *FFormatConv; }
  // Microseconds one picture of the selected stream lasts (40000 without a frame rate).
  std::int64_t FrameDuration() const;
  // The limits of the kept pictures (0 keeps none), and what they hold now.
  int PictureCacheFrames() const { return static_cast<int>(FCache.MaxPictures()); }
  void SetPictureCacheFrames(int value);
  std::int64_t PictureCacheBytes() const { return static_cast<std::int64_t>(FCache.MaxBytes()); }
  void SetPictureCacheBytes(std::int64_t value);
  int CachedPictures() const { return static_cast<int>(FCache.Count()); }
  std::int64_t CachedBytes() const { return static_cast<std::int64_t>(FCache.Bytes()); }

 protected:
  void AfterOpen() override;
  void ReleaseLibraryObjects() override;

 private:
  // The last packet handed to a decoder, with what the picture record takes from it.
  struct TPacketInfo {
    std::int64_t dts = AV_NOPTS_VALUE;
    std::int64_t pts = AV_NOPTS_VALUE;
    std::int64_t pos = -1;
    int stream = -1;
    int flags = 0;
  };
  enum class TReadStep { Packet, Drain, Failed };
  struct TKeyScan {
    bool landedOnKey = false;                // the stream's first packet is a key frame
    std::int64_t keyTime = AV_NOPTS_VALUE;  // the last key frame not after the target
  };
  // Decoding on toward a picture: pictures before skipBefore that no other picture refers to
  // are not decoded, and pictures before keepFrom are not kept (microseconds).
  struct TForward {
    bool armed = false;
    bool released = false;  // a packet at or after skipBefore has been sent
    std::int64_t skipBefore = 0;
    std::int64_t keepFrom = 0;
    std::int64_t target = 0;
    std::size_t keep = 0;
  };
  // Whether decoded pictures may be kept: from the first key frame after a seek or a new
  // decoder on, and not after sound reading passed pictures by.
  enum class TKeep { FromKey, Keep, Gap };
  // Disarms at the end of a scope, the skip setting restored.
  class TForwardGuard {
   public:
    explicit TForwardGuard(TFFDecoder& decoder) : FDecoder(decoder) {}
    ~TForwardGuard() { FDecoder.Disarm(); }
    TForwardGuard(const TForwardGuard&) = delete;
    TForwardGuard& operator=(const TForwardGuard&) = delete;

   private:
    TFFDecoder& FDecoder;
  };

  // Shared by pictures and sound (ff_decoder.cpp).
  void FreeBuffers();
  bool CheckOwnedFile();
  std::string ClassMsg(const char* op, const std::string& text) const;
  bool IsImage2() const;
  std::int64_t Tell() const;
  // The input's byte position, as it would be had no step been served from kept pictures.
  std::int64_t InputPosition() const;
  TReadStep ReadStep(const char* op);
  bool OpenStreamDecoder(CodecContextPtr& ctx, int& ctxStream, int index);
  void FlushDecoders();

  // Pictures (video_decode.cpp).
  int SelectVideoStream(int AStreamIndex);
  AVRational SelectFrameRate(int index);
  bool OpenVideoDecoder(int index);
  bool NextPicture(int AStreamIndex);
  bool DecodeVideo(int index);
  void SendVideoPacket(const AVPacket* pkt, int index);
  bool ReceivePicture();
  TAVPicture DeinterlaceFrame(const AVFrame& frame);
  bool RecordPicture(const AVFrame& frame);
  bool GrowPictureBuffer(const AVFrame& frame);
  void Present();
  std::int64_t StreamTimeToUs(std::int64_t t) const;
  std::int64_t PictureTime(const AVFrame& frame);
  void ResetPicture();

  // Kept pictures and decoding on toward a picture (video_cache.cpp).
  void KeepPicture();
  void HoldShownFrame();
  void ShowCached(int i);
  bool ServePreviousFromCache();
  void Resync();
  void LeaveCache();
  void DropCache();
  void FitCache();
  std::int64_t KeepFrom(std::int64_t target, std::size_t pictures) const;
  void Arm(std::int64_t target, std::size_t keep);
  void Disarm();
  void ApplySkip(const AVPacket* pkt);
  std::int64_t SkipBefore(std::int64_t keepFrom) const;

  // Stepping (video_seek.cpp).
  std::int64_t SeekTarget(std::int64_t APTS, TSeekFlags flags, bool videoSeek) const;
  int SeekFile(std::int64_t target, TSeekFlags flags);
  void AlignToKeyFrame(std::int64_t target, TSeekFlags flags);
  TKeyScan ScanForKeyFrame(std::int64_t target);
  std::int64_t ReferenceTime() const;
  bool StepBackFailed(std::int64_t n, std::int64_t d, std::int64_t r);
  bool PreviousKeyFrame(int AStreamIndex);
  bool PreviousFrame(int AStreamIndex);
  bool StepBackLive(int index);
  bool ForwardTo(std::int64_t APTS, int AStreamIndex);
  bool ForwardToward(const std::function<std::int64_t()>& aim, int AStreamIndex);

  // Sound (audio_decode.cpp, audio_convert.cpp).
  int SelectAudioStream(int AStreamIndex);
  bool OpenAudioDecoder(int index);
  int DecodeAudioPacket(const AVPacket* pkt, int index);
  bool ReceiveAudioFrames(int index, int& total, int& result);
  void FillWave(const TPacketInfo& info, int total);
  int AppendAudioFrame(const AVFrame& frame, int offset);
  void TrackFrameFormat(const AVFrame& frame, const AVChannelLayout& layout);
  bool EnsureResampler();
  int Resample(const AVFrame& frame, const std::uint8_t*& data);
  void ResetWave();
  void FreeResampler() { FAudioParam.swr_ctx.reset(); }
  void ForgetAudioParam();

  // Pictures.
  CodecContextPtr FVideoCodec;
  int FVideoCodecStream = -1;
  std::unique_ptr<TFormatConverter> FFormatConv = std::make_unique<TFormatConverter>();
  int FSeekIndex = -1;
  int FDesireVideoIndex = -1;
  AVRational FFrameRate{0, 0};
  bool FDeinterlace = false;
  int FDeintSize = 0;
  std::uint8_t* FDeintBuf = nullptr;
  bool FEOF = false;
  bool FEOFpkt = false;
  TFrameInfo FPicture;
  std::int64_t FLastPTS = AV_NOPTS_VALUE;
  PacketPtr FPacket;
  FramePtr FVideoFrame;
  FramePtr FShownFrame;          // the shown picture's frame when it is not kept
  bool FPicturePending = false;  // the shown picture's pixels are not in FPicture.Buffer yet
  TPictureCache FCache;
  std::size_t FPictureBytes = 0;  // memory of the last decoded frame
  TForward FForward;
  TKeep FKeep = TKeep::FromKey;
  bool FServed = false;      // a step back was served from the kept pictures since the last seek
  bool FInputAhead = false;  // the shown picture was served and the input not read since
  int FVideoSkipFrame = AVDISCARD_DEFAULT;  // the video decoder's own skip_frame
  TPacketInfo FVideoPacket;  // the packet whose decoding may still give pictures
  std::int64_t FSentUpTo = AV_NOPTS_VALUE;  // the latest packet time sent since the last flush
  bool FVideoPending = false;   // the decoder may hold pictures not received yet
  bool FVideoDraining = false;  // the empty packet has been sent

  // Sound.
  TWaveInfo FWaveInfo;
  int FDesireAudioChannels = 2;
  int FDesireAudioSampleRate = 44100;
  AVSampleFormat FDesireAudioSampleFormat = AV_SAMPLE_FMT_S16;
  AVChannelLayout FDesireChannelLayout{};  // no channels until derived
  int FDesireAudioIndex = -1;
  CodecContextPtr FAudioCodec;
  int FAudioCodecStream = -1;
  FramePtr FAudioDecodedFrame;
  std::uint8_t* FAudioBuffer = nullptr;
  int FAudioSize = 0;
  std::uint8_t* FResampledBuffer = nullptr;
  unsigned FResampledSize = 0;
  TAudioParam FAudioParam;
  int FRemainsAudioSize = 0;
  bool FAudioDraining = false;
};

}  // namespace kino
