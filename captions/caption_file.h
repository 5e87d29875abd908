// Opening a caption file by its extension (any letter case): ".pictext" loads a data file,
// ".srt" and ".sub" import subtitles. The editor's "Open Data" and the command line use it.
#pragma once

#include <QString>

#include "captions/caption_table.h"
#include "captions/subtitle_import.h"

namespace kino::app {

enum class TCaptionFileKind { None, Data, SubRip, MicroDVD };

TCaptionFileKind CaptionFileKind(const QString& fileName);

// False and `error` when the file does not load; a file of another kind does nothing and
// returns false with an empty `error`.
bool OpenCaptionFile(TCaptionTable& table, const QString& fileName, QString& error,
                     const TImportProgress& progress = {});

}  // namespace kino::app
