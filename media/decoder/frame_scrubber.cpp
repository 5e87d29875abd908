#include "media/decoder/frame_scrubber.h"

#include <cstdlib>

namespace kino {
namespace {

TKeyFrameSource SourceOf(TFFDecoder& decoder) {
  TKeyFrameSource source;
  const TFrameInfo shown = decoder.FrameInfo();
  const int stream = shown.Ready ? shown.StreamIndex : decoder.FirstVideoStreamIndex();
  const AVFormatContext* ic = decoder.FileHandle();
  if (!ic || stream < 0 || stream >= static_cast<int>(ic->nb_streams)) return source;
  source.fileName = decoder.FileName();
  source.format = decoder.ForceFormat();
  source.stream = stream;
  source.timeBase = ic->streams[stream]->time_base;
  source.startTime = ic->streams[stream]->start_time;
  return source;
}

}  // namespace

TFrameScrubber::TFrameScrubber(TFFDecoder& decoder, TDeliver deliver)
    : FDecoder(decoder), FDeliver(std::move(deliver)) {
  const TKeyFrameSource source = SourceOf(decoder);
  if (source.stream >= 0) FKeys.Start(source);
  FWorker = std::thread([this] { Work(); });
}

TFrameScrubber::~TFrameScrubber() {
  {
    std::lock_guard lock(FMutex);
    FQuit = true;
    FQueued.reset();
  }
  FChanged.notify_all();
  FWorker.join();
  FKeys.Stop();
}

std::uint64_t TFrameScrubber::Request(TScrubMove move, std::int64_t target) {
  std::uint64_t id;
  {
    std::lock_guard lock(FMutex);
    id = ++FLastId;
    // A step counts from the picture of the move before it: when that one is replaced, the
    // step's own time is the way there.
    FQueued = TJob{id, FQueued ? TScrubMove::To : move, target};
  }
  FChanged.notify_all();
  return id;
}

void TFrameScrubber::WithDecoder(const std::function<void(TFFDecoder&)>& fn) {
  {
    std::lock_guard lock(FMutex);
    FDropUpTo = FLastId;
    FQueued.reset();
  }
  std::lock_guard decoding(FDecoderMutex);
  fn(FDecoder);
  FClean = true;
}

void TFrameScrubber::WaitIdle() {
  std::unique_lock lock(FMutex);
  FChanged.wait(lock, [this] { return FQuit || (!FQueued && !FRunning); });
}

int TFrameScrubber::Stopped() const {
  std::lock_guard lock(FMutex);
  return FStopped;
}

int TFrameScrubber::TakenOver() const {
  std::lock_guard lock(FMutex);
  return FTakenOver;
}

void TFrameScrubber::Work() {
  while (std::optional<TJob> job = NextJob()) {
    {
      std::lock_guard decoding(FDecoderMutex);
      bool done = false;
      try {
        done = Run(*job);
        if (done) Deliver(*job);
      } catch (...) {  // a decoder that refuses (a context attached from outside) shows nothing
      }
      // A stopped or failed step leaves the decoder between pictures, maybe past some it did
      // not decode: only a seek starts cleanly from there.
      FClean = done;
    }
    {
      std::lock_guard lock(FMutex);
      FRunning = false;
    }
    FChanged.notify_all();
  }
}

std::optional<TFrameScrubber::TJob> TFrameScrubber::NextJob() {
  std::unique_lock lock(FMutex);
  FChanged.wait(lock, [this] { return FQuit || FQueued; });
  if (FQuit) return std::nullopt;
  const TJob job = *FQueued;
  FQueued.reset();
  FRunning = true;
  return job;
}

bool TFrameScrubber::Run(TJob& job) {
  if (Dropped(job)) return false;
  switch (job.move) {
    case TScrubMove::Next:
      if (FClean) return FDecoder.Decode(-1);
      break;
    case TScrubMove::Previous:
      if (FClean) return FDecoder.DecodePreviousFrame(-1);
      break;
    case TScrubMove::To: break;
  }
  return Jump(job);
}

// Decoding on from the shown picture when no key frame lies between it and the target (a seek
// would start no nearer); else from the key frame before the target, as a seek finds it.
bool TFrameScrubber::Jump(TJob& job) {
  const TFrameInfo shown = FDecoder.FrameInfo();
  if (FClean && shown.Ready && shown.PTS == job.target) return true;
  if (FClean && Reachable(job.target)) {
    if (FDecoder.DecodeToward([&] { return Aim(job); }, -1)) return true;
    if (job.stopped) return false;
  }
  return SeekToward(job);
}

// A seek must land on a key frame at or before the target; where the file's index says
// otherwise (a damaged one), only decoding from the start gives the right picture, from then on.
bool TFrameScrubber::SeekToward(TJob& job) {
  if (Dropped(job)) return false;
  const std::int64_t from = FIndexDamaged ? 0 : job.target;
  if (!FDecoder.Seek(from, sfBackward) && !FDecoder.Seek(from, 0) && !FDecoder.Seek(from, sfAny))
    return false;
  if (!FDecoder.Decode(-1)) return false;
  if (job.target <= 0) return true;
  const TFrameInfo first = FDecoder.FrameInfo();
  if (from > 0 && (!first.IsKeyFrame || first.PTS == AV_NOPTS_VALUE || first.PTS > job.target)) {
    FIndexDamaged = true;
    return SeekToward(job);
  }
  if (first.PTS != AV_NOPTS_VALUE && first.PTS >= job.target) return true;
  return FDecoder.DecodeToward([&] { return Aim(job); }, -1);
}

bool TFrameScrubber::Dropped(TJob& job) {
  std::lock_guard lock(FMutex);
  job.stopped = job.stopped || FQuit || job.id <= FDropUpTo || FQueued.has_value();
  if (job.stopped) ++FStopped;
  return job.stopped;
}

// Whether decoding on from the decoder's picture reaches target without passing a key frame.
bool TFrameScrubber::Reachable(std::int64_t target) const {
  const TFrameInfo shown = FDecoder.FrameInfo();
  if (!shown.Ready || shown.PTS == AV_NOPTS_VALUE || target <= shown.PTS) return false;
  if (FIndexDamaged) return true;  // the other way starts from the file's start
  if (!FKeys.Ready()) return target - shown.PTS <= kDecodeOnLimit;
  const std::int64_t key = FKeys.KeyAtOrBefore(target);
  return key != AV_NOPTS_VALUE && key <= shown.PTS;
}

// Asked by the decoder after each picture: a newer jump in the same stretch that the decoder can
// still turn to is taken over, any other newer request stops this one.
std::int64_t TFrameScrubber::Aim(TJob& job) {
  std::lock_guard lock(FMutex);
  if (FQuit || job.id <= FDropUpTo) {
    job.stopped = true;
  } else if (FQueued) {
    if (FQueued->move == TScrubMove::To && Reachable(FQueued->target) &&
        FDecoder.CanAimAt(FQueued->target)) {
      job = *FQueued;
      FQueued.reset();
      ++FTakenOver;
    } else {
      job.stopped = true;
    }
  }
  if (!job.stopped) return job.target;
  ++FStopped;
  return AV_NOPTS_VALUE;
}

void TFrameScrubber::Deliver(const TJob& job) {
  auto bitmap = std::make_shared<TBitmap>();
  if (!FDecoder.CopyToBitmap(*bitmap)) return;
  TScrubPicture picture{job.id, FDecoder.FrameInfo(), std::move(bitmap)};
  Keep(picture);
  FDeliver(picture);
}

void TFrameScrubber::Keep(const TScrubPicture& picture) {
  if (picture.info.PTS == AV_NOPTS_VALUE) return;
  std::lock_guard lock(FKeptMutex);
  std::erase_if(FKept, [&](const TScrubPicture& kept) { return kept.info.PTS == picture.info.PTS; });
  FKept.push_back(picture);
  std::size_t bytes = 0;
  for (const TScrubPicture& kept : FKept) bytes += kept.bitmap->ByteSize();
  while (FKept.size() > 1 && (FKept.size() > kKeptPictures || bytes > kKeptBytes)) {
    bytes -= FKept.front().bitmap->ByteSize();
    FKept.pop_front();
  }
}

std::optional<TScrubPicture> TFrameScrubber::Nearest(std::int64_t target) const {
  std::lock_guard lock(FKeptMutex);
  const TScrubPicture* best = nullptr;
  for (const TScrubPicture& kept : FKept)
    if (!best || std::llabs(kept.info.PTS - target) < std::llabs(best->info.PTS - target)) best = &kept;
  if (!best) return std::nullopt;
  return *best;
}

}  // namespace kino
