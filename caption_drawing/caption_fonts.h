// "Tahoma" for the captions: the system's when fontconfig lists it, else the copy Debian ships
// outside the font folders (fonts-wine), else Qt falls back to a sans face.
#pragma once

namespace kino::app {

// Call in the main thread once the QGuiApplication exists. True when "Tahoma" is available.
bool RegisterCaptionFonts();

}  // namespace kino::app
