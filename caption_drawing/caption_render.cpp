#include "caption_drawing/caption_render.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>
#include <algorithm>
#include <cmath>

#include "caption_drawing/picture_object.h"
#include "captions/rtf_codec.h"

namespace kino::app {

namespace {

// A line break and ten underscores in 8 points, never anti-aliased so its pixels keep the exact
// marker colour on the transparent picture.
void AppendMarker(QTextDocument& document) {
  QTextCursor cursor(&document);
  cursor.movePosition(QTextCursor::End);
  cursor.insertBlock();
  if (QTextList* list = cursor.currentList()) list->remove(cursor.block());
  QTextBlockFormat block;
  block.setAlignment(Qt::AlignLeft);
  cursor.setBlockFormat(block);
  QTextCharFormat marker;
  marker.setForeground(QColor::fromRgb(kMarkerColour));
  marker.setFontFamilies({kCaptionFontName});
  marker.setFontPointSize(8);
  marker.setFontStyleStrategy(QFont::NoAntialias);
  cursor.insertText(QStringLiteral("__________"), marker);
}

// Qt measures a word that does not fit its line to the word's end before breaking it, again
// for every line it fills: a word of n characters costs about n² / (characters per line). A
// caption holding a word longer than this wraps anywhere instead, which costs a line's width.
constexpr qsizetype kLongestWordWrappedAtBoundaries = 200;

bool HoldsOverlongWord(const QTextDocument& document) {
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
    const QString text = block.text();
    if (text.size() <= kLongestWordWrappedAtBoundaries) continue;
    QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, text);
    qsizetype previous = 0;
    for (qsizetype at = breaks.toNextBoundary(); at >= 0; at = breaks.toNextBoundary()) {
      if (at - previous > kLongestWordWrappedAtBoundaries) return true;
      previous = at;
    }
  }
  return false;
}

bool IsMarkerRow(const QImage& picture, int y) {
  const auto* row = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
  for (int x = kMarkerScanFirst; x <= kMarkerScanLast; ++x)
    if (row[x] != kMarkerColour) return false;
  return true;
}

int TextHeight(const QImage& picture) {
  const int height = picture.height();
  if (picture.width() <= kMarkerScanLast) return height;
  const int markerFontPixels = static_cast<int>(std::lround(8.0 * picture.logicalDpiY() / 72.0));
  for (int y = 0; y < height; ++y)
    if (IsMarkerRow(picture, y)) return std::max(0, y - markerFontPixels);
  return height;
}

void ApplyLookToText(QTextDocument& document, const TCaptionStyle& style, int height) {
  QFont font = document.defaultFont();
  font.setPixelSize(SubtitleFontPixels(*style.Look, height));
  document.setDefaultFont(font);
  const int margin = SubtitleMarginPixels(*style.Look, height);
  QTextBlockFormat block;
  block.setLeftMargin(margin);
  block.setRightMargin(margin);
  if (style.Centre) block.setAlignment(Qt::AlignHCenter);
  QTextCursor all(&document);
  all.select(QTextCursor::Document);
  all.mergeBlockFormat(block);
}

void DrawDocument(QTextDocument& document, QImage& picture, const TCaptionStyle& style) {
  QPainter painter(&picture);
  painter.setRenderHint(QPainter::TextAntialiasing);
  const QRectF area(0, 0, picture.width(), picture.height());
  if (!style.Look) {
    document.drawContents(&painter, area);
    return;
  }
  // Text without a colour of its own takes the look's.
  QAbstractTextDocumentLayout::PaintContext context;
  context.palette.setColor(QPalette::Text, style.Look->TextColor);
  context.clip = area;
  painter.setClipRect(area);
  document.documentLayout()->draw(&painter, context);
}

// The text over a copy of its shape in the outline colour, drawn at every offset within the
// radius: a ring around each glyph that keeps it readable on any picture.
QImage Outlined(const QImage& text, const QColor& colour, int radius) {
  QImage shape(text.size(), QImage::Format_ARGB32_Premultiplied);
  shape.fill(colour);
  {
    QPainter painter(&shape);
    painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    painter.drawImage(0, 0, text);
  }
  QImage out(text.size(), QImage::Format_ARGB32_Premultiplied);
  out.fill(Qt::transparent);
  QPainter painter(&out);
  for (int dy = -radius; dy <= radius; ++dy)
    for (int dx = -radius; dx <= radius; ++dx)
      if (dx * dx + dy * dy <= radius * radius + radius) painter.drawImage(dx, dy, shape);
  painter.drawImage(0, 0, text);
  return out;
}

// Where the picture's top rows hold any ink, so the outline works on the text alone.
QRect InkBounds(const QImage& picture, int rows) {
  int left = picture.width(), right = -1;
  for (int y = 0; y < rows; ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
    for (int x = 0; x < left; ++x)
      if (qAlpha(row[x])) left = x;
    for (int x = picture.width() - 1; x > right; --x)
      if (qAlpha(row[x])) right = x;
  }
  return right < left ? QRect() : QRect(left, 0, right - left + 1, rows);
}

QImage OutlinedText(const QImage& picture, int textHeight, const QColor& colour, int radius) {
  QImage result(picture.width(), textHeight, QImage::Format_ARGB32_Premultiplied);
  result.fill(Qt::transparent);
  const QRect ink = InkBounds(picture, textHeight)
                        .adjusted(-radius, 0, radius, 0)
                        .intersected(result.rect());
  if (ink.isEmpty()) return result;
  QPainter(&result).drawImage(ink.topLeft(), Outlined(picture.copy(ink), colour, radius));
  return result;
}

}  // namespace

int SubtitleFontPixels(const TSubtitleLook& look, int pictureHeight) {
  return std::max(1, static_cast<int>(std::lround(pictureHeight * look.SizePercent / 100)));
}

int SubtitleMarginPixels(const TSubtitleLook& look, int pictureHeight) {
  return std::max(0, static_cast<int>(std::lround(pictureHeight * look.MarginPercent / 100)));
}

void WrapOverlongWordsAnywhere(QTextDocument& document) {
  if (!HoldsOverlongWord(document)) return;
  QTextOption option = document.defaultTextOption();
  option.setWrapMode(QTextOption::WrapAnywhere);
  document.setDefaultTextOption(option);
}

QImage RenderCaption(const TCaptionFrame& frame, const QString& rtf, int& textHeight,
                     const TCaptionStyle& style) {
  const int width = frame.Canvas->width();
  const int height = frame.Canvas->height();
  QTextDocument document;
  DrawPicturesWithoutPixmaps(document);
  document.setDocumentMargin(0);
  QFont font = document.defaultFont();
  font.setFamilies({kCaptionFontName});
  document.setDefaultFont(font);
  QString source = ReplacePlaceholders(rtf, frame.Values);
  // Placeholders cannot multiply the work: the source is drawn up to twice the longest caption.
  source.truncate(kDrawnSourceMaxChars);
  RtfToDocument(source, document);
  WrapOverlongWordsAnywhere(document);
  if (style.Look) ApplyLookToText(document, style, height);
  AppendMarker(document);
  // Transparent instead of a key colour: glyph edges blend with the frame, not with a colour.
  QImage picture(width, height, QImage::Format_ARGB32_Premultiplied);
  picture.fill(Qt::transparent);
  document.setTextWidth(width);
  DrawDocument(document, picture, style);
  textHeight = TextHeight(picture);
  if (!style.Look || textHeight <= 0) return picture;
  // Only the text is outlined, never the marker below it.
  const int radius = std::max(1, SubtitleFontPixels(*style.Look, height) / 12);
  return OutlinedText(picture, textHeight, style.Look->OutlineColor, radius);
}

void DrawCaption(TCaptionFrame& frame, const QString& rtf, const QString& valign,
                 const QString& ontop, const TCaptionStyle& style) {
  if (!frame.Canvas || ontop != kInSide) return;
  int height = 0;
  const QImage picture = RenderCaption(frame, rtf, height, style);
  if (style.Look) {
    // Subtitles keep off the edges; captions stacked on them do not add the margin again.
    const int margin = SubtitleMarginPixels(*style.Look, frame.Canvas->height());
    frame.DestYBottom = std::min(frame.DestYBottom, frame.Canvas->height() - margin);
    frame.DestYTop = std::max(frame.DestYTop, margin);
  }
  int row;
  if (valign == kBottom) {
    frame.DestYBottom -= height;
    row = frame.DestYBottom;
  } else {
    row = frame.DestYTop;
    frame.DestYTop += height;
  }
  if (height <= 0) return;
  QPainter painter(frame.Canvas);
  painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
  painter.drawImage(QPoint(0, row), picture, QRect(0, 0, picture.width(), height));
}

void DrawMyText(TCaptionFrame& frame, const TCaptionSnapshot& captions) {
  frame.DestYTop = 0;
  frame.DestYBottom = frame.Canvas->height();
  const std::vector<int> selected =
      SelectCaptions(captions.Rows, frame.Values.FrameNumber, frame.FrameTimeUs);
  const auto draw = [&](int index) {
    const TCaptionRow& row = captions.Rows[static_cast<size_t>(index)];
    TCaptionStyle style;
    if (captions.Look.Enabled && captions.Plain[static_cast<size_t>(index)])
      style = {&captions.Look, !captions.AlignmentForced};
    DrawCaption(frame, captions.RichText[static_cast<size_t>(index)], row.LineVAlign,
                row.OntopImage, style);
  };
  // Each pass takes the rows the other leaves: inside-top and outside-bottom first.
  const auto firstPass = [&](int index) {
    const TCaptionRow& row = captions.Rows[static_cast<size_t>(index)];
    return (row.OntopImage == kInSide) == (row.LineVAlign != kBottom);
  };
  for (int index : selected)
    if (firstPass(index)) draw(index);
  for (auto it = selected.rbegin(); it != selected.rend(); ++it)
    if (!firstPass(*it)) draw(*it);
}

}  // namespace kino::app
