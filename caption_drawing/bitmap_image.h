// A media bitmap seen as a Qt image.
#pragma once

#include <QImage>

#include "media/support/bitmap.h"

namespace kino::app {

// Wraps the bitmap's pixels without copying (valid while the bitmap is unchanged); a null image
// for an empty bitmap or a depth Qt has no format for.
QImage WrapBitmap(TBitmap& bitmap);
// A deep copy, in a format Qt draws fast.
QImage BitmapToImage(const TBitmap& bitmap);

}  // namespace kino::app
