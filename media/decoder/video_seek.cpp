// TFFDecoder: seeking and stepping between pictures.
#include "media/decoder/ff_decoder.h"
#include "media/decoder/str_format.h"
#include "media/support/entry_tables.h"

namespace kino {
namespace {

constexpr const char* kSeekOp = "Seek()";
constexpr std::int64_t kStartMargin = 1000000;
// Aligning a backward seek to a key frame: how far back the first retry goes (doubled on each
// further one), how many retries, and how many packets one scan reads at most.
constexpr std::int64_t kAlignStep = 1000000;
constexpr int kAlignAttempts = 8;
constexpr int kScanPackets = 20000;
// How far before the start stepping back keeps trying (transport streams land a few pictures late).
constexpr std::int64_t kGiveUpBeforeStart = 10000000;
// Decoding to a picture keeps a few before it, for a step back right after. More would cost
// decoding what could be skipped: stepping back keeps the most itself.
constexpr std::size_t kKeepBeforeTarget = 16;
// Stepping back goes one picture further per seek for this many seeks, then twice as far each
// time: a broken index or a tiny picture duration would otherwise take a seek per picture back
// to the start.
constexpr std::int64_t kSingleStepsBack = 64;
constexpr const char* kPreviousKeyFramePrefix = "Could not seek to the previous key-frame. ";

}  // namespace

bool TFFDecoder::Seek(std::int64_t APTS, TSeekFlags ASeekFlags) {
  if (!CheckOwnedFile()) return false;
  if (IsImage2()) {
    Fail(llInfo, "\"image2\" format cannot to be seeked.");
    return false;
  }
  AVFormatContext* ic = FileHandle();
  if (ic->pb)
    Log(llDebug, ClassMsg(kSeekOp, StrFormat("current position %lld bytes", static_cast<long long>(InputPosition()))));
  const bool videoSeek = FSeekIndex >= 0 && FSeekIndex < StreamCount() &&
                         ic->streams[FSeekIndex]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
  const std::int64_t target = SeekTarget(APTS, ASeekFlags, videoSeek);
  FlushDecoders();
  FKeep = TKeep::FromKey;
  FServed = false;
  FEOF = FEOFpkt = false;
  ResetPicture();
  ResetWave();
  TSeekFlags flags = ASeekFlags;
  int ret = SeekFile(target, flags);
  if (ret < 0) ret = SeekFile(target, flags ^= sfBackward);
  if (ret >= 0 && (flags & sfBackward) && !(flags & sfByte) && videoSeek) AlignToKeyFrame(target, flags);
  if (ret < 0) {
    Fail(llError, ClassMsg(kSeekOp, ASeekFlags & sfByte
                                        ? StrFormat("could not seek to position %lld bytes",
                                                    static_cast<long long>(APTS))
                                        : StrFormat("could not seek to position %0.3f seconds",
                                                    APTS / 1000000.0)));
  }
  if (ic->pb)
    Log(llDebug, ClassMsg(kSeekOp, StrFormat("seek to position %lld bytes", static_cast<long long>(Tell()))));
  return ret >= 0;
}

// A time becomes the seek stream's time base (or stays microseconds for the file) from its start.
std::int64_t TFFDecoder::SeekTarget(std::int64_t APTS, TSeekFlags flags, bool videoSeek) const {
  const AVFormatContext* ic = FileHandle();
  std::int64_t target = APTS;
  // Half a picture before the start, so that the first picture is found; and a margin more, as
  // formats that seek by decoding time (transport streams) have the first key frame's decoding
  // time pictures ahead of its presentation time.
  if (APTS == 0 && FFrameRate.den != 0 && videoSeek) target = -FrameDuration() / 2 - kStartMargin;
  if (flags & sfByte) return target;
  std::int64_t start = ic->start_time;
  if (FSeekIndex >= 0) {
    const AVStream* st = ic->streams[FSeekIndex];
    target = av::av_rescale_q(target, AVRational{1, 1000000}, st->time_base);
    start = st->start_time;
  }
  return start != AV_NOPTS_VALUE ? target + start : target;
}

// av_seek_frame hands formats that only have the newer seek entry to it by itself. A seek reads
// (and reconnects, for network inputs): the interrupt rule measures from its start.
int TFFDecoder::SeekFile(std::int64_t target, TSeekFlags flags) {
  TouchLastRead();
  return av::av_seek_frame(FileHandle(), FSeekIndex, target, flags);
}

// Some formats (transport and programme streams) find a time by searching decoding stamps and
// land on whatever packet has one, mostly not a key frame; stepping back from there only reaches
// the next key frame. A backward seek is therefore checked: when the stream's first packet is
// not a key frame, the packets are scanned (not decoded) for the last key frame at or before the
// target, going further back when there is none, and the input is sought to it.
void TFFDecoder::AlignToKeyFrame(std::int64_t target, TSeekFlags flags) {
  const AVStream* st = FileHandle()->streams[FSeekIndex];
  std::int64_t back = 0;
  for (int attempt = 0; attempt < kAlignAttempts; ++attempt) {
    const TKeyScan scan = ScanForKeyFrame(target);
    if (scan.landedOnKey) {
      SeekFile(target - back, flags);  // where the scan began
      return;
    }
    if (scan.keyTime != AV_NOPTS_VALUE) {
      SeekFile(scan.keyTime, sfBackward);
      return;
    }
    back = back ? back * 2 : av::av_rescale_q(kAlignStep, AVRational{1, 1000000}, st->time_base);
    if (SeekFile(target - back, flags) < 0) break;
  }
  SeekFile(target, flags);
}

// Reads packets from the current position until the stream's decoding time passes target.
TFFDecoder::TKeyScan TFFDecoder::ScanForKeyFrame(std::int64_t target) {
  TKeyScan scan;
  PacketPtr pkt(av::av_packet_alloc());
  bool first = true;
  for (int read = 0; pkt && read < kScanPackets; ++read) {
    TouchLastRead();
    if (av::av_read_frame(FileHandle(), pkt.get()) < 0) break;
    const AVPacket& p = *pkt;
    const std::int64_t dts = p.dts != AV_NOPTS_VALUE ? p.dts : p.pts;
    const bool mine = p.stream_index == FSeekIndex && dts != AV_NOPTS_VALUE;
    const bool key = (p.flags & AV_PKT_FLAG_KEY) != 0;
    const bool past = mine && dts > target;
    if (mine && first) scan.landedOnKey = key && !past;
    if (mine && key && !past && p.pts != AV_NOPTS_VALUE && p.pts <= target) scan.keyTime = dts;
    first = first && !mine;
    av::av_packet_unref(pkt.get());
    if (past || scan.landedOnKey) break;
  }
  return scan;
}

bool TFFDecoder::DecodeNextKeyFrame(int AStreamIndex) {
  const int index = SelectVideoStream(AStreamIndex);
  if (index < 0) return false;
  const std::int64_t d = FrameDuration();
  const std::int64_t pts = FPicture.PTS;
  if (!Seek(pts != AV_NOPTS_VALUE && pts > 0 ? pts + d : d, 0)) return false;
  return Decode(index);
}

bool TFFDecoder::DecodePreviousKeyFrame(int AStreamIndex) {
  const bool decoded = PreviousKeyFrame(AStreamIndex);
  Present();
  return decoded;
}

bool TFFDecoder::DecodePreviousFrame(int AStreamIndex) {
  const bool decoded = PreviousFrame(AStreamIndex);
  Present();
  return decoded;
}

bool TFFDecoder::DecodeTo(std::int64_t APTS, int AStreamIndex) {
  const bool decoded = ForwardTo(APTS, AStreamIndex);
  Present();
  return decoded;
}

// The time to step back from: the current picture, else the one before it, else the end.
std::int64_t TFFDecoder::ReferenceTime() const {
  if (FPicture.PTS != AV_NOPTS_VALUE) return FPicture.PTS;
  if (FLastPTS != AV_NOPTS_VALUE) return FLastPTS;
  if (FileHandle()->duration != AV_NOPTS_VALUE) return FileHandle()->duration;
  return 0;
}

// Seeks ever further back until a picture before the reference r comes out. The byte positions
// tell a seek that did not move back from one that did.
bool TFFDecoder::PreviousKeyFrame(int AStreamIndex) {
  const int index = SelectVideoStream(AStreamIndex);
  if (index < 0) return false;
  const std::int64_t d = FrameDuration();
  const std::int64_t r = ReferenceTime();
  const bool hasIO = FileHandle()->pb != nullptr;
  std::int64_t p0 = InputPosition();
  std::int64_t m = -2;
  std::int64_t p1 = -1;
  for (std::int64_t n = 1;; n = n < kSingleStepsBack ? n + 1 : 2 * n) {
    const std::int64_t before = InputPosition();
    Seek(r - n * d, sfBackward);
    if (hasIO) {
      p1 = Tell();
      if (p1 >= p0 && p0 > 0 && p1 != before && n * d <= r) continue;
      if (m == -1)
        m = p1;
      else if (m > 0 && p1 >= m && n * d <= r)
        continue;
    }
    if (m == -2) m = -1;
    if (!NextPicture(index)) {
      if (n * d > r || FEOF) {
        SetLastErrMsg(kPreviousKeyFramePrefix + LastErrMsg());
        return false;
      }
      continue;
    }
    const std::int64_t pts = FPicture.PTS;
    if (pts < r || pts <= 0 || (pts == r && n * d > r)) return true;
    if (StepBackFailed(n, d, r)) return false;
    if (p1 < m) m = -1;
  }
}

// Once the target lies before the start of the stream, a seek cannot reach anything earlier:
// a picture after the reference then means the input cannot be stepped back.
bool TFFDecoder::StepBackFailed(std::int64_t n, std::int64_t d, std::int64_t r) {
  if (n * d <= r + kGiveUpBeforeStart) return false;
  Fail(llError, kPreviousKeyFramePrefix + ClassMsg("Decode() for video", "no earlier picture found."));
  return true;
}

bool TFFDecoder::PreviousFrame(int AStreamIndex) {
  const int index = SelectVideoStream(AStreamIndex);
  if (index < 0) return false;
  return ServePreviousFromCache() || StepBackLive(index);
}

// From the previous key frame on to the first picture after g (two pictures before the current
// one c). When the current picture comes first, the one before it is looked for once more.
bool TFFDecoder::StepBackLive(int index) {
  const std::int64_t d = FrameDuration();
  const std::int64_t c = FPicture.PTS != AV_NOPTS_VALUE ? FPicture.PTS
                         : FLastPTS != AV_NOPTS_VALUE   ? FLastPTS
                                                        : 0;
  const std::int64_t g = c - 2 * d;
  std::int64_t best = AV_NOPTS_VALUE;
  if (!PreviousKeyFrame(index)) return false;
  TForwardGuard forward(*this);
  Arm(c - d, FCache.MaxPictures());
  // Once only: a failed look that leaves the input before c would otherwise come back to c and
  // look again for ever.
  bool lookedAgain = false;
  for (;;) {
    if (FPicture.PTS > g) return true;
    if (!NextPicture(index)) return false;
    if (FPicture.PTS < c) best = FPicture.PTS;
    if (FPicture.PTS != c || lookedAgain) continue;
    lookedAgain = true;
    Disarm();
    if (PreviousKeyFrame(index)) {
      if (best != AV_NOPTS_VALUE)
        while (FPicture.PTS < best && NextPicture(index)) {
        }
      return true;
    }
  }
}

bool TFFDecoder::ForwardTo(std::int64_t APTS, int AStreamIndex) {
  return ForwardToward([APTS] { return APTS; }, AStreamIndex);
}

bool TFFDecoder::DecodeToward(const std::function<std::int64_t()>& aim, int AStreamIndex) {
  const bool decoded = ForwardToward(aim, AStreamIndex);
  Present();
  return decoded;
}

// A later target re-arms the skipping: packets far before it need no decoding either.
bool TFFDecoder::ForwardToward(const std::function<std::int64_t()>& aim, int AStreamIndex) {
  const int index = SelectVideoStream(AStreamIndex);
  if (index < 0) return false;
  TForwardGuard forward(*this);
  std::int64_t target = aim();
  if (target == AV_NOPTS_VALUE) return false;
  Arm(target, kKeepBeforeTarget);
  do {
    if (!NextPicture(index)) return false;
    const std::int64_t now = aim();
    if (now == AV_NOPTS_VALUE || (now < target && !CanAimAt(now))) return false;
    if (now != target) Arm(target = now, kKeepBeforeTarget);
  } while (FPicture.PTS < target && !IsImage2());  // a still image keeps its picture
  return true;
}

}  // namespace kino
