// What the command line's --info and --frame options run: the information text of a file, and
// the picture shown at a time written to a picture file (PNG, JPEG or BMP by its extension). Both
// load the media libraries when they are not loaded yet (from the "LibAV" folder, else the system),
// and return a process exit code: 0 on success, 1 with the reason written to err.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

namespace kino {

class TFFDecoder;

// The text with its lines ended by LF.
int PrintFileInfo(const std::string& fileName, std::ostream& out, std::ostream& err);
// An existing picture file is replaced only with overwrite.
int ExtractFrame(const std::string& fileName, double seconds, const std::string& pictureFile,
                 std::ostream& err, bool overwrite = false);

// Decodes the picture shown at timeUs (microseconds from the start of the video stream): the
// first one whose time is at least timeUs less half a picture. The decoder holds an open file.
bool DecodeFrameAt(TFFDecoder& decoder, std::int64_t timeUs);

}  // namespace kino
