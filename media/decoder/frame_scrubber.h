// Pictures for a slider that is being dragged: every move is a request, decoded in a worker
// thread that owns the decoder meanwhile. A newer move stops the decoding for an older one
// between two pictures, unless the older one is decoding on in the same stretch (no key frame
// between) and can still turn to the newer target, which it then just aims at. The pictures answered
// last are kept converted, so a move can show the nearest one at once.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "media/decoder/ff_decoder.h"
#include "media/decoder/key_frame_index.h"

namespace kino {

// One slider step on, one back (the decoder's next and previous picture), or a jump to a time.
enum class TScrubMove { Next, Previous, To };

struct TScrubPicture {
  std::uint64_t request = 0;  // the request it answers
  TFrameInfo info;            // the record; its Buffer and Picture belong to the decoder
  std::shared_ptr<const TBitmap> bitmap;
};

class TFrameScrubber {
 public:
  using TDeliver = std::function<void(const TScrubPicture&)>;
  // How far ahead of the decoder's picture a jump is decoded on to while the key frames are not
  // known yet (beyond, it seeks).
  static constexpr std::int64_t kDecodeOnLimit = 2'000'000;
  static constexpr std::size_t kKeptPictures = 32;
  static constexpr std::size_t kKeptBytes = std::size_t{96} << 20;

  // The decoder must hold the file and is used only by the worker (or inside WithDecoder) until
  // the scrubber is destroyed. deliver runs in the worker thread, once per request that ends
  // with its picture (a stopped or failed one delivers nothing).
  TFrameScrubber(TFFDecoder& decoder, TDeliver deliver);
  ~TFrameScrubber();
  TFrameScrubber(const TFrameScrubber&) = delete;
  TFrameScrubber& operator=(const TFrameScrubber&) = delete;

  // Queues a move (replacing a queued one) and returns its number, which rises with every call.
  std::uint64_t Request(TScrubMove move, std::int64_t target);
  // The kept picture whose time is nearest to target.
  std::optional<TScrubPicture> Nearest(std::int64_t target) const;
  // Runs fn with the decoder in the calling thread, after the queued and running requests were
  // dropped (a running one stops at its next picture).
  void WithDecoder(const std::function<void(TFFDecoder&)>& fn);
  // Waits until no request is queued or running.
  void WaitIdle();
  const TKeyFrameIndex& KeyFrames() const { return FKeys; }
  // Requests stopped by a newer one, and requests whose target a running one took over.
  int Stopped() const;
  int TakenOver() const;

 private:
  struct TJob {
    std::uint64_t id = 0;
    TScrubMove move = TScrubMove::To;
    std::int64_t target = 0;
    bool stopped = false;  // a newer request (or the end) stopped it: not a failure
  };
  void Work();
  std::optional<TJob> NextJob();
  bool Run(TJob& job);
  bool Jump(TJob& job);
  bool SeekToward(TJob& job);
  bool Dropped(TJob& job);
  bool Reachable(std::int64_t target) const;
  std::int64_t Aim(TJob& job);
  void Keep(const TScrubPicture& picture);
  void Deliver(const TJob& job);

  TFFDecoder& FDecoder;
  TDeliver FDeliver;
  TKeyFrameIndex FKeys;

  mutable std::mutex FMutex;  // guards what follows up to FDecoderMutex
  std::condition_variable FChanged;
  std::optional<TJob> FQueued;
  std::uint64_t FLastId = 0;
  std::uint64_t FDropUpTo = 0;  // requests up to this one are dropped
  bool FRunning = false;
  bool FQuit = false;
  int FStopped = 0;
  int FTakenOver = 0;

  std::mutex FDecoderMutex;  // held by whoever decodes
  bool FClean = true;        // the decoder stands on a picture that an operation ended on
  bool FIndexDamaged = false;  // a seek landed after the target or not on a key frame

  mutable std::mutex FKeptMutex;
  std::deque<TScrubPicture> FKept;

  std::thread FWorker;  // last: starts once everything above exists
};

}  // namespace kino
