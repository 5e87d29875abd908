// The decoder's send/receive exchange for one packet (or the drain): every frame the decoder
// hands back goes to onFrame, in order.
#pragma once

#include <cstdint>

#include "media/support/entry_tables.h"

namespace kino {

struct TDecodeCount {
  int frames = 0;   // frames handed on for this packet
  int errors = 0;   // frames the decoder failed on
  bool ended = false;  // the decoder reported its end (after a drain)
};

// Returns the first error of the exchange (0 when none) or onFrame's first negative result.
// A decoder that is full takes the packet again after its frames were received.
template <typename OnFrame>
int SendAndReceive(AVCodecContext* dec, const AVPacket* pkt, AVFrame* frame, TDecodeCount& count,
                   OnFrame&& onFrame) {
  constexpr int kMaxErrorsInRow = 64;
  int firstError = 0;
  int sent = av::avcodec_send_packet(dec, pkt);
  for (int attempt = 0; attempt < 2; ++attempt) {
    int errorsInRow = 0;
    for (;;) {
      const int ret = av::avcodec_receive_frame(dec, frame);
      if (ret == AVERROR(EAGAIN)) break;
      if (ret == AVERROR_EOF) {
        count.ended = true;
        break;
      }
      if (ret < 0) {
        ++count.errors;
        if (!firstError) firstError = ret;
        if (++errorsInRow >= kMaxErrorsInRow) break;
        continue;
      }
      errorsInRow = 0;
      ++count.frames;
      const int result = onFrame(frame);
      if (result < 0) return result;
    }
    if (sent != AVERROR(EAGAIN)) break;
    sent = av::avcodec_send_packet(dec, pkt);
  }
  if (sent < 0 && sent != AVERROR_EOF && sent != AVERROR(EAGAIN)) {
    ++count.errors;
    if (!firstError) firstError = sent;
  }
  return firstError;
}

}  // namespace kino
