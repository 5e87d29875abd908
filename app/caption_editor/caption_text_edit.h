// The Line cell's editor: rich text that also takes pictures, inserted from a file or pasted,
// within the limits a caption can carry.
#pragma once

#include <QTextEdit>

namespace kino::app {

class TCaptionTextEdit : public QTextEdit {
  Q_OBJECT
 public:
  using QTextEdit::QTextEdit;

  // Inserts the picture at the cursor, or emits PictureRefused and returns false.
  bool InsertPicture(const QImage& picture);
  bool InsertPictureFile(const QString& fileName);

 signals:
  void PictureRefused(const QString& reason);

 protected:
  bool canInsertFromMimeData(const QMimeData* source) const override;
  void insertFromMimeData(const QMimeData* source) override;
};

}  // namespace kino::app
