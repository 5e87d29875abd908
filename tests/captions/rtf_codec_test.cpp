/*
 * Tests the RTF codec between QTextDocument and RTF source. It writes documents and reads them
 * back, reads sample files from the test data directory, and reads hand-written source with
 * escapes, code pages, unknown control words, unbalanced braces and deep nesting. Describe turns a
 * document into text listing each paragraph's alignment and list membership and each run's text,
 * styles, size, first font family and colour, so two documents compare by what a caption keeps.
 * BuildRich builds a document that uses every feature the writer must carry. The last tests check
 * that a read is one document change and that bullets stop at kRtfMaxListItems.
 */
#include "captions/rtf_codec.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>

#include "tests/captions/qt_print.h"

namespace kino::app {
namespace {

// What a caption keeps of a document, one line per run and per paragraph.
QString Describe(const QTextDocument& document) {
  QString out;
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
    // Only the horizontal part of the alignment is kept, so a vertical flag cannot make equal
    // paragraphs differ.
    const Qt::Alignment align = block.blockFormat().alignment() & Qt::AlignHorizontal_Mask;
    out += QStringLiteral("P align=%1%2\n").arg(int(align)).arg(block.textList() ? " bullet" : "");
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextCharFormat f = it.fragment().charFormat();
      const QStringList families = f.fontFamilies().toStringList();
      out += QStringLiteral("  [%1]%2%3%4%5 size=%6 font=%7 color=%8\n")
                 .arg(it.fragment().text())
                 .arg(f.fontWeight() >= QFont::Bold ? " b" : "")
                 .arg(f.fontItalic() ? " i" : "")
                 .arg(f.fontUnderline() ? " u" : "")
                 .arg(f.fontStrikeOut() ? " s" : "")
                 .arg(f.hasProperty(QTextFormat::FontPointSize) ? f.fontPointSize() : 0)
                 .arg(families.value(0))
                 .arg(f.hasProperty(QTextFormat::ForegroundBrush) ? f.foreground().color().name()
                                                                  : "");
    }
  }
  return out;
}

QString Read(const QString& rtf) {
  QTextDocument document;
  RtfToDocument(rtf, document);
  // toRawText keeps U+2028 and no-break spaces that toPlainText would change; only the paragraph
  // separator becomes "\n", so \line and \par stay distinguishable.
  return document.toRawText().replace(QChar::ParagraphSeparator, u'\n');
}

QString ReadFile(const char* name) {
  // fromLatin1 maps each byte to one character, leaving the RTF escapes for the codec to decode
  // with their code pages.
  QFile file(QStringLiteral(KINORAMA_CAPTION_TEST_DATA "/") + name);
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
  return QString::fromLatin1(file.readAll());
}

// A plain function pointer; the captureless lambdas below convert to it.
void Insert(QTextCursor& cursor, const QString& text, void (*style)(QTextCharFormat&)) {
  QTextCharFormat format;
  style(format);
  cursor.insertText(text, format);
}

// A document with every feature the codec carries.
void BuildRich(QTextDocument& document) {
  // A non-default family on the document, so the round trip must carry the default font as well as
  // the run fonts.
  QFont font = document.defaultFont();
  font.setFamilies({"DejaVu Sans"});
  document.setDefaultFont(font);
  QTextCursor c(&document);
  Insert(c, "plain ", [](QTextCharFormat&) {});
  Insert(c, "bold", [](QTextCharFormat& f) { f.setFontWeight(QFont::Bold); });
  Insert(c, "italic", [](QTextCharFormat& f) { f.setFontItalic(true); });
  Insert(c, "under", [](QTextCharFormat& f) { f.setFontUnderline(true); });
  Insert(c, "struck", [](QTextCharFormat& f) { f.setFontStrikeOut(true); });
  Insert(c, "all", [](QTextCharFormat& f) {
    f.setFontWeight(QFont::Bold);
    f.setFontItalic(true);
    f.setFontUnderline(true);
    f.setFontStrikeOut(true);
  });
  QTextBlockFormat centre;
  centre.setAlignment(Qt::AlignHCenter);
  c.insertBlock(centre);
  Insert(c, "red 18.5 Serif", [](QTextCharFormat& f) {
    f.setForeground(QColor(255, 0, 0));
    f.setFontPointSize(18.5);
    f.setFontFamilies({"DejaVu Serif"});
  });
  // Tab, braces, backslash and a U+2028 line separator, each of which the writer must escape;
  // WriterKeepsSourceAsciiAndEscaped checks the written form.
  Insert(c, "\t{braces} \\back\u2028next line",
         [](QTextCharFormat& f) { f.setForeground(QColor(1, 2, 3)); });
  QTextBlockFormat right;
  right.setAlignment(Qt::AlignRight);
  c.insertBlock(right);
  // Accented letters, characters outside Latin-1, one outside the BMP and a control character, all
  // of which must pass through the writer's Unicode escapes.
  Insert(c, QString::fromUtf8("été € Ω 日本 😀 \u0001"),
         [](QTextCharFormat& f) { f.setFontPointSize(7); });
  // The first insertBlock ends the right-aligned paragraph and the second leaves an empty
  // paragraph before it, which must survive.
  c.insertBlock(QTextBlockFormat());
  c.insertBlock(QTextBlockFormat());
  Insert(c, "first bullet", [](QTextCharFormat&) {});
  // createList puts the block holding "first bullet" into a disc list, and the insertBlock after
  // it continues the list.
  c.createList(QTextListFormat::ListDisc);
  c.insertBlock();
  Insert(c, "second bullet", [](QTextCharFormat& f) { f.setFontWeight(QFont::Bold); });
  QTextBlockFormat justify;
  justify.setAlignment(Qt::AlignJustify);
  c.insertBlock(justify);
  c.setBlockFormat(justify);  // out of the list
  Insert(c, "after", [](QTextCharFormat&) {});
  c.insertBlock(QTextBlockFormat());  // an empty last paragraph
}

TEST(RtfCodec, WriterAndReaderRoundTrip) {
  QTextDocument rich;
  BuildRich(rich);
  QTextDocument empty;
  QTextDocument longText;
  QString text;
  // Built past 256000 characters and then cut to exactly that, with braces and é throughout, so a
  // long caption is escaped and read back whole.
  for (int i = 0; text.size() < 256000; ++i) text += QStringLiteral("word%1 {é} ").arg(i);
  longText.setPlainText(text.left(256000));
  // Writing the read copy must give the same source again, so a second round trip changes nothing.
  for (QTextDocument* original : {&rich, &empty, &longText}) {
    const QString rtf = DocumentToRtf(*original);
    QTextDocument read;
    RtfToDocument(rtf, read);
    EXPECT_EQ(Describe(read), Describe(*original));
    EXPECT_EQ(read.toPlainText(), original->toPlainText());
    EXPECT_EQ(read.defaultFont().family(), original->defaultFont().family());
    EXPECT_EQ(DocumentToRtf(read), rtf);
  }
}

TEST(RtfCodec, WriterKeepsSourceAsciiAndEscaped) {
  QTextDocument rich;
  BuildRich(rich);
  const QString rtf = DocumentToRtf(rich);
  EXPECT_TRUE(rtf.startsWith("{\\rtf1\\ansi"));
  // Every written character is below 0x80, so anything outside ASCII must go through escapes.
  for (QChar c : rtf) ASSERT_LT(c.unicode(), 0x80) << rtf.toStdString();
  EXPECT_TRUE(rtf.contains("\\{braces\\} \\\\back\\line next line"));
  EXPECT_EQ(RtfEscape(u"a{b}\\c\td\u00e9"), "a\\{b\\}\\\\c\\tab d\\u233?");
}

TEST(RtfCodec, ReadsWhatAWordProcessorWrites) {
  QTextDocument formatted;
  RtfToDocument(ReadFile("formatted.rtf"), formatted);
  // Alignments print as Qt::Alignment integers: 1 left, 2 right, 4 horizontal centre.
  EXPECT_EQ(Describe(formatted).toStdString(),
            "P align=4\n"
            "  [Bold centre] b size=0 font= color=\n"
            "  [ and ] size=0 font= color=\n"
            "  [italic] i size=0 font= color=\n"
            "  [ and ] size=0 font= color=\n"
            "  [underlined] u size=0 font= color=\n"
            "  [ and ] size=0 font= color=\n"
            "  [struck] s size=0 font= color=\n"
            "P align=2\n"
            "  [Red 18 pt right] size=18 font=DejaVu Sans color=#ff0000\n"
            "P align=1\n"
            "  [Line one\u2028Line two after a tab] size=0 font= color=\n");
  // The file's default font becomes the document's default family, apart from the family set on a
  // run.
  EXPECT_EQ(formatted.defaultFont().family(), "DejaVu Serif");

  EXPECT_EQ(Read(ReadFile("unicode.rtf")),
            QString::fromUtf8("Café crème – naïve “quotes” € 5\nΕλληνικά и русский 日本語"));

  QTextDocument bullets;
  RtfToDocument(ReadFile("bullets.rtf"), bullets);
  EXPECT_EQ(Describe(bullets).toStdString(),
            "P align=1\n  [Shopping:] size=0 font= color=\n"
            "P align=1 bullet\n  [Apples] size=0 font= color=\n"
            "P align=1 bullet\n  [Pears] b size=0 font= color=\n"
            "P align=4\n  [After the list] size=0 font= color=\n");

  QTextDocument tabs;
  RtfToDocument(ReadFile("tabs.rtf"), tabs);
  EXPECT_EQ(Describe(tabs).toStdString(),
            "P align=4\n  [Before\tafter a tab] size=12 font=DejaVu Serif color=\n"
            "P align=1\n  [First line\u2028] size=12 font=DejaVu Serif color=\n"
            "  [second line in blue] b size=12 font=DejaVu Serif color=#0000ff\n");
}

TEST(RtfCodec, ReadsCharactersAndCodePages) {
  const struct {
    const char* rtf;
    const char* text;
  } cases[] = {
      {"{\\rtf1 caf\\'e9}", "café"},
      {"{\\rtf1\\ansi\\ansicpg1251 \\'cf\\'f0\\'e8}", "При"},
      {"{\\rtf1{\\fonttbl{\\f0\\fcharset204 Arial;}{\\f1 Other;}}\\f0 \\'cf\\f1 \\'cf}", "ПÏ"},
      {"{\\rtf1\\ansicpg932 \\'82\\'a0}", "あ"},
      {"{\\rtf1\\ansicpg99999 \\'e9}", "é"},
      {"{\\rtf1 \\u233\\'e9 x}", "é x"},
      {"{\\rtf1\\uc2 \\u1055\\'cf\\'cf!}", "П!"},
      {"{\\rtf1\\uc0 \\u233 e}", "ée"},
      {"{\\rtf1 {\\uc3 \\u233 ab}c}", "éc"},
      {"{\\rtf1 \\u-3913?\\u-10179?\\u-8704?}", "\uF0B7😀"},
      {"{\\rtf1 a\\tab b\\line c\\par d}", "a\tb\u2028c\nd"},
      {"{\\rtf1 \\{\\}\\\\\\~\\_\\-x}", "{}\\\u00a0\u2011x"},
      {"{\\rtf1 \\emdash\\endash\\lquote\\rquote\\ldblquote\\rdblquote\\bullet}", "—–‘’“”•"},
      {"{\\rtf1 a\\par}", "a"},
      {"{\\rtf1 a\\par\\par}", "a\n"},
      {"{\\rtf1 a\\par b}", "a\nb"},
      {"{\\rtf1 a\r\n\\par\r\nb}", "a\nb"},
      {"{\\rtf1 a\\\r\nb}", "a\nb"},
      {"{\\rtf1}", ""},
  };
  // A \par at the very end adds no empty paragraph but two give one; CR and LF in the source are
  // ignored, while a backslash before a line break acts as \par.
  for (const auto& c : cases)
    EXPECT_EQ(Read(QString::fromUtf8(c.rtf)), QString::fromUtf8(c.text)) << c.rtf;
}

TEST(RtfCodec, SkipsWhatItDoesNotKnow) {
  // Unknown control words are dropped and their text kept. \* destinations and non-text groups
  // such as \info, \stylesheet, \pict and \pntext are skipped whole, \binN skips N raw bytes even
  // when they are braces, a field shows only its result, out-of-range font, colour and size values
  // are ignored, and source without an \rtf header reads as plain text.
  const struct {
    const char* rtf;
    const char* text;
  } cases[] = {
      {"{\\rtf1 \\foo123 x\\bar y\\zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz z}", "xyz"},
      {"{\\rtf1 {\\*\\unknown secret {nested}}visible}", "visible"},
      {"{\\rtf1 {\\info{\\title t}}{\\stylesheet{\\s0 Normal;}}{\\*\\generator g;}v}", "v"},
      {"{\\rtf1 a{\\pict\\bin3 {{{}b}", "ab"},
      {"{\\rtf1 a{\\pict\\bin99999 }", "a"},
      {"{\\rtf1 {\\field{\\*\\fldinst HYPERLINK x}{\\fldrslt link}}}", "link"},
      {"{\\rtf1 {\\pntext \\'b7\\tab}{\\*\\pn\\pnlvlblt{\\pntxtb \\'b7}}item}", "item"},
      {"{\\rtf1 \\f999 \\cf999 \\fs-5 \\fs99999999999999 x}", "x"},
      {"{\\rtf1{\\colortbl;\\red999\\green-1;}{\\fonttbl{\\f0 A}}x}", "x"},
      {"not rtf at all", "not rtf at all"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Read(QString::fromUtf8(c.rtf)), QString::fromUtf8(c.text)) << c.rtf;
}

// Unclosed groups end with the source, text after the closing of the \rtf1 group is dropped, and
// source that opens with stray closing braces reads as empty. A cut escape gives nothing, non-hex
// digits after \' stay as text, and 100000 nested braces still read.
TEST(RtfCodec, SurvivesUnbalancedAndDeepSource) {
  const struct {
    QString rtf;
    const char* text;
  } cases[] = {
      {"{\\rtf1 {\\b bold", "bold"},
      {"{\\rtf1 a}}}} b", "a"},
      {"}}}{\\rtf1 a}", ""},
      {"{\\rtf1 a\\", "a"},
      {"{\\rtf1 a\\'", "a"},
      {"{\\rtf1 a\\'4", "a"},
      {"{\\rtf1 a\\'zz b}", "azz b"},
      {"{\\rtf1 \\u", ""},
      {"{\\rtf1 \\u-", "-"},
      {QString(100000, u'{') + "\\rtf1 deep" + QString(100000, u'}') + "after", "deep"},
      {"{\\rtf1 " + QString(300, u'{') + "\\b x" + QString(300, u'}') + " y}", "x y"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Read(c.rtf), QString::fromUtf8(c.text)) << c.rtf.left(60).toStdString();

  // Formatting of groups past the depth limit stays with the deepest group read.
  QTextDocument deep;
  // Only the text is checked: it keeps its order, and the closing braces past kRtfMaxGroupDepth do
  // not end the document before " y".
  RtfToDocument("{\\rtf1 " + QString(kRtfMaxGroupDepth + 50, u'{') + "\\b x" +
                    QString(kRtfMaxGroupDepth + 50, u'}') + " y}",
                deep);
  EXPECT_EQ(deep.toPlainText(), "x y");
}

}  // namespace
}  // namespace kino::app

namespace kino::app {
namespace {

// Every change outside an edit block re-measures its paragraph: a caption of many short runs
// must reach the document as one change, whatever the number of runs.
TEST(RtfCodec, ReadsTheWholeSourceAsOneChange) {
  // 2000 groups of one character each, alternating italic and bold, so the read makes 2000
  // separate runs.
  QString runs;
  for (int i = 0; i < 2000; ++i) runs += i % 2 ? QStringLiteral("{\\b x}") : QStringLiteral("{\\i y}");
  QTextDocument document;
  int changes = 0;
  QObject::connect(&document, &QTextDocument::contentsChanged, [&] { ++changes; });
  RtfToDocument(QStringLiteral("{\\rtf1 %1\\par}").arg(runs), document);
  EXPECT_EQ(document.toPlainText().size(), 2000);
  EXPECT_LE(changes, 2);  // the clearing and the read
}

TEST(RtfCodec, BulletsStopAfterTheListLimit) {
  QString items;
  // Each item is a \ls1 paragraph ended by \par; the 10 items past kRtfMaxListItems still become
  // paragraphs, only without the list.
  for (int i = 0; i < kRtfMaxListItems + 10; ++i) items += QStringLiteral("\\ls1 item\\par ");
  QTextDocument document;
  RtfToDocument(QStringLiteral("{\\rtf1 %1}").arg(items), document);
  // A trailing \par adds no empty block, so there are exactly as many blocks as items.
  ASSERT_EQ(document.blockCount(), kRtfMaxListItems + 10);
  EXPECT_TRUE(document.findBlockByNumber(kRtfMaxListItems - 1).textList());
  EXPECT_FALSE(document.findBlockByNumber(kRtfMaxListItems).textList());
  EXPECT_EQ(document.findBlockByNumber(kRtfMaxListItems + 9).text(), "item");
}

}  // namespace
}  // namespace kino::app
