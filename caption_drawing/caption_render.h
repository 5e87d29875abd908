// One frame's caption drawing: each caption is laid out over the full frame width with a marker
// line after it, its height found from where the marker lands, and the pictures stacked from
// the top and from the bottom.
#pragma once

#include <QImage>
#include <QString>
#include <cstdint>
#include <vector>

#include "captions/caption_table.h"
#include "captions/caption_text.h"

class QTextDocument;

namespace kino::app {

// The captions as the drawing sees them: a copy of the table's rows with each row's text already
// turned into RTF source with the default properties.
struct TCaptionSnapshot {
  std::vector<TCaptionRow> Rows;
  std::vector<QString> RichText;  // per row
  std::vector<bool> Plain;        // per row: written as plain text (imported subtitles)
  TSubtitleLook Look;
  bool AlignmentForced = false;
};

// How one caption is drawn: with its own formatting, or with the subtitle look.
struct TCaptionStyle {
  const TSubtitleLook* Look = nullptr;  // none: the caption's own formatting
  bool Centre = false;                  // the look centres unless the alignment is forced
};

// The drawing context of one frame.
struct TCaptionFrame {
  QImage* Canvas = nullptr;  // the frame picture, drawn on in place
  int DestYTop = 0;          // next free row from the top
  int DestYBottom = 0;       // the row just below the free area at the bottom
  std::int64_t FrameTimeUs = 0;
  TCaptionPlaceholderValues Values;
};

inline constexpr QRgb kMarkerColour = 0xFF563412;  // red 0x56, green 0x34, blue 0x12
inline constexpr int kMarkerScanFirst = 5, kMarkerScanLast = 29;
inline const QString kCaptionFontName = QStringLiteral("Tahoma");
// A caption's source after its placeholders are replaced is drawn up to this length.
inline constexpr qsizetype kDrawnSourceMaxChars = 2 * qsizetype(kLineMaxChars);

// A document holding a word too long to wrap at word boundaries in linear time wraps anywhere.
void WrapOverlongWordsAnywhere(QTextDocument& document);

// Every caption the frame selects, in the two passes (top ones downward in table order, bottom
// ones upward in reverse order).
void DrawMyText(TCaptionFrame& frame, const TCaptionSnapshot& captions);
// One caption (RTF source): rendered and placed by its vertical alignment; a caption that is
// not "InSide" is neither drawn nor moves anything.
void DrawCaption(TCaptionFrame& frame, const QString& rtf, const QString& valign,
                 const QString& ontop, const TCaptionStyle& style = {});
// The caption's picture over the whole frame (transparent where there is no text) and the
// height of its text: from the marker row, or the frame height when the marker is not on it.
// With the subtitle look the text gets its size, colour, alignment and side margins from the
// look (what the caption forces keeps its own) and a dark outline.
QImage RenderCaption(const TCaptionFrame& frame, const QString& rtf, int& textHeight,
                     const TCaptionStyle& style = {});
// The look's sizes in pixels on a picture of that height.
int SubtitleFontPixels(const TSubtitleLook& look, int pictureHeight);
int SubtitleMarginPixels(const TSubtitleLook& look, int pictureHeight);

}  // namespace kino::app
