/*
 * Builds a sorted list of key frame times for one stream by reading packets on a separate demuxer
 * context, either directly through Scan or on a background thread started by Start. Start stops
 * and joins any earlier pass before it resets the state. The thread stores FKeys before it sets
 * FReady with release order, so KeyAtOrBefore and Count, which check Ready first, see the whole
 * vector. Stop raises FStop, which both the packet loop and the demuxer's interrupt callback read,
 * so a pass blocked inside the library also returns.
 */
#include "media/decoder/key_frame_index.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "media/support/entry_tables.h"
#include "media/support/ffmpeg_ptr.h"
#include "media/support/file_names.h"

namespace kino {
namespace {

// Interrupt callback of the scan's demuxer: a nonzero return makes the library abandon the open or
// read in progress, so Stop also ends a pass that is still opening the file.
int StopRequested(void* opaque) {
  return static_cast<const std::atomic<bool>*>(opaque)->load(std::memory_order_relaxed) ? 1 : 0;
}

// The interrupt hook is installed before the open because the open itself reads and probes the
// file. A forced format name the library does not know fails the open instead of falling back to
// probing.
InputFormatPtr OpenForScan(const TKeyFrameSource& source, const std::atomic<bool>& stop) {
  const AVInputFormat* format = nullptr;
  if (!source.format.empty() && !(format = av::av_find_input_format(source.format.c_str())))
    return nullptr;
  AVFormatContext* ctx = av::avformat_alloc_context();
  if (!ctx) return nullptr;
  ctx->interrupt_callback.callback = &StopRequested;
  ctx->interrupt_callback.opaque = const_cast<std::atomic<bool>*>(&stop);
  if (OpenInputUnicodeAware(&ctx, FileNameToLibrary(source.fileName).c_str(), format, nullptr) < 0)
    return nullptr;  // the library has freed the context
  return InputFormatPtr(ctx);
}

}  // namespace

std::vector<std::int64_t> TKeyFrameIndex::Scan(const TKeyFrameSource& source,
                                               const std::atomic<bool>& stop) {
  std::vector<std::int64_t> keys;
  InputFormatPtr ic = OpenForScan(source, stop);
  PacketPtr pkt(av::av_packet_alloc());
  // Any failure, including a stream index outside this file's streams, gives an empty list, which
  // Start then stores as a ready index with no key frames.
  if (!ic || !pkt || source.stream < 0 || source.stream >= static_cast<int>(ic->nb_streams))
    return keys;
  const AVRational us{1, 1000000};
  const AVRational own = ic->streams[source.stream]->time_base;
  // Example: startTime 900 in a 1/90000 base is 10000 microseconds, so a key packet that rescales
  // to 10000 microseconds is stored as 0.
  const std::int64_t start =
      source.startTime != AV_NOPTS_VALUE ? av::av_rescale_q(source.startTime, source.timeBase, us) : 0;
  while (!stop.load(std::memory_order_relaxed) && av::av_read_frame(ic.get(), pkt.get()) >= 0) {
    const AVPacket& p = *pkt;
    // A packet without a pts falls back to its dts; key packets with neither stamp are left out.
    const std::int64_t t = p.pts != AV_NOPTS_VALUE ? p.pts : p.dts;
    if (p.stream_index == source.stream && (p.flags & AV_PKT_FLAG_KEY) && t != AV_NOPTS_VALUE) {
      keys.push_back(av::av_rescale_q(t, own, us) - start);
    }
    av::av_packet_unref(pkt.get());
  }
  // Packets arrive in file order, which need not match stamp order, and the upper_bound in
  // KeyAtOrBefore needs the times ascending.
  std::sort(keys.begin(), keys.end());
  return keys;
}

void TKeyFrameIndex::Start(const TKeyFrameSource& source) {
  // The old thread is joined before FKeys is cleared, so it cannot write into the vector being
  // reset.
  Stop();
  FReady.store(false);
  FStop.store(false);
  FKeys.clear();
  std::error_code error;
  // A name that is not a regular file, or cannot be checked, leaves the index not ready and starts
  // no thread.
  if (!std::filesystem::is_regular_file(std::filesystem::path(source.fileName), error)) return;
  // The source is captured by copy, so the caller's struct may go away while the pass runs.
  FThread = std::thread([this, source] {
    std::vector<std::int64_t> keys = Scan(source, FStop);
    if (FStop.load()) return;  // cut short: an incomplete index would mislead
    FKeys = std::move(keys);
    FReady.store(true, std::memory_order_release);
  });
}

void TKeyFrameIndex::Stop() {
  FStop.store(true);
  if (FThread.joinable()) FThread.join();
}

std::int64_t TKeyFrameIndex::KeyAtOrBefore(std::int64_t t) const {
  if (!Ready()) return AV_NOPTS_VALUE;
  const auto after = std::upper_bound(FKeys.begin(), FKeys.end(), t);
  // Example: keys {0, 2000000, 4000000} and t 3000000: upper_bound points at 4000000, so 2000000
  // is returned; a t below 0 gives AV_NOPTS_VALUE.
  return after == FKeys.begin() ? AV_NOPTS_VALUE : *std::prev(after);
}

}  // namespace kino
