// Caption rows for the drawing tests: big text in one colour, so a caption's rows are found by
// its colour.
#pragma once

#include <QString>
#include <cstdint>
#include <optional>

#include "captions/caption_table.h"

namespace kino::app::test {

inline QString ColouredText(int r, int g, int b, const QString& text, int halfPoints = 40) {
  return QStringLiteral("{\\rtf1{\\colortbl;\\red%1\\green%2\\blue%3;}\\cf1\\fs%4 %5\\par}")
      .arg(r)
      .arg(g)
      .arg(b)
      .arg(halfPoints)
      .arg(text);
}

inline TCaptionRow Row(const QString& line, const QString& valign,
                       std::optional<std::int64_t> from = 1, std::optional<std::int64_t> to = 1000,
                       const QString& ontop = kInSide) {
  TCaptionRow row;
  row.Line = line;
  row.LineVAlign = valign;
  row.OntopImage = ontop;
  row.FromFrame = from;
  row.ToFrame = to;
  return row;
}

}  // namespace kino::app::test
