/*
 * Converts a QTextDocument into an RTF string. DocumentToRtf first builds Tables in one pass over
 * every fragment, so each font and colour index exists before any text is written. It then emits
 * the header and one paragraph per block. Each paragraph is its alignment and list words followed
 * by one braced group per text fragment, while image fragments become picture groups from
 * PictureOf and PictureToRtf. RtfEscape serves both the font names and the fragment text.
 */
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFormat>
#include <QTextList>
#include <cmath>

#include "captions/rtf_codec.h"
#include "captions/rtf_picture.h"

namespace kino::app {
namespace {

// The first family of a format; Qt keeps fallbacks after it.
QStringList FirstFamily(const QTextCharFormat& format) {
  const QStringList families = format.fontFamilies().toStringList();
  return families.isEmpty() ? QStringList() : QStringList{families.front()};
}

// Fonts and colours in the order the document first uses them; font 0 is the default font.
class Tables {
 public:
  explicit Tables(const QTextDocument& document) {
    // Added first so the default family is \f0, which \deff0 in the header makes the fallback
    // font.
    fonts_ += document.defaultFont().family();
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
      for (auto it = block.begin(); !it.atEnd(); ++it) Collect(it.fragment().charFormat());
  }

  qsizetype Font(const QString& family) const { return fonts_.indexOf(family); }
  // 0 is the automatic colour.
  qsizetype Color(const QColor& color) const { return colors_.indexOf(color.rgb()) + 1; }

  QString Source() const {
    QString out = QStringLiteral("{\\fonttbl");
    for (qsizetype i = 0; i < fonts_.size(); ++i)
      out += QStringLiteral("{\\f%1\\fnil\\fcharset0 %2;}").arg(i).arg(RtfEscape(fonts_[i]));
    // The colour table opens with an empty entry, so the first collected colour is \cf1, and an
    // unknown colour's indexOf of -1 becomes 0.
    out += QStringLiteral("}\r\n{\\colortbl ;");
    for (QRgb rgb : colors_)
      out += QStringLiteral("\\red%1\\green%2\\blue%3;")
                 .arg(qRed(rgb))
                 .arg(qGreen(rgb))
                 .arg(qBlue(rgb));
    return out + QStringLiteral("}\r\n");
  }

 private:
  // Records only what CharacterWords later writes: the first family and an explicitly set
  // foreground, each kept once so indices stay stable.
  void Collect(const QTextCharFormat& format) {
    for (const QString& family : FirstFamily(format))
      if (!fonts_.contains(family)) fonts_ += family;
    if (format.hasProperty(QTextFormat::ForegroundBrush)) {
      const QRgb rgb = format.foreground().color().rgb();
      if (!colors_.contains(rgb)) colors_ += rgb;
    }
  }

  QStringList fonts_;
  QList<QRgb> colors_;
};

QString CharacterWords(const QTextCharFormat& format, const Tables& tables) {
  QString words;
  if (const QStringList family = FirstFamily(format); !family.isEmpty())
    words += QStringLiteral("\\f%1").arg(tables.Font(family.front()));
  if (format.hasProperty(QTextFormat::FontPointSize))
    words += QStringLiteral("\\fs%1").arg(std::lround(format.fontPointSize() * 2));
  if (format.fontWeight() >= QFont::Bold) words += QStringLiteral("\\b");
  if (format.fontItalic()) words += QStringLiteral("\\i");
  if (format.fontUnderline()) words += QStringLiteral("\\ul");
  if (format.fontStrikeOut()) words += QStringLiteral("\\strike");
  if (format.hasProperty(QTextFormat::ForegroundBrush))
    words += QStringLiteral("\\cf%1").arg(tables.Color(format.foreground().color()));
  return words;
}

QString ParagraphWords(const QTextBlock& block) {
  QString words = QStringLiteral("\\pard");
  // Centre wins over right and justify; a block with no horizontal flag gets \ql.
  const Qt::Alignment align = block.blockFormat().alignment() & Qt::AlignHorizontal_Mask;
  words += align & Qt::AlignHCenter   ? QStringLiteral("\\qc")
           : align & Qt::AlignRight   ? QStringLiteral("\\qr")
           : align & Qt::AlignJustify ? QStringLiteral("\\qj")
                                      : QStringLiteral("\\ql");
  // Every list style gets the same bullet and a hanging indent whose first line starts 360 twips
  // left of a 720-twip margin.
  if (block.textList())
    words += QStringLiteral(
        "{\\pntext\\'B7\\tab}{\\*\\pn\\pnlvlblt\\pnindent360{\\pntxtb\\'B7}}"
        "\\fi-360\\li720");
  return words;
}

// Each character of an image fragment is one picture; one the document does not hold is left out.
QString Pictures(const QTextFragment& fragment, const QTextDocument& document) {
  const QTextImageFormat format = fragment.charFormat().toImageFormat();
  const std::optional<QImage> picture = PictureOf(document, format);
  if (!picture) return {};
  const QString group = PictureToRtf(*picture, QSizeF(format.width(), format.height()));
  // Three adjacent identical images form one fragment of length 3 and give three copies of the
  // group.
  return group.repeated(fragment.length());
}

QString Paragraph(const QTextBlock& block, const Tables& tables) {
  QString out = ParagraphWords(block);
  for (auto it = block.begin(); !it.atEnd(); ++it) {
    const QTextFragment fragment = it.fragment();
    if (fragment.charFormat().isImageFormat()) {
      out += Pictures(fragment, *block.document());
      continue;
    }
    // A group per fragment ends its formatting at the closing brace. The space ends the last
    // control word and is consumed by the reader, so a fragment with only bold set gives {\b Hi}.
    const QString words = CharacterWords(fragment.charFormat(), tables);
    out += u'{' + words + (words.isEmpty() ? QString() : QStringLiteral(" ")) +
           RtfEscape(fragment.text()) + u'}';
  }
  return out + QStringLiteral("\\par\r\n");
}

}  // namespace

QString RtfEscape(QStringView text) {
  QString out;
  out.reserve(text.size());
  for (QChar c : text) {
    const char16_t u = c.unicode();
    if (u == u'\\' || u == u'{' || u == u'}') {
      out += u'\\';
      out += c;
    } else if (u == u'\t') {
      out += QStringLiteral("\\tab ");
    } else if (u == QChar::LineSeparator || u == u'\n' || u == u'\r') {
      out += QStringLiteral("\\line ");
    } else if (u >= 0x20 && u < 0x80) {
      out += c;
    } else {
      out += QStringLiteral("\\u%1?").arg(static_cast<qint16>(u));
    }
  }
  return out;
}

QString DocumentToRtf(const QTextDocument& document) {
  const Tables tables(document);
  QString out = QStringLiteral("{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1") + tables.Source();
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
    out += Paragraph(block, tables);
  return out + u'}';
}

}  // namespace kino::app
