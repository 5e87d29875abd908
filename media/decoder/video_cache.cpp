// TFFDecoder: the kept pictures, and decoding on toward a picture without the work nobody sees.
#include <algorithm>

#include "media/decoder/ff_decoder.h"
#include "media/support/entry_tables.h"

namespace kino {
namespace {

// Pictures a decoder can hold back before handing them out (the largest H.264 picture buffer).
// Skipping stops this many pictures before the first one kept, so the decoder is past the
// pictures it skipped by then.
constexpr std::int64_t kSkipMargin = 16;

void CopyRecord(TFrameInfo& to, const TFrameInfo& from) {
  std::uint8_t* buffer = to.Buffer;
  const int size = to.Size;
  const TAVPicture picture = to.Picture;
  to = from;
  to.Buffer = buffer;
  to.Size = size;
  to.Picture = picture;
}

}  // namespace

void TFFDecoder::SetPictureCacheFrames(int value) {
  FCache.SetLimits(static_cast<std::size_t>(std::max(0, value)), FCache.MaxBytes());
  FitCache();
}

void TFFDecoder::SetPictureCacheBytes(std::int64_t value) {
  FCache.SetLimits(FCache.MaxPictures(),
                   static_cast<std::size_t>(std::max<std::int64_t>(0, value)));
  FitCache();
}

// Lower limits: the oldest pictures go. When the shown one and those after it are too many, the
// input is first brought back to the shown picture (which then is the last kept one).
void TFFDecoder::FitCache() {
  if (FCache.Trim()) return;
  Resync();
  if (!FCache.Trim()) DropCache();
}

// A picture served from the kept ones leaves the input further on (sound may have been read past
// the last kept picture too); the position is the one decoding up to it left. The next read
// brings both to the same place.
std::int64_t TFFDecoder::InputPosition() const {
  if (FInputAhead && FCache.Cursor() >= 0) return FCache[FCache.Cursor()].position;
  return Tell();
}

// The picture just recorded joins the kept ones, unless a step toward a later picture is
// passing it. The pictures then no longer follow on from the kept ones, which are dropped.
void TFFDecoder::KeepPicture() {
  FPictureBytes = FrameBytes(*FVideoFrame);
  if (FKeep == TKeep::FromKey && FPicture.IsKeyFrame) FKeep = TKeep::Keep;
  const bool passing =
      FForward.armed && (FPicture.PTS == AV_NOPTS_VALUE || FPicture.PTS < FForward.keepFrom);
  TCachedPicture kept;
  if (FKeep == TKeep::Keep && !passing && FCache.Capacity(FPictureBytes) > 0)
    kept.frame.reset(av::av_frame_alloc());
  if (!kept.frame) {
    FCache.Clear();
    HoldShownFrame();
    return;
  }
  av::av_frame_move_ref(kept.frame.get(), FVideoFrame.get());
  kept.info = FPicture;
  kept.lastPTS = FLastPTS;
  kept.position = Tell();
  kept.bytes = FPictureBytes;
  FCache.Push(std::move(kept));
}

// A picture that is not kept stays with the decoder until its pixels are copied.
void TFFDecoder::HoldShownFrame() {
  if (!FShownFrame) FShownFrame.reset(av::av_frame_alloc());
  if (FShownFrame) {
    av::av_frame_unref(FShownFrame.get());
    av::av_frame_move_ref(FShownFrame.get(), FVideoFrame.get());
  }
  FPicturePending = FPicturePending && FShownFrame;
}

// Shows kept picture i as decoding would have: its record, the decoder's previous picture time
// as it was then, and no end of input (decoding has just given a picture).
void TFFDecoder::ShowCached(int i) {
  const TCachedPicture& kept = FCache[static_cast<std::size_t>(i)];
  CopyRecord(FPicture, kept.info);
  FLastPTS = kept.lastPTS;
  FEOF = false;
  FInputAhead = true;
  FCache.SetCursor(i);
  if (FShownFrame) av::av_frame_unref(FShownFrame.get());
  FPicturePending = GrowPictureBuffer(*kept.frame);
}

// Stepping back decodes from a key frame and stops at the first picture after g (two pictures
// before the shown one): that picture when it is kept with the one before it, their times
// rise, and no key frame lies between it and the shown picture (the step could start there).
bool TFFDecoder::ServePreviousFromCache() {
  const int shown = FCache.Cursor();
  const std::int64_t c = FPicture.PTS;
  if (shown < 1 || c == AV_NOPTS_VALUE) return false;
  const std::int64_t g = c - 2 * FrameDuration();
  std::int64_t next = c;
  for (int j = shown - 1; j >= 1; --j) {
    const TFrameInfo& at = FCache[static_cast<std::size_t>(j)].info;
    const std::int64_t before = FCache[static_cast<std::size_t>(j) - 1].info.PTS;
    if (at.PTS == AV_NOPTS_VALUE || before == AV_NOPTS_VALUE || at.PTS <= before || at.PTS >= next)
      return false;
    if (before <= g) {
      if (at.PTS <= g) return false;
      ShowCached(j);
      FServed = true;
      ResetWave();  // as the seek of the step would have
      return true;
    }
    if (at.IsKeyFrame) return false;
    next = at.PTS;
  }
  return false;
}

// A step back served from the kept pictures leaves the input (and the sound decoder) where it
// was; stepping back without them would have sought and decoded up to the shown picture. Before
// the input is read for anything but the next kept picture, that is done now.
void TFFDecoder::Resync() {
  if (!FServed) return;
  const std::int64_t pts = FPicture.PTS;
  const int seekIndex = FSeekIndex;
  FSeekIndex = FVideoCodecStream;
  if (!Seek(pts, sfBackward) || !ForwardTo(pts, FVideoCodecStream)) DropCache();
  FSeekIndex = seekIndex;
}

// Reading sound passes the pictures' packets by: pictures decoded after that are not what
// decoding from a key frame gives, so none is kept until the next seek.
void TFFDecoder::LeaveCache() {
  Resync();
  DropCache();
  FKeep = TKeep::Gap;
}

void TFFDecoder::DropCache() {
  Present();
  FCache.Clear();
}

// The first picture time to keep on the way to target: up to `pictures` pictures before it,
// as many as fit.
std::int64_t TFFDecoder::KeepFrom(std::int64_t target, std::size_t pictures) const {
  const std::int64_t d = FrameDuration();
  const auto n = static_cast<std::int64_t>(std::min(pictures, FCache.Capacity(FPictureBytes)));
  return target - std::max<std::int64_t>(n - 1, 0) * d - d / 2;
}

std::int64_t TFFDecoder::SkipBefore(std::int64_t keepFrom) const {
  return keepFrom - kSkipMargin * FrameDuration();
}

void TFFDecoder::Arm(std::int64_t target, std::size_t keep) {
  FForward.armed = true;
  FForward.released = false;
  FForward.target = target;
  FForward.keep = keep;
  FForward.keepFrom = KeepFrom(target, keep);
  FForward.skipBefore = SkipBefore(FForward.keepFrom);
}

// Unarmed, the decoder skipped nothing since the last operation ended (at or before its target).
bool TFFDecoder::CanAimAt(std::int64_t t) const {
  if (t == AV_NOPTS_VALUE || FPicture.PTS == AV_NOPTS_VALUE || t <= FPicture.PTS) return false;
  return !FForward.armed || t >= FForward.target || FSentUpTo == AV_NOPTS_VALUE ||
         FSentUpTo < SkipBefore(KeepFrom(t, FForward.keep));
}

void TFFDecoder::Disarm() {
  FForward.armed = false;
  if (FVideoCodec) FVideoCodec->skip_frame = static_cast<AVDiscard>(FVideoSkipFrame);
}

// Far from the target, pictures no other picture refers to are not decoded. The decision is
// taken per packet until the first one near the target; from then on everything is decoded.
void TFFDecoder::ApplySkip(const AVPacket* pkt) {
  const bool far =
      pkt && pkt->pts != AV_NOPTS_VALUE && StreamTimeToUs(pkt->pts) < FForward.skipBefore;
  FForward.released = !far;
  FVideoCodec->skip_frame = static_cast<AVDiscard>(
      far ? std::max<int>(FVideoSkipFrame, AVDISCARD_NONREF) : FVideoSkipFrame);
}

}  // namespace kino
