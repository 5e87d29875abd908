// Rich text between RTF source and QTextDocument (Qt reads and writes no RTF). The subset
// captions use: font and colour tables, bold, italic, underline, strike-out, font, size, colour,
// paragraph alignment, bullets, paragraphs, line breaks, tabs, \'hh in the document's or the
// font's code page, \uN with \ucN, PNG and JPEG pictures (rtf_picture.h). Whatever else the
// source holds is skipped.
#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

class QTextDocument;

namespace kino::app {

// Groups nested deeper than this are read as if they were not groups.
inline constexpr int kRtfMaxGroupDepth = 200;

// Bulleted paragraphs after this many are read without bullets: each item a Qt list gains
// touches every item before it, so a caption of n bulleted lines cost n².
inline constexpr int kRtfMaxListItems = 256;

// Replaces the document's content. Never fails: damaged source gives what could be read; what
// was left out for breaking a limit (pictures) is told in `warnings`.
void RtfToDocument(QStringView rtf, QTextDocument& document, QStringList* warnings = nullptr);
// Every paragraph ends with \par; characters outside ASCII as \uN with a "?" fallback.
QString DocumentToRtf(const QTextDocument& document);
// Text made safe to stand in RTF source as plain characters.
QString RtfEscape(QStringView text);

}  // namespace kino::app
