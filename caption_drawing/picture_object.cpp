/*
 * Gives the document's layout a handler that sizes and paints pictures from the QImage that
 * PictureOf returns. A positive width and height in the format win; otherwise the picture's own
 * size is used. A picture that cannot be found gets an empty size and draws nothing.
 */
#include "caption_drawing/picture_object.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QTextDocument>
#include <QTextImageFormat>

#include "captions/rtf_picture.h"

namespace kino::app {

QSizeF TPictureObject::intrinsicSize(QTextDocument* document, int, const QTextFormat& format) {
  const QTextImageFormat image = format.toImageFormat();
  if (image.width() > 0 && image.height() > 0) return {image.width(), image.height()};
  const std::optional<QImage> picture = PictureOf(*document, image);
  return picture ? QSizeF(picture->size()) : QSizeF();
}

void TPictureObject::drawObject(QPainter* painter, const QRectF& rect, QTextDocument* document, int,
                                const QTextFormat& format) {
  if (const std::optional<QImage> picture = PictureOf(*document, format.toImageFormat()))
    painter->drawImage(rect, *picture);
}

void DrawPicturesWithoutPixmaps(QTextDocument& document) {
  // The handler's parent is the document, so it is deleted together with the document.
  document.documentLayout()->registerHandler(QTextFormat::ImageObject,
                                             new TPictureObject(&document));
}

}  // namespace kino::app
