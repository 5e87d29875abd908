/*
 * Chooses a loader from the file's lower-cased suffix and hands the file to it, so "Film.SRT" goes
 * to ImportSrt. The error is cleared first, so an unknown suffix returns false with an empty
 * message.
 */
#include "captions/caption_file.h"

#include <QFileInfo>

#include "captions/caption_data_file.h"

namespace kino::app {

TCaptionFileKind CaptionFileKind(const QString& fileName) {
  const QString suffix = QFileInfo(fileName).suffix().toLower();
  if (suffix == u"pictext") return TCaptionFileKind::Data;
  if (suffix == u"srt") return TCaptionFileKind::SubRip;
  if (suffix == u"sub") return TCaptionFileKind::MicroDVD;
  return TCaptionFileKind::None;
}

bool OpenCaptionFile(TCaptionTable& table, const QString& fileName, QString& error,
                     const TImportProgress& progress) {
  error.clear();
  switch (CaptionFileKind(fileName)) {
    case TCaptionFileKind::Data: return LoadCaptionData(table, fileName, error);
    case TCaptionFileKind::SubRip: return ImportSrt(table, fileName, error, progress);
    case TCaptionFileKind::MicroDVD: return ImportSub(table, fileName, error, progress);
    case TCaptionFileKind::None: return false;
  }
  // Reached only for a value outside the enum's four kinds.
  return false;
}

}  // namespace kino::app
