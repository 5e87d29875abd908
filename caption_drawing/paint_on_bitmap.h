// Painting on a hook bitmap's own pixels (through a converted copy for 8-bit bitmaps, which Qt
// cannot paint on). Nothing happens for a bitmap Qt cannot show.
#pragma once

#include <cstring>

#include "caption_drawing/bitmap_image.h"

namespace kino::app {

template <typename Paint>
void PaintOnBitmap(TBitmap& bitmap, Paint paint) {
  QImage image = WrapBitmap(bitmap);
  if (image.isNull()) return;
  if (image.format() != QImage::Format_Indexed8) {
    paint(image);
    return;
  }
  QImage work = image.convertToFormat(QImage::Format_RGB32);
  paint(work);
  const QImage back =
      work.convertToFormat(QImage::Format_Indexed8, image.colorTable(), Qt::ThresholdDither);
  for (int y = 0; y < bitmap.Height(); ++y)
    std::memcpy(bitmap.ScanLine(y), back.constScanLine(y), static_cast<size_t>(bitmap.Width()));
}

}  // namespace kino::app
