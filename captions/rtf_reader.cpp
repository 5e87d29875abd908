/*
 * Reads RTF source into a QTextDocument in one forward pass of Reader. Step takes one character
 * and dispatches it to group opening or closing, a control word, a hex byte or plain text. A stack
 * of GroupState is copied on each opening brace, so a closing brace restores the character
 * formatting and the destination; the paragraph state, font and colour tables and code page belong
 * to the whole read. Text gathers into runs of equal formatting that are inserted with one format
 * each. \par only marks a paragraph end, and the next block opens when more text or a picture
 * arrives. Font names, colour entries and picture digits go to their own collectors by
 * destination, and each picture is decoded and inserted when its group closes.
 */
#include <QFont>
#include <QHash>
#include <QStringDecoder>
#include <QStringList>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>
#include <algorithm>
#include <climits>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "captions/rtf_codec.h"
#include "captions/rtf_picture.h"

namespace kino::app {
namespace {

// Used for \'hh bytes until \ansicpg, \mac, \pc or \pca sets a code page, and as the fallback when
// no decoder can be made for a page.
constexpr int kDefaultCodePage = 1252;
constexpr int kMaxWordLetters = 32;
// Digits stop being added once the value reaches this, so long long cannot overflow; the clamp to
// int in ReadWord then saturates the value.
constexpr long long kParamCeiling = 10000000000LL;  // larger values saturate
// Goal sizes are in twips; a pixel is 15 of them at 96 pixels per inch.
constexpr double kTwipsPerPixel = 15.0;

// Skip swallows everything, including nested groups, because they inherit the destination.
enum class Destination { Text, FontTable, ColorTable, Numbering, Picture, Skip };

// font -1 selects no table font and halfPoints 0 sets no size; color 0 is table entry 0, which
// FormatOf never applies.
struct CharState {
  int font = -1;
  int halfPoints = 0;
  int color = 0;
  bool bold = false, italic = false, underline = false, strike = false;
  bool operator==(const CharState&) const = default;
};

struct GroupState {
  Destination destination = Destination::Text;
  CharState chars;
  int unicodeSkip = 1;
};

// Not stacked with the groups. It is applied to a block only when that block ends, so alignment
// words anywhere in the paragraph count.
struct ParagraphState {
  Qt::Alignment alignment = Qt::AlignLeft;
  bool bullet = false;
};

// A {\pict} group being read: only PNG and JPEG pictures are kept.
struct PictureState {
  bool supported = false;
  int goalWidth = 0, goalHeight = 0;  // twips
  QByteArray hex;
  qsizetype hexDigits = 0;  // all of them, also those past the limit that are not kept
  // Compared with the stack size on close, so only the group that held \pict commits the picture,
  // not a group nested inside it.
  size_t depth = 0;         // of the group that holds it

  static bool IsHexDigit(QChar c) {
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
  }
  void Add(QChar c) {
    if (!IsHexDigit(c)) return;
    // At most 2 × limit + 2 digits are kept, one byte more than the limit, so memory stays
    // bounded; hexDigits keeps counting so the limit check sees the true size.
    if (++hexDigits <= 2 * kPictureMaxEncodedBytes + 2) hex += static_cast<char>(c.unicode());
  }
  // The size it is shown at, in pixels; the picture's own where the source gives none.
  QSizeF ShownSize(QSize own) const {
    const auto side = [](int twips, int pixels) {
      // A goal of 1500 twips gives 100 px; without a goal the picture's own size is used. The
      // result is held within 1..kPictureMaxSide, so 0.5 becomes 1.
      const double shown = twips > 0 ? twips / kTwipsPerPixel : pixels;
      return std::clamp(shown, 1.0, double(kPictureMaxSide));
    };
    return {side(goalWidth, own.width()), side(goalHeight, own.height())};
  }
};

struct FontEntry {
  QString name;
  int codePage = 0;  // 0: the document's
};

// What a control word does; words not listed are ignored.
// clang-format off
enum class Word {
  Fonttbl, Colortbl, Pn, SkipGroup, Par, Line, Tab, Char, Pard, Plain, Bold, Italic, Underline,
  UnderlineNone, Strike, FontSize, Font, Color, AlignLeft, AlignCenter, AlignRight, AlignJustify,
  ListStyle, BulletLevel, UnicodeSkip, Unicode, AnsiCodePage, Mac, Pc, Pca, DefaultFont, Fcharset,
  Red, Green, Blue, Bin, Pict, ShapePict, PngBlip, JpegBlip, PicW, PicH, PicWGoal, PicHGoal,
};
// clang-format on

struct WordInfo {
  Word word;
  char16_t character = 0;  // Word::Char
};

// Built on the first call and shared after that.
const QHash<QString, WordInfo>& Words() {
  static const QHash<QString, WordInfo> words = [] {
    QHash<QString, WordInfo> w = {
        {"fonttbl", {Word::Fonttbl}},
        {"colortbl", {Word::Colortbl}},
        {"pn", {Word::Pn}},
        {"par", {Word::Par}},
        {"sect", {Word::Par}},
        {"line", {Word::Line}},
        {"tab", {Word::Tab}},
        {"pard", {Word::Pard}},
        {"plain", {Word::Plain}},
        {"b", {Word::Bold}},
        {"i", {Word::Italic}},
        {"ul", {Word::Underline}},
        {"uld", {Word::Underline}},
        {"uldb", {Word::Underline}},
        {"uldash", {Word::Underline}},
        {"ulw", {Word::Underline}},
        {"ulwave", {Word::Underline}},
        {"ulth", {Word::Underline}},
        {"ulnone", {Word::UnderlineNone}},
        {"strike", {Word::Strike}},
        {"striked", {Word::Strike}},
        {"fs", {Word::FontSize}},
        {"f", {Word::Font}},
        {"cf", {Word::Color}},
        {"ql", {Word::AlignLeft}},
        {"qc", {Word::AlignCenter}},
        {"qr", {Word::AlignRight}},
        {"qj", {Word::AlignJustify}},
        {"ls", {Word::ListStyle}},
        {"pnlvlblt", {Word::BulletLevel}},
        {"uc", {Word::UnicodeSkip}},
        {"u", {Word::Unicode}},
        {"ansicpg", {Word::AnsiCodePage}},
        {"mac", {Word::Mac}},
        {"pc", {Word::Pc}},
        {"pca", {Word::Pca}},
        {"deff", {Word::DefaultFont}},
        {"fcharset", {Word::Fcharset}},
        {"red", {Word::Red}},
        {"green", {Word::Green}},
        {"blue", {Word::Blue}},
        {"bin", {Word::Bin}},
        {"pict", {Word::Pict}},
        {"shppict", {Word::ShapePict}},
        {"pngblip", {Word::PngBlip}},
        {"jpegblip", {Word::JpegBlip}},
        {"picw", {Word::PicW}},
        {"pich", {Word::PicH}},
        {"picwgoal", {Word::PicWGoal}},
        {"pichgoal", {Word::PicHGoal}},
        {"emdash", {Word::Char, u'\u2014'}},
        {"endash", {Word::Char, u'\u2013'}},
        {"lquote", {Word::Char, u'\u2018'}},
        {"rquote", {Word::Char, u'\u2019'}},
        {"ldblquote", {Word::Char, u'\u201C'}},
        {"rdblquote", {Word::Char, u'\u201D'}},
        {"bullet", {Word::Char, u'\u2022'}},
        {"emspace", {Word::Char, u'\u2003'}},
        {"enspace", {Word::Char, u'\u2002'}},
        {"qmspace", {Word::Char, u'\u2005'}},
    };
    // Destinations whose content is not text of the document.
    for (const char* name : {"stylesheet",
                             "info",
                             "header",
                             "headerl",
                             "headerr",
                             "headerf",
                             "footer",
                             "footerl",
                             "footerr",
                             "footerf",
                             "listtable",
                             "listoverridetable",
                             "revtbl",
                             "rsidtbl",
                             "pntext",
                             "listtext",
                             "fldinst",
                             "object",
                             "objdata",
                             "themedata",
                             "colorschememapping",
                             "latentstyles",
                             "datastore",
                             "xmlnstbl",
                             "pgdsctbl",
                             "footnote",
                             "annotation",
                             "shp",
                             "shpinst",
                             "nonshppict",
                             "generator",
                             "userprops",
                             "ftnsep",
                             "ftnsepc",
                             "aftnsep",
                             "aftnsepc",
                             "atnid",
                             "atnauthor",
                             "template",
                             "filetbl"})
      w.insert(QString::fromLatin1(name), {Word::SkipGroup});
    return w;
  }();
  return words;
}

// A charset with no entry gives 0, so that font's bytes use the document's code page.
int CharsetCodePage(int charset) {
  static const std::map<int, int> pages = {{77, 10000}, {128, 932},  {129, 949},  {130, 1361},
                                           {134, 936},  {136, 950},  {161, 1253}, {162, 1254},
                                           {163, 1258}, {177, 1255}, {178, 1256}, {186, 1257},
                                           {204, 1251}, {222, 874},  {238, 1250}, {255, 437}};
  const auto found = pages.find(charset);
  return found == pages.end() ? 0 : found->second;
}

QByteArray CodePageName(int codePage) {
  static const std::map<int, const char*> names = {
      {437, "IBM437"},      {850, "IBM850"}, {932, "Shift_JIS"}, {936, "GBK"},
      {949, "windows-949"}, {950, "Big5"},   {1361, "johab"},    {10000, "macintosh"}};
  const auto found = names.find(codePage);
  // Code pages without a named entry are asked for as "windows-N", so 1251 gives "windows-1251".
  return found != names.end() ? QByteArray(found->second)
                              : "windows-" + QByteArray::number(codePage);
}

class Decoders {
 public:
  // One decoder per code page, made on first use. Being stateless, each flush is decoded alone;
  // nothing carries over to the next one.
  QString Decode(int codePage, const QByteArray& bytes) {
    auto found = decoders_.find(codePage);
    if (found == decoders_.end()) {
      QStringDecoder decoder(CodePageName(codePage), QStringConverter::Flag::Stateless);
      // A page Qt cannot decode falls back to the default page's decoder, which is cached under
      // the asked page so it is not tried again.
      if (!decoder.isValid())
        decoder = QStringDecoder(CodePageName(kDefaultCodePage), QStringConverter::Flag::Stateless);
      found = decoders_.emplace(codePage, std::move(decoder)).first;
    }
    // When even the fallback decoder is invalid, the bytes are read as Latin-1.
    return found->second.isValid() ? found->second.decode(bytes) : QString::fromLatin1(bytes);
  }

 private:
  std::map<int, QStringDecoder> decoders_;
};

class Reader {
 public:
  Reader(QStringView source, QTextDocument& document, QStringList* warnings)
      : source_(source), document_(document), cursor_(&document), warnings_(warnings) {
    // The base state under the document's own group: a stray '}' at the top pops it, and
    // CloseGroup puts it back.
    stack_.emplace_back();
  }

  void Run() {
    // One edit for the whole read: each change outside an edit block is a document change of
    // its own, which costs the length of its paragraph, so a caption of n runs cost n².
    cursor_.beginEditBlock();
    while (at_ < source_.size() && !ended_) Step();
    FlushBytes();
    // The last block gets its paragraph format here, unless a \par already gave it one.
    if (!pendingBlock_) EndBlock();
    cursor_.endEditBlock();
    // The \deffN font becomes the document's default, so runs without \f use it, but only when the
    // table named it.
    if (const auto font = fonts_.find(defaultFont_);
        font != fonts_.end() && !font->second.name.isEmpty()) {
      QFont defaultFont = document_.defaultFont();
      defaultFont.setFamilies({font->second.name});
      document_.setDefaultFont(defaultFont);
    }
  }

 private:
  GroupState& State() { return stack_.back(); }

  void Step() {
    const QChar c = source_[at_];
    if (c == u'{') {
      ++at_;
      OpenGroup();
    } else if (c == u'}') {
      ++at_;
      CloseGroup();
    } else if (c == u'\\') {
      ReadControl();
    } else {
      ++at_;
      if (c == u'\r' || c == u'\n') return;
      // Decodes any pending hex bytes first, so they land before this character.
      FlushBytes();
      if (Skipping()) return;
      Character(c);
    }
  }

  bool Skipping() {
    if (unicodeSkipLeft_ == 0) return false;
    --unicodeSkipLeft_;
    return true;
  }

  void OpenGroup() {
    FlushBytes();
    // A fallback still pending ends at any brace.
    unicodeSkipLeft_ = 0;
    // Past the depth limit, braces are only counted. Changes inside them alter the deepest kept
    // group and are not undone when they close.
    if (stack_.size() >= size_t(kRtfMaxGroupDepth))
      ++overflow_;
    else
      stack_.push_back(stack_.back());
  }

  void CloseGroup() {
    FlushBytes();
    unicodeSkipLeft_ = 0;
    // A \* with no word after it is forgotten at the group's end.
    ignorable_ = false;
    if (overflow_ > 0) {
      --overflow_;
      return;
    }
    // Names a font entry that had no closing ';'.
    if (State().destination == Destination::FontTable) CommitFont();
    if (State().destination == Destination::Picture && stack_.size() == picture_.depth)
      CommitPicture();
    stack_.pop_back();
    // For "{\rtf1 Hi}", '{' grows the stack to 2 and '}' shrinks it to 1, which ends the read.
    if (stack_.size() <= 1) ended_ = true;  // the document's group closed
    if (stack_.empty()) stack_.emplace_back();
  }

  void ReadControl() {
    ++at_;  // the backslash
    if (at_ >= source_.size()) return;
    const QChar c = source_[at_];
    // Letters start a control word; any other character is a one-character control symbol.
    if (IsLetter(c)) return ReadWord();
    ++at_;
    // Handled before any flush, so consecutive \'hh bytes gather in one buffer and a multi-byte
    // code page decodes them together.
    if (c == u'\'') return ReadHexByte();
    FlushBytes();
    if (Skipping()) return;
    switch (c.unicode()) {
      case u'\\':
      case u'{':
      case u'}': return Character(c);
      case u'~': return Character(QChar(0x00A0));
      case u'_': return Character(QChar(0x2011));
      // Marks the next word's destination as one that may be skipped when unknown.
      case u'*': ignorable_ = true; return;
      case u'\r':
      // A backslash before a line end is a paragraph break.
      case u'\n': return Control(Word::Par, 0, false, 0);
      default: return;
    }
  }

  static bool IsLetter(QChar c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
  static bool IsDigit(QChar c) { return c >= u'0' && c <= u'9'; }

  void ReadWord() {
    FlushBytes();
    const qsizetype start = at_;
    while (at_ < source_.size() && IsLetter(source_[at_])) ++at_;
    // An overlong word is no word we know.
    const QString word =
        at_ - start <= kMaxWordLetters ? source_.mid(start, at_ - start).toString() : QString();
    bool negative = false, hasParam = false;
    long long param = 0;
    // A minus counts only when a digit follows it; otherwise it stays in the source as text.
    if (at_ < source_.size() && source_[at_] == u'-' && at_ + 1 < source_.size() &&
        IsDigit(source_[at_ + 1])) {
      negative = true;
      ++at_;
    }
    for (; at_ < source_.size() && IsDigit(source_[at_]); ++at_) {
      hasParam = true;
      if (param < kParamCeiling) param = param * 10 + (source_[at_].unicode() - u'0');
    }
    // One space after a word is its delimiter and is consumed; any other character is left for the
    // next Step.
    if (at_ < source_.size() && source_[at_] == u' ') ++at_;
    const int value =
        static_cast<int>(std::clamp<long long>(negative ? -param : param, INT_MIN, INT_MAX));
    // The \* mark applies only to the word right after it.
    const bool ignorable = std::exchange(ignorable_, false);
    const auto found = Words().find(word);
    // Checked before Skipping, so the N characters of \binN are always jumped over and never read
    // as RTF, even during a fallback.
    if (found != Words().end() && found->word == Word::Bin) return SkipBinary(value);
    if (Skipping()) return;
    if (found == Words().end()) {
      // An unknown word after \* skips the rest of its group; an unknown word without \* is simply
      // ignored.
      if (ignorable) SetDestination(Destination::Skip);
      return;
    }
    // \*\pn and \*\shppict are still read, so numbering gives bullets and a {\pict} inside shppict
    // is read as a picture.
    if (ignorable && found->word != Word::Pn && found->word != Word::ShapePict)
      return SetDestination(Destination::Skip);
    Control(found->word, value, hasParam, found->character);
  }

  void ReadHexByte() {
    if (at_ + 2 > source_.size()) {
      at_ = source_.size();  // an escape cut off by the end
      return;
    }
    bool ok = false;
    // When the two characters are not hex, only the quote is consumed and they are read as source.
    const int byte = source_.mid(at_, 2).toString().toInt(&ok, 16);
    if (!ok) return;
    at_ += 2;
    if (Skipping()) return;
    const int codePage = TextCodePage();
    // Bytes gathered under one code page are decoded before a byte of another page is added.
    if (!bytes_.isEmpty() && codePage != bytesCodePage_) FlushBytes();
    bytesCodePage_ = codePage;
    bytes_ += static_cast<char>(byte);
  }

  // A negative count skips nothing, and the skip stops at the end of the source.
  void SkipBinary(int count) { at_ = std::min(source_.size(), at_ + std::max(0, count)); }

  void SetDestination(Destination destination) { State().destination = destination; }

  void Control(Word word, int value, bool hasParam, char16_t character) {
    // Words are routed by destination first, so \f defines a font inside the font table and
    // selects one in text.
    const Destination destination = State().destination;
    if (destination == Destination::Skip) return;
    if (destination == Destination::FontTable) return FontTableWord(word, value);
    if (destination == Destination::ColorTable) return ColorTableWord(word, value);
    if (destination == Destination::Numbering) {
      if (word == Word::BulletLevel) paragraph_.bullet = true;
      return;
    }
    if (destination == Destination::Picture) return PictureWord(word, value);
    FlushBytes();
    // A word without a parameter, or with a nonzero one, turns its property on: \b turns bold on
    // and \b0 turns it off.
    const bool on = !hasParam || value != 0;
    CharState& chars = State().chars;
    switch (word) {
      case Word::Fonttbl: return SetDestination(Destination::FontTable);
      case Word::Colortbl: return SetDestination(Destination::ColorTable);
      case Word::Pn: return SetDestination(Destination::Numbering);
      case Word::SkipGroup: return SetDestination(Destination::Skip);
      case Word::Pict:
        picture_ = PictureState();
        // The stack size now belongs to the group that holds \pict; CloseGroup commits the picture
        // when that size comes round again.
        picture_.depth = stack_.size();
        return SetDestination(Destination::Picture);
      case Word::Par: return EndParagraph();
      case Word::Line: return Character(QChar(QChar::LineSeparator));
      case Word::Tab: return Character(QChar(u'\t'));
      case Word::Char: return Character(QChar(character));
      case Word::Pard: paragraph_ = ParagraphState(); return;
      case Word::Plain: chars = CharState(); return;
      case Word::Bold: chars.bold = on; return;
      case Word::Italic: chars.italic = on; return;
      case Word::Underline: chars.underline = on; return;
      case Word::UnderlineNone: chars.underline = false; return;
      case Word::Strike: chars.strike = on; return;
      // \fs24 is 24 half points, or 12 pt. Values are held to 0..3200, and \fs without a number
      // gives 0, which sets no size.
      case Word::FontSize: chars.halfPoints = hasParam ? std::clamp(value, 0, 3200) : 0; return;
      case Word::Font: chars.font = value; return;
      case Word::Color: chars.color = value; return;
      case Word::AlignLeft: paragraph_.alignment = Qt::AlignLeft; return;
      case Word::AlignCenter: paragraph_.alignment = Qt::AlignHCenter; return;
      case Word::AlignRight: paragraph_.alignment = Qt::AlignRight; return;
      case Word::AlignJustify: paragraph_.alignment = Qt::AlignJustify; return;
      // \ls0, or \ls without a number, gives no bullet.
      case Word::ListStyle: paragraph_.bullet = value > 0; return;
      case Word::BulletLevel: paragraph_.bullet = true; return;
      case Word::UnicodeSkip: State().unicodeSkip = std::clamp(value, 0, 16); return;
      case Word::Unicode: return hasParam ? UnicodeCharacter(value) : void();
      case Word::AnsiCodePage: codePage_ = value > 0 ? value : kDefaultCodePage; return;
      case Word::Mac: codePage_ = 10000; return;
      case Word::Pc: codePage_ = 437; return;
      case Word::Pca: codePage_ = 850; return;
      case Word::DefaultFont: defaultFont_ = value; return;
      default: return;
    }
  }

  void UnicodeCharacter(int value) {
    Character(QChar(static_cast<char16_t>(value < 0 ? value + 65536 : value)));
    unicodeSkipLeft_ = State().unicodeSkip;
  }

  void FontTableWord(Word word, int value) {
    if (word == Word::Unicode) {
      UnicodeCharacter(value);
    } else if (word == Word::Font) {
      CommitFont();
      tableFont_ = value;
      fonts_[value] = FontEntry();
    } else if (word == Word::Fcharset && fonts_.count(tableFont_)) {
      fonts_[tableFont_].codePage = CharsetCodePage(value);
    } else if (word == Word::SkipGroup) {
      SetDestination(Destination::Skip);
    }
  }

  void PictureWord(Word word, int value) {
    switch (word) {
      case Word::PngBlip:
      case Word::JpegBlip: picture_.supported = true; return;
      case Word::PicWGoal: picture_.goalWidth = value; return;
      case Word::PicHGoal: picture_.goalHeight = value; return;
      default: return;
    }
  }

  void Warn(const QString& warning) {
    if (warnings_) warnings_->append(warning);
  }

  // The picture goes where it stood in the text; one that breaks a limit is left out.
  void CommitPicture() {
    PictureState picture = std::exchange(picture_, PictureState());
    if (!picture.supported) return;
    // Uses all counted digits, not only the kept ones, so an oversized picture is refused without
    // decoding.
    QString error = PictureLimitError({}, picture.hexDigits / 2);
    std::optional<QImage> image;
    if (error.isEmpty()) image = DecodePicture(QByteArray::fromHex(picture.hex), error);
    if (!image) return Warn(QStringLiteral("A picture was left out: %1").arg(error));
    // Opens a pending paragraph and writes the current run first, so the picture lands after the
    // text that came before it.
    BeginTextHere();
    FlushRun();
    InsertPicture(cursor_, *image, picture.ShownSize(image->size()));
  }

  // Control characters have no place in a font's name.
  static QString FontName(const QString& text) {
    QString name;
    // Characters below space, such as tabs and line ends, are dropped.
    for (QChar c : text)
      if (c.unicode() >= u' ') name += c;
    return name.trimmed();
  }

  void CommitFont() {
    FlushBytes();
    // The first name given for a font number wins. Text after its ';' is gathered but discarded at
    // the next commit.
    if (auto font = fonts_.find(tableFont_); font != fonts_.end() && font->second.name.isEmpty())
      font->second.name = FontName(fontName_);
    fontName_.clear();
  }

  void ColorTableWord(Word word, int value) {
    // \red300 is read as 255, and negative values as 0.
    const int component = std::clamp(value, 0, 255);
    if (word == Word::Red) color_.setRed(component);
    if (word == Word::Green) color_.setGreen(component);
    if (word == Word::Blue) color_.setBlue(component);
    if (word == Word::Red || word == Word::Green || word == Word::Blue) colorSet_ = true;
  }

  // A character of the current destination.
  void Character(QChar c) {
    switch (State().destination) {
      case Destination::Text: return AppendText(c);
      case Destination::FontTable:
        if (c == u';') return CommitFont();
        fontName_ += c;
        return;
      case Destination::ColorTable:
        if (c != u';') return;
        // An entry with no components, such as the first ';' of "{\colortbl;", is an invalid
        // colour, which FormatOf never applies.
        colors_.push_back(colorSet_ ? color_ : QColor());
        color_ = QColor(0, 0, 0);
        colorSet_ = false;
        return;
      case Destination::Picture: return picture_.Add(c);
      default: return;
    }
  }

  int TextCodePage() const {
    const auto font = fonts_.find(stack_.back().chars.font);
    // The font's code page wins when its charset gave one; otherwise the document's is used.
    return font != fonts_.end() && font->second.codePage ? font->second.codePage : codePage_;
  }

  void FlushBytes() {
    if (bytes_.isEmpty()) return;
    const QString text = decoders_.Decode(bytesCodePage_, bytes_);
    bytes_.clear();
    // Decoded characters go through Character, so bytes in font names are decoded as well.
    for (QChar c : text) Character(c);
  }

  // Opens the paragraph a \par before announced.
  void BeginTextHere() {
    if (!pendingBlock_) return;
    FlushRun();
    // Empty formats, so the new block does not carry the previous block's alignment or list;
    // EndBlock sets them when the block ends.
    cursor_.insertBlock(QTextBlockFormat(), QTextCharFormat());
    pendingBlock_ = false;
  }

  void AppendText(QChar c) {
    BeginTextHere();
    // A run breaks only when the formatting changes: "a\b b\b0 c" makes three inserts.
    if (!(State().chars == runChars_)) {
      FlushRun();
      runChars_ = State().chars;
    }
    run_ += c;
  }

  QTextCharFormat FormatOf(const CharState& chars) const {
    QTextCharFormat format;
    if (const auto font = fonts_.find(chars.font);
        font != fonts_.end() && !font->second.name.isEmpty())
      format.setFontFamilies({font->second.name});
    if (chars.halfPoints > 0) format.setFontPointSize(chars.halfPoints / 2.0);
    if (chars.bold) format.setFontWeight(QFont::Bold);
    if (chars.italic) format.setFontItalic(true);
    if (chars.underline) format.setFontUnderline(true);
    if (chars.strike) format.setFontStrikeOut(true);
    // Entry 0, entries past the table and invalid entries leave the foreground unset.
    if (chars.color > 0 && size_t(chars.color) < colors_.size() &&
        colors_[size_t(chars.color)].isValid())
      format.setForeground(colors_[size_t(chars.color)]);
    return format;
  }

  void FlushRun() {
    if (run_.isEmpty()) return;
    cursor_.insertText(run_, FormatOf(runChars_));
    run_.clear();
  }

  void EndParagraph() {
    // After a \par the next block is still pending, so a second \par in a row inserts it empty
    // before ending it; blank paragraphs survive, but a trailing \par adds none.
    if (pendingBlock_) {
      FlushRun();
      cursor_.insertBlock(QTextBlockFormat(), QTextCharFormat());
    }
    EndBlock();
    pendingBlock_ = true;
  }

  // Gives the block that ends here the paragraph's alignment and list.
  void EndBlock() {
    FlushRun();
    QTextBlockFormat format;
    format.setAlignment(paragraph_.alignment);
    cursor_.setBlockFormat(format);
    // A paragraph without a bullet ends the list, so later bullets start a new one. Once
    // kRtfMaxListItems bulleted paragraphs are counted, the rest get no bullet.
    if (!paragraph_.bullet || listItems_ == kRtfMaxListItems) {
      list_ = nullptr;
      return;
    }
    ++listItems_;
    // Consecutive bulleted blocks share one list.
    if (list_) list_->add(cursor_.block());
    else list_ = cursor_.createList(QTextListFormat::ListDisc);
  }

  // Only a view, so the source must outlive the Reader.
  QStringView source_;
  QTextDocument& document_;
  QTextCursor cursor_;
  QStringList* warnings_;
  qsizetype at_ = 0;
  bool ended_ = false;
  std::vector<GroupState> stack_;
  // The number of open groups beyond kRtfMaxGroupDepth.
  int overflow_ = 0;
  bool ignorable_ = false;
  int unicodeSkipLeft_ = 0;

  int codePage_ = kDefaultCodePage;
  int defaultFont_ = -1;
  std::map<int, FontEntry> fonts_;
  int tableFont_ = -1;
  QString fontName_;
  std::vector<QColor> colors_;
  QColor color_{0, 0, 0};
  bool colorSet_ = false;
  QByteArray bytes_;
  int bytesCodePage_ = kDefaultCodePage;
  Decoders decoders_;

  ParagraphState paragraph_;
  // True from a \par until text or a picture opens the next block.
  bool pendingBlock_ = false;
  QTextList* list_ = nullptr;
  int listItems_ = 0;
  QString run_;
  // The formatting of every character in run_.
  CharState runChars_;
  PictureState picture_;
};

}  // namespace

void RtfToDocument(QStringView rtf, QTextDocument& document, QStringList* warnings) {
  // Cleared first, because the Reader only inserts.
  document.clear();
  Reader(rtf, document, warnings).Run();
}

}  // namespace kino::app
