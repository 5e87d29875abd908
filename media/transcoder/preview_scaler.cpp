#include "media/transcoder/preview_scaler.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "media/support/av_helpers.h"

namespace kino {
namespace {

// Pictures kept for reuse; more are made while the window holds all of them.
constexpr std::size_t kKeptPictures = 3;
// Rows start on the scaler's vector alignment, so it never takes its slow unaligned path.
constexpr int kRowAlignment = 32;

bool HasAlpha(AVPixelFormat format) {
  const AVPixFmtDescriptor* descriptor = av::av_pix_fmt_desc_get(format);
  return descriptor && (descriptor->flags & AV_PIX_FMT_FLAG_ALPHA);
}

// Area averaging: the cheapest of the smooth filters when shrinking by a large factor, which is
// what a preview mostly does.
constexpr int kScalerFlags = SWS_AREA;

}  // namespace

TPreviewSize FitPreview(TPreviewSize source, TPreviewSize area) {
  if (source.Empty() || area.Empty()) return {};
  if (source.Width <= area.Width && source.Height <= area.Height) return source;
  // Wider than the area: full area width; else full area height.
  if (std::int64_t(source.Width) * area.Height >= std::int64_t(source.Height) * area.Width) {
    const auto height = std::llround(double(source.Height) * area.Width / source.Width);
    return {area.Width, int(std::max<long long>(1, height))};
  }
  const auto width = std::llround(double(source.Width) * area.Height / source.Height);
  return {int(std::max<long long>(1, width)), area.Height};
}

std::shared_ptr<TPreviewPicture> TPreviewScaler::Fail(std::string text) {
  FLastErrMsg = std::move(text);
  return nullptr;
}

std::shared_ptr<TPreviewPicture> TPreviewScaler::UnheldPicture() {
  for (const auto& picture : FPictures) {
    if (picture.use_count() != 1) continue;
    // The window's last release came before this: its reads of the rows end before our writes.
    std::atomic_thread_fence(std::memory_order_acquire);
    return picture;
  }
  auto made = std::make_shared<TPreviewPicture>();
  if (FPictures.size() >= kKeptPictures) FPictures.erase(FPictures.begin());
  FPictures.push_back(made);
  return made;
}

std::shared_ptr<TPreviewPicture> TPreviewScaler::Scale(const TAVPicture& picture,
                                                        AVPixelFormat format, int width,
                                                        int height, TPreviewSize size) {
  if (av::av_image_check_size(width, height, 0, nullptr) < 0 || size.Empty() ||
      av::av_image_check_size(size.Width, size.Height, 0, nullptr) < 0)
    return Fail("Cannot scale a " + std::to_string(width) + "x" + std::to_string(height) +
                " picture for the preview");
  // The scaler aborts the process on a format it does not know, so ask it first.
  if (!av::sws_isSupportedInput(format))
    return Fail("Cannot scale this pixel format for the preview");
  // The cache frees the context it is given when it cannot reuse it, also when it fails.
  FContext.reset(av::sws_getCachedContext(FContext.release(), width, height, format, size.Width,
                                          size.Height, AV_PIX_FMT_BGRA, kScalerFlags,
                                          nullptr, nullptr, nullptr));
  if (!FContext) return Fail("Cannot initialize the preview's scaling context");
  std::shared_ptr<TPreviewPicture> to = UnheldPicture();
  to->Width = size.Width;
  to->Height = size.Height;
  to->Stride = (size.Width * 4 + kRowAlignment - 1) / kRowAlignment * kRowAlignment;
  to->Alpha = HasAlpha(format);
  to->Source = {width, height};
  to->Pixels.resize(std::size_t(to->Stride) * size.Height);
  std::uint8_t* planes[4] = {to->Pixels.data()};
  const int strides[4] = {to->Stride};
  const int rows = av::sws_scale(FContext.get(), picture.data, picture.linesize, 0, height,
                                 planes, strides);
  if (rows < 0) return Fail("Cannot scale the picture for the preview: " + AVErrorString(rows));
  return to;
}

}  // namespace kino
