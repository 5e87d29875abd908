// Writing a bitmap as a Windows bitmap file (.bmp): file header, 40-byte info header, bottom-up
// rows padded to 32 bits. 8-bit bitmaps carry their 256-colour table, 16-bit ones (r5g6b5)
// their three colour masks; 15-, 24- and 32-bit ones are plain RGB.
#pragma once

#include <string>

#include "media/support/bitmap.h"

namespace kino {

// False with the reason in errorText when the bitmap is empty or the file cannot be written;
// an existing file is replaced only when replace is set.
bool SaveBitmapToFile(const TBitmap& bitmap, const std::string& fileName, std::string& errorText,
                      bool replace = true);

}  // namespace kino
