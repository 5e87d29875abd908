// The dialog's filters with arguments: crop, pad, the picture adjustments and the watermark.
#include <array>
#include <cstdio>

#include "model/clip.h"
#include "model/entry_text.h"
#include "model/filter_graph_text.h"
#include "model/output_options_builder.h"

namespace kino::app {
namespace {

struct TEdges {
  int Top, Bottom, Left, Right;
  bool AnyPositive() const { return Top > 0 || Bottom > 0 || Left > 0 || Right > 0; }
};

TEdges ReadMargins(const TMargins& m) {
  return {IntegerOr(m.Top, 0), IntegerOr(m.Bottom, 0), IntegerOr(m.Left, 0), IntegerOr(m.Right, 0)};
}

int EvenTowardZero(int value) { return value / 2 * 2; }

std::string Format4(const char* pattern, int a, int b, int c, int d) {
  std::array<char, 96> text{};
  std::snprintf(text.data(), text.size(), pattern, a, b, c, d);
  return text.data();
}

}  // namespace

std::string FitFilter(int width, int height) {
  const std::string w = std::to_string(width), h = std::to_string(height);
  return "scale=" + w + ":" + h + ":force_original_aspect_ratio=decrease:force_divisible_by=2,pad=" +
         w + ":" + h + ":(ow-iw)/2:(oh-ih)/2:black,setsar=1";
}

std::string DiscFitFilter(int aspectRatio) {
  // Square-pixel boxes of the disc's picture shape, 576 lines high; the disc's own size
  // and the -aspect option make it the disc's picture.
  constexpr int kWidths[] = {768, 768, 1024, 1066, 1354};  // Auto (4:3), 4:3, 16:9, 37:20, 47:20
  const int index = aspectRatio >= 0 && aspectRatio < int(std::size(kWidths)) ? aspectRatio : 0;
  return FitFilter(kWidths[index], 576);
}

std::string CropFilter(const TOutputSettings& s, const TSourceFacts& src) {
  const TEdges crop = ReadMargins(s.CropMargins);
  if (!crop.AnyPositive()) return "";
  return Format4("crop=%d:%d:%d:%d", src.Width - crop.Left - crop.Right,
                 src.Height - crop.Top - crop.Bottom, crop.Left, crop.Top);
}

std::string PadFilter(const TOutputSettings& s, const TSourceFacts& src) {
  int width = src.Width, height = src.Height;
  const TEdges crop = ReadMargins(s.CropMargins);
  if (s.Crop && src.HasVideo && crop.AnyPositive()) {
    width -= crop.Left + crop.Right;
    height -= crop.Top + crop.Bottom;
  }
  const TEdges raw = ReadMargins(s.PadMargins);
  const TEdges pad{EvenTowardZero(raw.Top), EvenTowardZero(raw.Bottom), EvenTowardZero(raw.Left),
                   EvenTowardZero(raw.Right)};
  if (!pad.AnyPositive()) return "";
  return Format4("pad=%d:%d:%d:%d:blue", width + pad.Left + pad.Right,
                 height + pad.Top + pad.Bottom, pad.Left, pad.Top);
}

// The slider range -100…100 onto eq's brightness -1…1 and contrast 0…2 (0 leaves the picture
// as it is).
std::string EqFilter(int brightness, int contrast) {
  return "eq=brightness=" + GeneralNumber(brightness / 100.0) +
         ":contrast=" + GeneralNumber(1 + contrast / 100.0);
}

// The slider range -100…100 onto hue's saturation 0 (grey) … 2, 0 leaving it as it is.
std::string HueFilter(int saturation) { return "hue=s=" + GeneralNumber(1 + saturation / 100.0); }

// The edit holds degrees; the filter takes radians.
std::string RotateFilter(const std::string& angle) {
  return "rotate=" + std::to_string(IntegerOr(angle, 45)) + "*PI/180";
}

// The filtered video must stay overlay's main input (its first pad): a label written before a
// filter takes the first pad, so a chain is ended in a label of its own rather than linked with
// a comma.
std::string WatermarkFilter(const std::string& chain, const std::string& executableFolder) {
  std::string filter =
      "movie=" + FilterGraphValue(executableFolder + "watermark.png") + " [watermark]; [in] ";
  if (!chain.empty()) filter += chain + " [video]; [video]";
  return filter + "[watermark] overlay=main_w-overlay_w-10:10 [out]";
}

}  // namespace kino::app
