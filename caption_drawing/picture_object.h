// Draws a caption's pictures (rtf_picture.h) from the document's own QImage resources. Qt's own
// image handler goes through QPixmap, which belongs to the GUI thread; captions are drawn on the
// tasks' threads.
#pragma once

#include <QObject>
#include <QTextObjectInterface>

class QTextDocument;

namespace kino::app {

class TPictureObject : public QObject, public QTextObjectInterface {
  Q_OBJECT
  Q_INTERFACES(QTextObjectInterface)
 public:
  using QObject::QObject;
  QSizeF intrinsicSize(QTextDocument* document, int position, const QTextFormat& format) override;
  void drawObject(QPainter* painter, const QRectF& rect, QTextDocument* document, int position,
                  const QTextFormat& format) override;
};

// Makes the document's layout draw its pictures with a TPictureObject the document owns.
void DrawPicturesWithoutPixmaps(QTextDocument& document);

}  // namespace kino::app
