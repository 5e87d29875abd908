#include "caption_drawing/bitmap_image.h"

namespace kino::app {

namespace {

QImage::Format ImageFormat(TBMPPixelFormat format) {
  switch (format) {
    case pf32bit: return QImage::Format_RGB32;
    case pf24bit: return QImage::Format_BGR888;
    case pf16bit: return QImage::Format_RGB16;
    case pf15bit: return QImage::Format_RGB555;
    case pf8bit: return QImage::Format_Indexed8;
  }
  return QImage::Format_Invalid;
}

QImage Wrap(const TBitmap& bitmap, uchar* bits) {
  const QImage::Format format = ImageFormat(bitmap.PixelFormat());
  if (bitmap.Empty() || format == QImage::Format_Invalid) return {};
  QImage image(bits, bitmap.Width(), bitmap.Height(), bitmap.RowSize(), format);
  if (format == QImage::Format_Indexed8) {
    QList<QRgb> table(256);
    for (int i = 0; i < 256; ++i) table[i] = Bitmap8Rgb(std::uint8_t(i));
    image.setColorTable(table);
  }
  return image;
}

}  // namespace

QImage WrapBitmap(TBitmap& bitmap) { return Wrap(bitmap, bitmap.Bits()); }

QImage BitmapToImage(const TBitmap& bitmap) {
  // The wrapper only reads here. A conversion to the format the view already has would share
  // the bitmap's memory, so that case is copied.
  const QImage view = Wrap(bitmap, const_cast<uchar*>(bitmap.Bits()));
  if (view.isNull()) return {};
  return view.format() == QImage::Format_RGB32 ? view.copy()
                                               : view.convertToFormat(QImage::Format_RGB32);
}

}  // namespace kino::app
