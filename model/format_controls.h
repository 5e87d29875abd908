// Which of the options dialog's controls apply to an output format and a source: the encoders a
// format can hold (and the loaded libraries have), whether pictures are written at all, and
// whether the format sets an encoder itself.
#pragma once

#include <array>
#include <functional>
#include <string>

#include "model/output_settings.h"

namespace kino::app {

struct TFormatControls {
  bool Video = true;  // pictures are written: frame, filter, crop and pad controls apply
  bool Norm = false;  // VCD and DVD
  // The encoder choices that apply (index 0, "Auto", always does).
  std::array<bool, kVideoCodecs.size()> VideoCodecs{};
  std::array<bool, kAudioCodecs.size()> AudioCodecs{};
  // The format sets the encoder itself: the choice is left to it.
  bool VideoCodecSet = false;
  bool AudioCodecSet = false;
};

// The library's encoder name behind an encoder choice ("libmp3lame" for MP3; the AAC choice
// takes aacEncoder); empty for "Auto".
std::string VideoEncoderName(int videoCodec);
std::string AudioEncoderName(int audioCodec, const std::string& aacEncoder);

// hasEncoder: whether the loaded libraries have an encoder of that name (empty: all).
TFormatControls FormatControls(int format, bool sourceHasVideo,
                               const std::function<bool(const std::string&)>& hasEncoder = {},
                               const std::string& aacEncoder = "aac");
// The loaded codec library's answer.
bool HasEncoder(const std::string& name);

}  // namespace kino::app
