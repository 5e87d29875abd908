// Fuzz entry point for damaged media read by the decoder component: opening and probing, the
// stream information records and the information text, a few pictures and sound packets, seeks
// and steps back. The work per input is bounded (a handful of decode calls).
//
// Input: the bytes of a media file, served as a file.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "media/decoder/ff_decoder.h"
#include "tests/fuzz/media_fuzz_env.h"

namespace {

using namespace kino;

constexpr int kSteps = 6;

void Inspect(TFFDecoder& d) {
  (void)d.FileStreamInfo();
  (void)d.FormatName();
  (void)d.FormatLongName();
  for (int i = 0; i < d.StreamCount(); ++i) {
    if (d.IsVideoStream(i)) (void)d.VideoStreamInfos(i);
    if (d.IsAudioStream(i)) (void)d.AudioStreamInfos(i);
    if (d.IsSubtitleStream(i)) (void)d.SubtitleStreamInfos(i);
  }
  for (int i = 0; i < d.ProgramCount(); ++i) (void)d.Programs(i);
  (void)d.FileInfoText();
}

void Pictures(TFFDecoder& d, std::int64_t duration) {
  TBitmap bitmap;
  for (int i = 0; i < kSteps && d.Decode(-1); ++i) {
  }
  (void)d.CopyToBitmap(bitmap);
  (void)d.DecodePreviousFrame(-1);
  (void)d.Seek(std::max<std::int64_t>(duration / 2, 0), sfBackward);
  (void)d.Decode(-1);
  (void)d.DecodePreviousFrame(-1);
  (void)d.DecodeNextKeyFrame(-1);
  (void)d.DecodePreviousKeyFrame(-1);
  (void)d.Seek(0, sfAny);
  (void)d.CopyToBitmap(bitmap);
}

void Sound(TFFDecoder& d) {
  for (int i = 0; i < kSteps && d.DecodeAudio(-1); ++i) {
  }
  char buffer[4096];
  (void)d.ReadAudio(buffer, sizeof buffer, -1);
  for (int i = 0; i < kSteps && d.Decode(dtBoth) != drError; ++i) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::LoadMediaLibrariesOnce();
  const std::string& name = fuzz::WriteScratchFile(data, size);
  TFFDecoder d;
  d.SetTriggerEventInMainThread(false);
  d.SetPictureCacheFrames(4);
  if (!d.LoadFile(name)) return 0;
  Inspect(d);
  const std::int64_t duration = d.FileStreamInfo().Duration;
  if (d.VideoStreamCount() > 0) Pictures(d, duration);
  if (d.AudioStreamCount() > 0) Sound(d);
  d.CloseFile();
  return 0;
}
