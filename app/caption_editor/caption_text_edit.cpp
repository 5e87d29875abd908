/*
 * Makes the caption text editor accept pictures, from a file or from pasted or dropped image data.
 * All three routes meet in InsertPicture, which asks PictureRefusal about the picture against the
 * document's current size as RTF. A refusal is reported through the PictureRefused signal instead
 * of being inserted.
 */
#include "app/caption_editor/caption_text_edit.h"

#include <QImage>
#include <QMimeData>

#include "captions/rtf_codec.h"
#include "captions/rtf_picture.h"

namespace kino::app {

bool TCaptionTextEdit::InsertPicture(const QImage& picture) {
  // The document is encoded to RTF on every insert so the limit is checked against the size it
  // really has now. An empty refusal means the picture may go in.
  const QString refusal = PictureRefusal(picture, DocumentToRtf(*document()).size());
  if (!refusal.isEmpty()) {
    emit PictureRefused(refusal);
    return false;
  }
  QTextCursor cursor = textCursor();
  kino::app::InsertPicture(cursor, picture);
  setTextCursor(cursor);
  return true;
}

bool TCaptionTextEdit::InsertPictureFile(const QString& fileName) {
  QString error;
  const std::optional<QImage> picture = ReadPictureFile(fileName, error);
  if (!picture) {
    emit PictureRefused(error);
    return false;
  }
  return InsertPicture(*picture);
}

// Image data is accepted even when the base editor would reject it.
bool TCaptionTextEdit::canInsertFromMimeData(const QMimeData* source) const {
  return source->hasImage() || QTextEdit::canInsertFromMimeData(source);
}

void TCaptionTextEdit::insertFromMimeData(const QMimeData* source) {
  if (source->hasImage()) {
    // Pasted or dropped images go through the same size check as pictures inserted from a file.
    InsertPicture(qvariant_cast<QImage>(source->imageData()));
    return;
  }
  QTextEdit::insertFromMimeData(source);
}

}  // namespace kino::app
