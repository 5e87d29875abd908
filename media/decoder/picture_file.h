// Writing a 24-bit bitmap as a picture file whose type follows the name: PNG (.png), JPEG
// (.jpg, .jpeg) through the libraries' encoders, or a Windows bitmap (.bmp).
#pragma once

#include <string>

#include "media/support/bitmap.h"

namespace kino {

// False with the reason in errorText for another extension, an empty bitmap, a failed encoding
// or a file that cannot be written; an existing file is replaced only when replace is set.
bool SavePictureFile(const TBitmap& bitmap, const std::string& fileName, std::string& errorText,
                     bool replace = false);

}  // namespace kino
