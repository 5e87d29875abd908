/*
 * Runs a fixed sequence keyed on the frame number: below 100 it writes the frame number, 100 to
 * 149 it leaves the frame alone, 150 to 249 it writes the time stamp, 250 to 349 it writes a
 * caption with the icon in the bottom-right corner, 350 to 549 it flips the picture, and from 550
 * it tells the hook to stop. Text and icon go through PaintOnBitmap, so they land on the bitmap's
 * own pixels. The flips then work on raw scan lines. RunInputHook writes a fixed label using a
 * font kept in the caller's TInputHookFont.
 */
#include "caption_drawing/demonstration.h"

#include <QPainter>
#include <algorithm>
#include <cstring>
#include <vector>

#include "caption_drawing/caption_render.h"
#include "caption_drawing/paint_on_bitmap.h"

namespace kino::app {

namespace {

// The picture's text font at the start of every output frame.
QFont FrameFont(int points, bool bold) {
  QFont font(kCaptionFontName);
  font.setPointSize(points);
  font.setBold(bold);
  return font;
}

// The rectangle runs from `at` to the image's bottom-right corner, and the text is single-line, so
// text that is too long is clipped instead of wrapped. The painter ends when the function returns.
void TextOut(QImage& image, const QFont& font, const QColor& colour, QPoint at,
             const QString& text) {
  QPainter painter(&image);
  painter.setFont(font);
  painter.setPen(colour);
  painter.drawText(QRect(at, QSize(image.width() - at.x(), image.height() - at.y())),
                   Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
}

}  // namespace

bool DemonstrationDraws(int frameNumber) {
  // Matches RunDemonstration's early returns: 120 gives false (Update is cleared) and 600 gives
  // false (the hook stops), while 200 gives true.
  return frameNumber < 100 || (frameNumber >= 150 && frameNumber < 550);
}

void FlipVertically(TBitmap& bitmap) {
  const size_t rowSize = static_cast<size_t>(bitmap.RowSize());
  std::vector<std::uint8_t> spare(rowSize);
  // Swaps only Height/2 pairs, so the middle row of an odd height stays put. For a height of 5 it
  // swaps rows 0↔4 and 1↔3.
  for (int r = 0; r < bitmap.Height() / 2; ++r) {
    std::uint8_t* top = bitmap.ScanLine(r);
    std::uint8_t* bottom = bitmap.ScanLine(bitmap.Height() - 1 - r);
    std::memcpy(spare.data(), top, rowSize);
    std::memcpy(top, bottom, rowSize);
    std::memcpy(bottom, spare.data(), rowSize);
  }
}

void FlipHorizontally(TBitmap& bitmap) {
  // Bytes per pixel taken from the bit depth, so 24 bits gives 3. Depths below 8 bits count as 1.
  const int pixel = std::max(1, bitmap.BitsPixel() / 8);
  const int width = bitmap.Width();
  for (int y = 0; y < bitmap.Height(); ++y) {
    std::uint8_t* row = bitmap.ScanLine(y);
    for (int x = 0; x < width / 2; ++x)
      std::swap_ranges(row + x * pixel, row + (x + 1) * pixel, row + (width - 1 - x) * pixel);
  }
}

void RunDemonstration(THookInfo& info, const QImage& icon) {
  const int n = info.FrameNumber;
  TBitmap& bitmap = *info.Bitmap;
  if (n >= 550) {
    info.StopHook = true;
    return;
  }
  if (n >= 100 && n < 150) {
    info.Update = false;
    return;
  }
  QString text;
  // Bold only on frame 350. Frame 250 alone also gets 16 points and red.
  QFont font = FrameFont(12, n == 350);
  QColor colour = Qt::white;
  if (n < 100) {
    text = QStringLiteral("RIVazazir - Frame Number: %1").arg(n);
  } else if (n < 250) {
    text = QStringLiteral("RIVazazir - Time Stamp: %1").arg(info.PTS);
  } else if (n < 350) {
    text = QStringLiteral("RIVazazir");
    if (n == 250) {
      font.setPointSize(16);
      colour = Qt::red;
    }
  } else if (n < 450) {
    text = QStringLiteral("Reverse Picture Vertically");
  } else {
    text = QStringLiteral("Reverse Picture Horizontally");
  }
  PaintOnBitmap(bitmap, [&](QImage& image) {
    TextOut(image, font, colour, QPoint(10, 10), text);
    if (n >= 250 && n < 350 && !icon.isNull()) {
      QPainter painter(&image);
      painter.drawImage(
          QPoint(image.width() - icon.width() - 10, image.height() - icon.height() - 10), icon);
    }
  });
  // Runs after painting, so the caption is flipped along with the picture.
  if (n >= 350 && n < 450)
    FlipVertically(bitmap);
  else if (n >= 450)
    FlipHorizontally(bitmap);
}

void RunInputHook(THookInfo& info, TInputHookFont& font) {
  // The font is set only when frame 1 comes through. Until then the caller's TInputHookFont is
  // used as it stands.
  if (info.FrameNumber == 1) {
    font.Font = FrameFont(36, true);
    font.Colour = Qt::red;
  }
  if (info.FrameNumber >= 550) {
    info.StopHook = true;
    return;
  }
  PaintOnBitmap(*info.Bitmap, [&](QImage& image) {
    TextOut(image, font.Font, font.Colour, QPoint(0, 0), QStringLiteral("Video Input Hook"));
  });
}

}  // namespace kino::app
