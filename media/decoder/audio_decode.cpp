// TFFDecoder: selecting the audio stream, decoding sound packets, handing the samples out, and
// the typed decode that takes whichever stream yields data first.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "media/decoder/decoder_options.h"
#include "media/decoder/ff_decoder.h"
#include "media/decoder/str_format.h"
#include "media/support/entry_tables.h"
#include "media/support/errors.h"

namespace kino {
namespace {

constexpr const char* kAudioOp = "DecodeAudio()";
constexpr const char* kTypedOp = "Decode() for video and/or audio";

}  // namespace

// Describes an empty wave in the wanted output format. It runs before each packet and on any
// change of wanted format or stream, dropping samples ReadAudio had not yet handed out.
void TFFDecoder::ResetWave() {
  FWaveInfo.Channels = FDesireAudioChannels;
  FWaveInfo.SampleRate = FDesireAudioSampleRate;
  FWaveInfo.SampleFormat = FDesireAudioSampleFormat;
  // The entry may be null, so the size falls back to 0, which also leaves FillWave's Duration
  // unset.
  FWaveInfo.BytesPerSample = av::av_get_bytes_per_sample ? av::av_get_bytes_per_sample(FDesireAudioSampleFormat) : 0;
  // For example, 16-bit stereo at 48000 Hz gives 2 × 48000 × 2 = 192000 bytes per second.
  FWaveInfo.BytesPerSecond = FWaveInfo.BytesPerSample * FDesireAudioSampleRate * FDesireAudioChannels;
  FWaveInfo.PTS = FWaveInfo.OriginalDTS = FWaveInfo.OriginalPTS = FWaveInfo.Duration = AV_NOPTS_VALUE;
  FWaveInfo.StreamIndex = -1;
  FWaveInfo.Ready = false;
  FWaveInfo.Buffer = nullptr;
  FWaveInfo.Size = 0;
  FRemainsAudioSize = 0;
}

void TFFDecoder::ForgetAudioParam() {
  FAudioParam.freq = FAudioParam.channels = FAudioParam.fmt = FAudioParam.st_idx = -1;
  if (av::av_channel_layout_uninit) av::av_channel_layout_uninit(&FAudioParam.channel_layout);
  FreeResampler();
}

void TFFDecoder::SetDesireAudioChannels(int value) {
  if (value == FDesireAudioChannels) return;
  // The wanted layout is emptied so AppendAudioFrame rebuilds it for the new count, and the
  // resampler made for the old output is freed.
  FDesireAudioChannels = value;
  av::av_channel_layout_uninit(&FDesireChannelLayout);
  ResetWave();
  FreeResampler();
}

void TFFDecoder::SetDesireAudioSampleRate(int value) {
  if (value == FDesireAudioSampleRate) return;
  FDesireAudioSampleRate = value;
  ResetWave();
  FreeResampler();
}

int TFFDecoder::SelectAudioStream(int AStreamIndex) {
  if (!CheckOwnedFile()) return -1;
  int index = AStreamIndex;
  // A negative index asks for the stream chosen before, or failing that the first audio stream.
  if (index < 0) {
    index = FDesireAudioIndex >= 0 ? FDesireAudioIndex : FirstAudioStreamIndex();
    if (index < 0) {
      Fail(llError, "no audio stream.");
      return -1;
    }
  } else if (index >= StreamCount()) {
    Fail(llError, StrFormat("stream index #%d is invalid.", index));
    return -1;
  } else if (FileHandle()->streams[index]->codecpar->codec_type != AVMEDIA_TYPE_AUDIO) {
    Fail(llError, StrFormat("stream #%d is not audio stream.", index));
    return -1;
  }
  // A different stream drops pending samples and the old resampler; the same stream keeps both.
  if (index != FDesireAudioIndex) {
    ResetWave();
    FreeResampler();
  }
  FDesireAudioIndex = FSeekIndex = index;
  return index;
}

bool TFFDecoder::OpenAudioDecoder(int index) {
  Check(FileHandle()->streams[index]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO);
  // The drain flag belongs to the decoder of one stream, so it is cleared when the stream changes.
  if (FAudioCodecStream != index) FAudioDraining = false;
  return OpenStreamDecoder(FAudioCodec, FAudioCodecStream, index);
}

bool TFFDecoder::DecodeAudio(int AStreamIndex) {
  const int index = SelectAudioStream(AStreamIndex);
  if (index < 0) return false;
  LeaveCache();
  if (FEOF && FEOFpkt) {
    Fail(llInfo, ClassMsg(kAudioOp, "stream eof reached."));
    return false;
  }
  if (!OpenAudioDecoder(index)) return false;
  FLastPTS = AV_NOPTS_VALUE;
  // Reads until one packet of this stream yields samples or something fails; packets of other
  // streams are dropped.
  for (;;) {
    int result = 0;
    switch (ReadStep(kAudioOp)) {
      case TReadStep::Failed: return false;
      case TReadStep::Drain: result = DecodeAudioPacket(nullptr, index); break;
      case TReadStep::Packet:
        if (FPacket->stream_index == index) result = DecodeAudioPacket(FPacket.get(), index);
        av::av_packet_unref(FPacket.get());
        break;
    }
    // A result of 1 gives true and a failed conversion gives false; 0 reads on.
    if (result != 0) return result > 0;
  }
}

// All frames of one packet (or, while draining, all the decoder still holds) become one wave
// record. 1 with samples, 0 without, negative when a frame cannot be converted.
int TFFDecoder::DecodeAudioPacket(const AVPacket* pkt, int index) {
  ResetWave();
  int total = 0;
  // After one flush, later drain steps return 0 without touching the decoder.
  if (!pkt && FAudioDraining) return 0;
  const int sent = av::avcodec_send_packet(FAudioCodec.get(), pkt);
  FAudioDraining = FAudioDraining || !pkt;
  // AVERROR_EOF means the decoder was flushed already, and frames are still received. Other send
  // errors are logged and count as no samples, so reading goes on.
  if (sent < 0 && sent != AVERROR_EOF) {
    Log(llError, decoder_options::ErrorText(StrFormat("Error while decoding audio stream #%d", index), sent));
    return 0;
  }
  int result = 0;
  if (!ReceiveAudioFrames(index, total, result)) return result;
  if (total == 0) return 0;
  // A drained record has no packet times, so its PTS stays unset.
  FillWave(pkt ? TPacketInfo{pkt->dts, pkt->pts, pkt->pos, pkt->stream_index, pkt->flags}
               : TPacketInfo{AV_NOPTS_VALUE, AV_NOPTS_VALUE, -1, index, 0},
           total);
  return 1;
}

// Appends every frame the decoder gives; false (with result set) when a conversion fails.
bool TFFDecoder::ReceiveAudioFrames(int index, int& total, int& result) {
  // One frame is reused for every receive; if it cannot be allocated, the packet gives no samples.
  if (!FAudioDecodedFrame) FAudioDecodedFrame.reset(av::av_frame_alloc());
  if (!FAudioDecodedFrame) return true;
  for (int frames = 0;; ++frames) {
    const int ret = av::avcodec_receive_frame(FAudioCodec.get(), FAudioDecodedFrame.get());
    // EAGAIN or EOF ends the packet normally; other errors are logged and keep what was gathered
    // so far.
    if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF) return true;
    if (ret < 0) {
      Log(llError, decoder_options::ErrorText(StrFormat("Error while decoding audio stream #%d", index), ret));
      return true;
    }
    if (frames > 0) GlobalLogger()->LogFmt(this, llWarning, "Multiple frames in a packet from stream %d", index);
    FAudioParam.st_idx = index;
    // total is both the offset where this frame goes and the running size, so a packet's frames
    // lie back to back.
    const int size = AppendAudioFrame(*FAudioDecodedFrame, total);
    av::av_frame_unref(FAudioDecodedFrame.get());
    if (size < 0) {
      result = size;
      return false;
    }
    total += size;
  }
}

void TFFDecoder::FillWave(const TPacketInfo& info, int total) {
  const AVStream* st = FileHandle()->streams[FAudioCodecStream];
  // The decode time is preferred. Taken relative to the stream start, it becomes microseconds; for
  // example, dts 93600 with start 3600 in 1/90000 gives 1000000.
  std::int64_t t = info.dts != AV_NOPTS_VALUE ? info.dts : info.pts;
  if (t != AV_NOPTS_VALUE) {
    if (st->start_time != AV_NOPTS_VALUE) t -= st->start_time;
    FWaveInfo.PTS = av::av_rescale_q(t, st->time_base, AVRational{1, 1000000});
  }
  FWaveInfo.OriginalDTS = info.dts;
  FWaveInfo.OriginalPTS = info.pts;
  FWaveInfo.StreamIndex = info.stream;
  FWaveInfo.Ready = true;
  FWaveInfo.Buffer = FAudioBuffer;
  FWaveInfo.Size = total;
  const double perSecond = static_cast<double>(FWaveInfo.BytesPerSample) * FDesireAudioSampleRate *
                           FDesireAudioChannels;
  // For example, 4096 bytes at 192000 bytes per second round to 21333 µs.
  FWaveInfo.Duration = perSecond > 0 ? std::llround(total * 1000000.0 / perSecond) : AV_NOPTS_VALUE;
}

int TFFDecoder::ReadAudio(void* ABuffer, int ACount, int AStreamIndex) {
  // A new packet is decoded only when the last record is used up.
  if (FRemainsAudioSize <= 0) {
    if (!DecodeAudio(AStreamIndex)) return -1;
    FRemainsAudioSize = FWaveInfo.Size;
  }
  // Copies at most ACount bytes from where the last call stopped; a null buffer gets the count
  // without consuming anything.
  const int n = std::max(0, std::min(ACount, FRemainsAudioSize));
  if (ABuffer && n > 0) {
    std::memcpy(ABuffer, FWaveInfo.Buffer + (FWaveInfo.Size - FRemainsAudioSize), n);
    FRemainsAudioSize -= n;
  }
  return n;
}

TDecodeResult TFFDecoder::Decode(TDecodeType AType) {
  const bool wantVideo = AType == dtBoth || AType == dtVideo;
  const bool wantAudio = AType == dtBoth || AType == dtAudio;
  const int video = wantVideo ? SelectVideoStream(-1) : -1;
  const int audio = wantAudio ? SelectAudioStream(-1) : -1;
  if (video < 0 && audio < 0) return drError;
  if (video >= 0)
    Resync();
  else
    LeaveCache();
  if (FEOF && FEOFpkt) {
    Fail(llInfo, ClassMsg(kTypedOp, "stream eof reached."));
    return drError;
  }
  if ((video >= 0 && !OpenVideoDecoder(video)) || (audio >= 0 && !OpenAudioDecoder(audio))) return drError;
  for (;;) {
    // A picture the video decoder already holds is returned before another packet is read.
    if (video >= 0 && ReceivePicture()) {
      Present();
      return drVideo;
    }
    int result = 0;
    switch (ReadStep(kTypedOp)) {
      case TReadStep::Failed: return drError;
      // With video wanted, draining flushes only the video decoder; audio is drained only in an
      // audio-only decode.
      case TReadStep::Drain:
        if (video >= 0)
          SendVideoPacket(nullptr, video);
        else
          result = DecodeAudioPacket(nullptr, audio);
        break;
      case TReadStep::Packet:
        if (FPacket->stream_index == video && video >= 0)
          SendVideoPacket(FPacket.get(), video);
        else if (FPacket->stream_index == audio && audio >= 0)
          result = DecodeAudioPacket(FPacket.get(), audio);
        av::av_packet_unref(FPacket.get());
        break;
    }
    // Video returns through ReceivePicture at the top of the loop; only audio sets result.
    if (result > 0) return drAudio;
    if (result < 0) return drError;
  }
}

}  // namespace kino
