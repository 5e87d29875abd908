/*
 * Command-line helpers built on TFFDecoder: each creates its own decoder, loads the libraries if
 * needed, opens the file and stops with the reason written to err at the first failure.
 */
#include "media/decoder/decoder_tool.h"

#include <cmath>
#include <ostream>

#include "media/decoder/ff_decoder.h"
#include "media/decoder/picture_file.h"
#include "media/support/loader.h"

namespace kino {
namespace {

bool LoadLibraries(TFFDecoder& decoder, std::ostream& err) {
  if (decoder.AVLibLoaded() || decoder.LoadAVLib(DefaultLibraryFolder())) return true;
  err << decoder.LastErrMsg() << '\n';
  return false;
}

int Failed(const std::string& text, std::ostream& err) {
  err << text << '\n';
  return 1;
}

}  // namespace

int PrintFileInfo(const std::string& fileName, std::ostream& out, std::ostream& err) {
  TFFDecoder decoder;
  if (!LoadLibraries(decoder, err)) return 1;
  if (!decoder.LoadFile(fileName)) return Failed(decoder.LastErrMsg(), err);
  std::string text = decoder.FileInfoText();
  // Each CR LF loses its CR; the search resumes at the LF, so "a\r\nb\r\n" becomes "a\nb\n".
  for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at))
    text.erase(at, 1);
  out << text;
  return 0;
}

bool DecodeFrameAt(TFFDecoder& decoder, std::int64_t timeUs) {
  const TFrameInfo current = decoder.FrameInfo();
  if (!current.Ready && !decoder.Decode(-1)) return false;  // selects the video stream
  // Half a picture earlier: at 25 per second (40000 µs) and timeUs 1000000 the target is 980000,
  // so a picture stamped 980000 or later qualifies.
  const std::int64_t target = timeUs - decoder.FrameDuration() / 2;
  if (decoder.FormatName() == "image2") return true;  // pictures keep the first one
  if (target <= 0) return decoder.Seek(0, 0) && decoder.Decode(-1);
  // A backward seek lands at or before timeUs, with a plain seek as the fallback; DecodeTo then
  // decodes forward to the target.
  if (!decoder.Seek(timeUs, sfBackward) && !decoder.Seek(timeUs, 0)) return false;
  return decoder.DecodeTo(target, -1);
}

int ExtractFrame(const std::string& fileName, double seconds, const std::string& pictureFile,
                 std::ostream& err, bool overwrite) {
  TFFDecoder decoder;
  if (!LoadLibraries(decoder, err)) return 1;
  // The upper bound keeps seconds × 1,000,000 at or below 9e18, inside the int64 range, so llround
  // cannot overflow.
  if (!std::isfinite(seconds) || seconds < 0 || seconds > 9e12) return Failed("invalid time", err);
  if (!decoder.LoadFile(fileName)) return Failed(decoder.LastErrMsg(), err);
  if (!DecodeFrameAt(decoder, std::llround(seconds * 1000000.0))) return Failed(decoder.LastErrMsg(), err);
  decoder.SetBitmapBitsPixel(24);
  TBitmap bitmap;
  if (!decoder.CopyToBitmap(bitmap)) return Failed(decoder.LastErrMsg(), err);
  std::string error;
  if (!SavePictureFile(bitmap, pictureFile, error, overwrite)) return Failed(error, err);
  return 0;
}

}  // namespace kino
