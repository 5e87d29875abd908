// What the output options dialog holds: a plain value the widgets bind to, with the item lists
// whose texts go into option strings. Indexes are positions in those lists.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <string_view>

namespace kino::app {

inline constexpr std::array<std::string_view, 24> kFormats = {
    "VCD", "DVD", "3GP", "AVI", "FLV", "iPod", "MKV", "MOV", "MP4", "OGG", "PSP", "RM10",
    "RM20", "SWF", "WMV", "WebM", "M1V", "M2V", "AAC", "AC3", "MP2", "MP3", "WAV", "WMA"};
inline constexpr int kDefaultFormat = 8;  // MP4
inline constexpr std::array<std::string_view, 3> kNorms = {"Auto", "PAL", "NTSC"};
inline constexpr std::array<std::string_view, 3> kAudioChannels = {"Auto", "Mono", "Stereo"};
inline constexpr std::array<std::string_view, 5> kSampleRates = {"Auto", "8000", "11025", "22050",
                                                                 "44100"};
inline constexpr std::array<std::string_view, 29> kFrameSizes = {
    "Auto - Original",    "128x96 - sqcif",    "176x144 - qcif",    "352x288 - cif",
    "704x576 - 4cif",     "160x120 - qqvga",   "320x240 - qvga",    "640x480 - vga",
    "800x600 - svga",     "1024x768 - xga",    "1600x1200 - uxga",  "2048x1536 - qxga",
    "1280x1024 - sxga",   "2560x2048 - qsxga", "5120x4096 - hsxga", "852x480 - wvga",
    "1366x768 - wxga",    "1600x1024 - wsxga", "1920x1200 - wuxga", "2560x1600 - woxga",
    "3200x2048 - wqsxga", "3840x2400 - wquxga", "6400x4096 - whsxga", "7680x4800 - whuxga",
    "320x200 - cga",      "640x350 - ega",     "852x480 - hd480",   "1280x720 - hd720",
    "1920x1080 - hd1080"};
inline constexpr std::array<std::string_view, 5> kFrameRates = {"Auto", "10", "15", "25", "30"};
inline constexpr std::array<std::string_view, 5> kAspectRatios = {"Auto", "4:3", "16:9", "37:20",
                                                                  "47:20"};
inline constexpr std::array<std::string_view, 5> kAudioCodecs = {"Auto", "AAC", "AC3", "FLAC",
                                                                 "MP3"};
inline constexpr std::array<std::string_view, 4> kVideoCodecs = {"Auto", "DivX", "XviD", "X264"};
inline constexpr std::string_view kSameAsInput = "<same as input>";

// Four margins as typed; entries that are not integers count as 0.
struct TMargins {
  std::string Top = "0", Bottom = "0", Left = "0", Right = "0";
};

struct TOutputSettings {
  int Format = kDefaultFormat;
  int Norm = 0;
  int AudioChannels = 0;
  int AudioSampleRate = 0;
  bool AdjustVolume = false;
  std::string AudioVolume = "256";
  int FrameSize = 0;
  int FrameRate = 0;
  int AspectRatio = 0;
  std::string VideoBitRate = "200";
  std::string AudioBitRate = "64";
  bool FitToSize = false;           // "Target Size (MB)" chosen instead of "Bit Rate"
  std::string TargetSizeMB = "25";  // as typed; megabytes of 1,000,000 bytes
  int AudioCodec = 0;
  int VideoCodec = 0;
  bool Crop = false;
  TMargins CropMargins;
  bool Pad = false;
  TMargins PadMargins;
  bool VideoInputHook = false;
  bool VideoOutputHook = true;
  bool AudioHook = false;
  bool VertFlip = false, HoriFlip = false, Negate = false;
  bool WaterMark = false, Deinterlace = false;
  bool Rotate = false;
  std::string RotateAngle = "45";
  bool Brightness = false, Contrast = false, Saturation = false;
  int BrightnessValue = 0, ContrastValue = 0, SaturationValue = 0;  // -100 … 100
  bool Overwrite = false;
  std::string OutPath{kSameAsInput};  // a folder ending in '/', or kSameAsInput
};

// What the builder needs to know of the source file (from the decoder).
struct TSourceFacts {
  std::string FileName;     // full name
  std::string ForceFormat;  // the decoder's ForceFormat
  bool HasVideo = false;    // a first video stream exists
  int Width = 0, Height = 0;  // of the first video stream
};

// The clip the user marked (times in microseconds); see clip.h.
struct TClipRange {
  bool Applied = false;  // Cut Clip enabled and checked, and a clip is set
  long long Start = 0;     // ClipStart
  long long Duration = 0;  // ClipDuration
};

// What the machine answers; injectable for tests.
struct TBuildEnvironment {
  int ProcessorCount = 1;
  std::string AacEncoderName = "aac";
  std::string ExecutableFolder;  // where watermark.png is, ending in '/'
  std::function<bool(const std::string&)> FileExists;  // empty: the real file system
};

}  // namespace kino::app
