// The caption editor driven as a user drives it: imports, the record navigator, the rich-text
// cell editor and its pictures, data files, the kept window bounds and the main window's button.
#include <QAction>
#include <QClipboard>
#include <QImage>
#include <QRandomGenerator>
#include <QDir>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QToolBar>
#include <QWidgetAction>

#include <clocale>

#include "app/caption_editor/caption_form.h"
#include "app/caption_editor/caption_grid_model.h"
#include "app/caption_editor/caption_grid_view.h"
#include "app/caption_editor/caption_properties_form.h"
#include "app/form_bounds.h"
#include "app/main_form.h"
#include "captions/rtf_codec.h"
#include "captions/rtf_picture.h"
#include "app/qt_dispatcher.h"
#include "tests/widgets/widget_test_support.h"

using namespace kino;
using namespace kino::app;
using kino::test::WhenModalShows;

namespace {

// Looks the action up by object name among the form's children and triggers it, running the same
// slot its menu or tool bar button would.
void Trigger(TForm1& form, const char* action) {
  auto* found = form.findChild<QAction*>(action);
  Q_ASSERT(found);
  found->trigger();
}

// Reads the display role, so times and frames come back as the grid shows them: a time as
// 00:00:01.000, an empty field as an empty string.
QString Cell(TForm1& form, int row, int column) {
  return form.Model()->index(row, column).data(Qt::DisplayRole).toString();
}

// A failing QVERIFY here returns from this helper only; the calling test goes on.
void Write(const QString& fileName, const QByteArray& bytes) {
  QFile file(fileName);
  QVERIFY(file.open(QIODevice::WriteOnly));
  file.write(bytes);
}

// Answers the next message box and keeps its text.
QString* CatchMessage() {
  // Allocated on the heap because the handler fills it after this returns, when the box appears;
  // each caller deletes it once it has checked the text.
  auto* text = new QString;
  WhenModalShows([text](QWidget* modal) {
    // Only a message box's text is kept; any other modal is closed too, leaving the string empty.
    if (auto* box = qobject_cast<QMessageBox*>(modal)) *text = box->text();
    modal->close();
  });
  return text;
}

void SetCell(TForm1& form, int row, int column, const QVariant& value) {
  // Goes through setData with the edit role, the path a cell editor commits by; a refused value
  // fails the test.
  QVERIFY(form.Model()->setData(form.Model()->index(row, column), value, Qt::EditRole));
}

// Shows the window and opens the first row's Line cell editor.
QTextEdit* OpenLineEditor(TForm1& form) {
  form.show();
  // Editing waits until the window is exposed; a null result tells the caller it never was.
  if (!QTest::qWaitForWindowExposed(&form)) return nullptr;
  const QModelIndex line = form.Model()->index(0, colLine);
  // Made current first, as a click would, before its editor is opened.
  form.Grid()->setCurrentIndex(line);
  form.Grid()->edit(line);
  return form.GetRichEdit();
}

// The pictures a caption's RTF source holds, in order.
std::vector<QImage> PicturesIn(const QString& rtf) {
  QTextDocument document;
  RtfToDocument(rtf, document);
  std::vector<QImage> pictures;
  // Each block's fragments are walked and image fragments are kept; one PictureOf cannot give back
  // becomes a null QImage, so the count still matches the pictures in the RTF.
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
    for (auto it = block.begin(); !it.atEnd(); ++it)
      if (it.fragment().charFormat().isImageFormat())
        pictures.push_back(
            PictureOf(document, it.fragment().charFormat().toImageFormat()).value_or(QImage()));
  return pictures;
}

QImage Filled(int width, int height, QRgb colour) {
  // RGB32, so it compares equal with pictures read back and converted to RGB32.
  QImage picture(width, height, QImage::Format_RGB32);
  picture.fill(colour);
  return picture;
}

}  // namespace

// One temporary folder serves every test slot and is removed with this object; File gives a path
// inside it.
class CaptionFormTest : public QObject {
  Q_OBJECT
  QTemporaryDir folder;

  QString File(const QString& name) const { return folder.filePath(name); }

 private slots:
  void initTestCase() {
    // A C numeric locale keeps decimal points as dots whatever the machine's locale.
    std::setlocale(LC_NUMERIC, "C");
    // Test mode points standard paths at test folders, so the form INI read and written below is
    // not the user's.
    QStandardPaths::setTestModeEnabled(true);
    // Removed so bounds kept by an earlier run do not move the forms created here.
    QFile::remove(FormIniPath());
    InstallQtDispatcher();
    QVERIFY(folder.isValid());
  }

  void startsWithOneRowOfDefaults() {
    TForm1 form;
    QCOMPARE(form.windowTitle(), QString("Text Caption Dialog"));
    QCOMPARE(form.CaptionTable().RowCount(), 1);
    const TCaptionRow& row = form.CaptionTable().Row(0);
    QCOMPARE(row.LineVAlign, QString("Bottom"));
    QCOMPARE(row.OntopImage, QString("InSide"));
    QCOMPARE(row.LineColor, std::optional<std::int32_t>(16777215));
    // The record id and OntopImage columns are in the model but hidden in the grid.
    QVERIFY(form.Grid()->isColumnHidden(colRecId));
    QVERIFY(form.Grid()->isColumnHidden(colOntopImage));
    QCOMPARE(form.Grid()->columnWidth(colFromFrame), 120);
  }

  void theToolBarsShowIcons() {
    TForm1 form;
    for (QToolBar* bar : form.findChildren<QToolBar*>())
      for (QAction* action : bar->actions()) {
        // Separators and widget actions are skipped; every other tool bar action needs an icon,
        // and none may show FontSize in its text.
        if (action->isSeparator() || qobject_cast<QWidgetAction*>(action)) continue;
        QVERIFY2(!action->icon().isNull(), qPrintable(action->objectName()));
        QVERIFY2(!action->text().contains("FontSize"), qPrintable(action->text()));
      }
  }

  void gridShowsImportedSubRip() {
    TForm1 form;
    // CRLF line ends, a cue of two lines and a last cue without a final newline; the two lines
    // come back joined by <br>.
    Write(File("two.srt"),
          "1\r\n00:00:01,000 --> 00:00:02,500\r\nFirst line\r\nsecond line\r\n\r\n"
          "2\r\n00:00:03,000 --> 00:00:04,000\r\nLast");
    // Starts at -1 so a missing CaptionsChanged signal differs from a table of zero rows.
    int notified = -1;
    connect(&form, &TForm1::CaptionsChanged, this,
            [&](const TCaptionTable& table, const TCaptionProperties&) {
              notified = table.RowCount();
            });
    QVERIFY(form.OpenDataFile(File("two.srt")));
    QCOMPARE(form.Model()->rowCount(), 2);
    QCOMPARE(notified, 2);
    QCOMPARE(Cell(form, 0, colLine), QString("First line<br>second line"));
    QCOMPARE(Cell(form, 0, colFromPTS), QString("00:00:01.000"));
    QCOMPARE(Cell(form, 0, colToPTS), QString("00:00:02.500"));
    QCOMPARE(Cell(form, 1, colLine), QString("Last"));
    QCOMPARE(Cell(form, 1, colLineVAlign), QString("Bottom"));
    // SubRip gives times, not frames, so the frame cell stays empty; Label1 ends on the last cue's
    // number.
    QCOMPARE(Cell(form, 1, colFromFrame), QString());
    QCOMPARE(form.findChild<QLabel*>("Label1")->text(), QString("Loading Subtitle No: 2"));
  }

  void badSubtitleFileShowsItsMessageAndKeepsTheRows_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("named");
    // Each row names a bad file and the text its message must quote: a cue number that is not a
    // number, an hour of 24 or 25, a non-numeric frame in braces.
    QTest::newRow("srt number") << "bad.srt" << QByteArray("x1\n00:00:01,000 --> 00:00:02,000\nA\n")
                                << "x1";
    // The message quotes the time with a dot before the milliseconds, not the file's comma.
    QTest::newRow("srt hour") << "hour.srt" << QByteArray("1\n24:00:01,000 --> 25:00:02,000\nA\n")
                              << "24:00:01.000";
    QTest::newRow("sub brace") << "bad.sub" << QByteArray("{10}{2x}Text\n") << "2x";
  }
  void badSubtitleFileShowsItsMessageAndKeepsTheRows() {
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(QString, named);
    TForm1 form;
    SetCell(form, 0, colLine, QString("Typed, never saved"));
    // Posted first, so the check below is on the stored table rather than an open edit.
    form.Model()->Post();
    Write(File(name), content);
    QString* message = CatchMessage();
    QVERIFY(!form.OpenDataFile(File(name)));
    QVERIFY2(message->contains(named), qPrintable(*message));
    delete message;
    // The failed import replaces nothing: still one row, with the typed text.
    QCOMPARE(form.Model()->rowCount(), 1);
    QCOMPARE(Cell(form, 0, colLine), QString("Typed, never saved"));
  }

  void overlongCaptionIsCutWithAWarningNamingItsRow() {
    TForm1 form;
    // The line is 10 characters over kLineMaxChars; the import succeeds, the warning names row 1
    // and the stored line is cut to exactly kLineMaxChars.
    Write(File("huge.srt"), "1\n00:00:01,000 --> 00:00:02,000\n" +
                                QByteArray(kLineMaxChars + 10, 'x') + "\n");
    QString* message = CatchMessage();
    QVERIFY(form.OpenDataFile(File("huge.srt")));
    QVERIFY2(message->contains("row 1") && message->contains("cut"), qPrintable(*message));
    delete message;
    QCOMPARE(form.CaptionTable().Row(0).Line.size(), kLineMaxChars);
  }

  void navigatorFollowsTheNewRowRules() {
    TForm1 form;
    TCaptionGridModel& model = *form.Model();
    SetCell(form, 0, colLineVAlign, "Top");
    SetCell(form, 0, colOntopImage, "OutSide");
    SetCell(form, 0, colFromFrame, 10);
    // Posting first gives Cancel below a saved row to return to.
    Trigger(form, "nbPost");
    QVERIFY(!model.Editing());

    // A new row takes the placement of the row that was current, and goes away on Cancel.
    Trigger(form, "nbInsert");
    // Insert puts the new row at index 0 and keeps it current, copying LineVAlign and OntopImage
    // from the row that was current and starting white.
    QCOMPARE(model.rowCount(), 2);
    QCOMPARE(form.Grid()->currentIndex().row(), 0);
    QCOMPARE(form.CaptionTable().Row(0).LineVAlign, QString("Top"));
    QCOMPARE(form.CaptionTable().Row(0).OntopImage, QString("OutSide"));
    QCOMPARE(form.CaptionTable().Row(0).LineColor, std::optional<std::int32_t>(kWhite));
    // Cancel on an inserted row removes it, so the posted row is back at 0 with its FromFrame of
    // 10.
    Trigger(form, "nbCancel");
    QCOMPARE(model.rowCount(), 1);
    QCOMPARE(form.CaptionTable().Row(0).FromFrame, std::optional<std::int64_t>(10));

    // Posted, it stays; Delete removes the current row.
    Trigger(form, "nbInsert");
    SetCell(form, 0, colLine, "new");
    Trigger(form, "nbPost");
    QCOMPARE(model.rowCount(), 2);
    QCOMPARE(Cell(form, 0, colLine), QString("new"));
    // The new row is current at 0, so Delete takes it and leaves the first row.
    Trigger(form, "nbDelete");
    QCOMPARE(model.rowCount(), 1);
    QCOMPARE(Cell(form, 0, colFromFrame), QString("10"));

    // Cancel puts an edited row back as it was.
    form.Grid()->setCurrentIndex(model.index(0, colLine));
    // Edited but not posted, so Cancel restores 10.
    SetCell(form, 0, colFromFrame, 99);
    Trigger(form, "nbCancel");
    QCOMPARE(Cell(form, 0, colFromFrame), QString("10"));

    // Into an empty table: the plain defaults.
    Trigger(form, "nbDelete");
    QCOMPARE(model.rowCount(), 0);
    // With zero rows there is no current row to copy from, so the inserted row gets Bottom, InSide
    // and white.
    Trigger(form, "nbInsert");
    Trigger(form, "nbPost");
    QCOMPARE(model.rowCount(), 1);
    QCOMPARE(form.CaptionTable().Row(0).LineVAlign, QString("Bottom"));
    QCOMPARE(form.CaptionTable().Row(0).OntopImage, QString("InSide"));
    QCOMPARE(form.CaptionTable().Row(0).LineColor, std::optional<std::int32_t>(kWhite));
  }

  // From a file (the tool bar's action minus its dialog) and from the clipboard, into the
  // caption's RTF at the cursor.
  void picturesAreInsertedAndPasted() {
    TForm1 form;
    // InsertPictureFile does the action's work without its file dialog, so the test can hand it a
    // path.
    QVERIFY(form.findChild<QAction*>("RichEditInsertPicture"));
    QCOMPARE(form.findChild<QAction*>("RichEditInsertPicture")->text(), QString("Insert Picture…"));
    QTextEdit* edit = OpenLineEditor(form);
    QVERIFY(edit);
    // Text first, then the 6x4 red file picture, then the 3x3 blue clipboard picture, each at the
    // cursor.
    edit->insertPlainText("See ");
    const QString file = File("red.png");
    QVERIFY(Filled(6, 4, qRgb(255, 0, 0)).save(file));
    QVERIFY(form.InsertPictureFile(file));
    QApplication::clipboard()->setImage(Filled(3, 3, qRgb(0, 0, 255)));
    Trigger(form, "EditPaste1");
    Trigger(form, "nbPost");
    const QString rtf = form.CaptionTable().Row(0).Line;
    // The file picture is written as a PNG picture group carrying its 6 by 4 size.
    QVERIFY2(rtf.contains("{\\pict\\pngblip\\picw6\\pich4"), qPrintable(rtf.left(400)));
    const std::vector<QImage> pictures = PicturesIn(rtf);
    // Two pictures in insertion order, each equal pixel for pixel after conversion to RGB32.
    QCOMPARE(pictures.size(), size_t(2));
    QCOMPARE(pictures[0].convertToFormat(QImage::Format_RGB32), Filled(6, 4, qRgb(255, 0, 0)));
    QCOMPARE(pictures[1].convertToFormat(QImage::Format_RGB32), Filled(3, 3, qRgb(0, 0, 255)));
    form.hide();
  }

  // Too large for the limits, or for the caption's length: refused with the reason, the caption
  // left as it was.
  void oversizedPicturesAreRefused() {
    // Random pixels hardly compress, so this 300x300 picture, within the side limit, is refused
    // for the caption's length instead.
    QImage noise(300, 300, QImage::Format_RGB32);
    for (int y = 0; y < noise.height(); ++y)
      for (int x = 0; x < noise.width(); ++x)
        noise.setPixel(x, y, QRandomGenerator::global()->generate());
    // The wide case is one pixel over kPictureMaxSide in width; its message gives both sizes.
    const struct {
      const char* name;
      QImage picture;
      QString reason;
    } cases[] = {
        {"wide", Filled(kPictureMaxSide + 1, 1, qRgb(0, 0, 0)),
         "The picture is 4097×1 pixels; a caption holds at most 4096×4096."},
        {"long", noise, "The picture needs "},
    };
    // A fresh form per case, so one refusal leaves nothing for the next.
    for (const auto& c : cases) {
      TForm1 form;
      QTextEdit* edit = OpenLineEditor(form);
      QVERIFY(edit);
      edit->insertPlainText("Kept");
      const QString file = File(QString("%1.png").arg(c.name));
      QVERIFY(c.picture.save(file));
      QString* message = CatchMessage();
      QVERIFY(!form.InsertPictureFile(file));
      // Only the opening words are compared; the length case gives just its first words.
      QVERIFY2(message->startsWith(c.reason), qPrintable(*message));
      delete message;
      Trigger(form, "nbPost");
      // After posting, the line keeps the typed text and holds no picture group.
      QVERIFY(!form.CaptionTable().Row(0).Line.contains("\\pict"));
      QVERIFY(form.CaptionTable().Row(0).Line.contains("Kept"));
      form.hide();
    }
  }

  void richTextEditorRoundTripsBoldThroughRtf() {
    TForm1 form;
    QTextEdit* edit = OpenLineEditor(form);
    QVERIFY(edit);
    edit->insertPlainText("Bold words");
    // Selecting all before Bold makes the format cover every character; position 3 below falls
    // inside Bold.
    edit->selectAll();
    Trigger(form, "RichEditBold1");
    Trigger(form, "nbPost");
    const QString rtf = form.CaptionTable().Row(0).Line;
    QVERIFY2(rtf.startsWith("{\\rtf"), qPrintable(rtf));
    QTextDocument document;
    RtfToDocument(rtf, document);
    QCOMPARE(document.toPlainText(), QString("Bold words"));
    QTextCursor cursor(&document);
    cursor.setPosition(3);
    QCOMPARE(cursor.charFormat().fontWeight(), int(QFont::Bold));

    // Opened again, the editor shows the bold text and the tool bar says so.
    form.Grid()->edit(form.Model()->index(0, colLine));
    // The editor reopened on the stored RTF, which must show the same plain text.
    edit = form.GetRichEdit();
    QVERIFY(edit);
    QCOMPARE(edit->toPlainText(), QString("Bold words"));
    QTextCursor inside = edit->textCursor();
    inside.setPosition(3);
    // With the cursor inside bold text, the Bold action's checked state follows it.
    edit->setTextCursor(inside);
    QVERIFY(form.findChild<QAction*>("RichEditBold1")->isChecked());
    form.hide();
  }

  // Passing through a time cell writes nothing into it; emptying its text empties the field.
  void timeCellsStayEmptyAndCanBeCleared() {
    TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    TCaptionGridView* grid = form.Grid();
    // Opens a cell's editor, applies the typing, leaves with Tab and closes the edit with
    // FinishEditing(true).
    const auto passThrough = [&](int column, auto&& typing) {
      const QModelIndex cell = form.Model()->index(0, column);
      grid->setCurrentIndex(cell);
      grid->edit(cell);
      QWidget* editor = grid->indexWidget(cell);
      QVERIFY(editor);
      editor->setFocus();
      typing(editor);
      QTest::keyClick(editor, Qt::Key_Tab);
      grid->FinishEditing(true);
    };
    const auto nothing = [](QWidget*) {};
    // Merely entering and leaving an empty time cell must store no time.
    passThrough(colFromPTS, nothing);
    passThrough(colToPTS, nothing);
    Trigger(form, "nbPost");
    QCOMPARE(form.CaptionTable().Row(0).FromPTS, std::optional<QTime>());
    QCOMPARE(form.CaptionTable().Row(0).ToPTS, std::optional<QTime>());

    // A stored 1.5 s survives a pass through; select all and Backspace then empty it, and the
    // display goes blank.
    SetCell(form, 0, colFromPTS, QTime(0, 0, 1, 500));
    Trigger(form, "nbPost");
    passThrough(colFromPTS, nothing);
    QCOMPARE(form.CaptionTable().Row(0).FromPTS, std::optional<QTime>(QTime(0, 0, 1, 500)));
    passThrough(colFromPTS, [](QWidget* editor) {
      QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
      QTest::keyClick(editor, Qt::Key_Backspace);
    });
    Trigger(form, "nbPost");
    QCOMPARE(form.CaptionTable().Row(0).FromPTS, std::optional<QTime>());
    QCOMPARE(Cell(form, 0, colFromPTS), QString());
    form.hide();
  }

  void closingKeepsTheOpenCellsTyping() {
    TForm1 form;
    QTextEdit* edit = OpenLineEditor(form);
    QVERIFY(edit);
    edit->insertPlainText("typed");
    // OK while the Line editor is open still commits the typed text and posts the row.
    kino::test::Press(&form, "btnOK");
    QVERIFY(!form.Model()->Editing());
    QTextDocument document;
    RtfToDocument(form.CaptionTable().Row(0).Line, document);
    QCOMPARE(document.toPlainText(), QString("typed"));
  }

  void defaultPropertiesSizeButtonsAndForcing() {
    TfrmCaptionProperties dialog;
    QCOMPARE(dialog.windowTitle(), QString("Default Caption Properties"));
    TCaptionProperties properties = dialog.Properties();
    QVERIFY(!properties.Force);
    QCOMPARE(properties.Alignment, Qt::Alignment(Qt::AlignLeft));
    QCOMPARE(properties.FontColor, QColor(Qt::blue));
    QVERIFY(!properties.FontSize);
    // With no size set, button 17 gives 9; after clearing the field, button 18 gives 7.
    kino::test::Press(&dialog, "AdvToolBarButton17");
    QCOMPARE(dialog.Properties().FontSize, std::optional<int>(9));
    dialog.findChild<QLineEdit*>("edtFontSize")->clear();
    kino::test::Press(&dialog, "AdvToolBarButton18");
    QCOMPARE(dialog.Properties().FontSize, std::optional<int>(7));
    // Bold and Center are toggled by their buttons; Center replaces left alignment.
    kino::test::Press(&dialog, "btnBold");
    kino::test::Press(&dialog, "btnCenter");
    properties = dialog.Properties();
    QVERIFY(properties.Bold);
    QCOMPARE(properties.Alignment, Qt::Alignment(Qt::AlignHCenter));
  }

  void defaultPropertiesShowAndChangeTheSubtitleLook() {
    TfrmCaptionProperties dialog;
    // The subtitle look starts equal to a default TSubtitleLook: enabled, white text, 5 percent
    // size.
    QCOMPARE(dialog.Properties().Subtitles, TSubtitleLook{});
    QVERIFY(dialog.Properties().Subtitles.Enabled);
    QCOMPARE(dialog.Properties().Subtitles.TextColor, QColor(Qt::white));
    QCOMPARE(dialog.Properties().Subtitles.SizePercent, 5.0);
    auto* size = dialog.findChild<QDoubleSpinBox*>("spnSubtitleSize");
    QVERIFY(size);
    // The spin box and the group's check box change Properties at once, with no button pressed.
    size->setValue(8);
    dialog.findChild<QGroupBox*>("grpSubtitles")->setChecked(false);
    QCOMPARE(dialog.Properties().Subtitles.SizePercent, 8.0);
    QVERIFY(!dialog.Properties().Subtitles.Enabled);
  }

  void defaultPropertiesStayWhicheverButtonCloses() {
    TForm1 form;
    std::optional<TCaptionProperties> notified;
    connect(&form, &TForm1::CaptionsChanged, this,
            [&](const TCaptionTable&, const TCaptionProperties& defaults) { notified = defaults; });
    // The properties dialog is answered by choosing RadioButton2 and then pressing Cancel.
    WhenModalShows([](QWidget* modal) {
      modal->findChild<QRadioButton*>("RadioButton2")->click();
      kino::test::Press(modal, "btnCancel");
    });
    Trigger(form, "RichEditDefaultProperties");
    // Cancel still keeps the choice: Force is set both in the signal's defaults and on the form.
    QVERIFY(notified && notified->Force);
    QVERIFY(form.DefaultProperties().Force);
  }

  void dataFileKeepsRows() {
    TForm1 form;
    SetCell(form, 0, colLine, "{\\rtf1 {\\b caption}\\par}");
    SetCell(form, 0, colFromPTS, QTime(0, 0, 1, 500));
    SetCell(form, 0, colToPTS, QTime(0, 0, 2));
    SetCell(form, 0, colLineVAlign, "Top");
    // Insert adds the second row at index 0, so the first row's times are read later from row 1.
    Trigger(form, "nbInsert");
    SetCell(form, 0, colFromFrame, 5);
    SetCell(form, 0, colToFrame, 50);
    Trigger(form, "nbPost");
    const std::vector<TCaptionRow> saved = form.CaptionTable().Rows();
    // Saved and opened in another form, the whole row list must compare equal.
    QVERIFY(form.SaveDataFile(File("rows.PICTEXT")));

    TForm1 other;
    QVERIFY(other.OpenDataFile(File("rows.PICTEXT")));
    QVERIFY(other.CaptionTable().Rows() == saved);
    QCOMPARE(Cell(other, 1, colFromPTS), QString("00:00:01.500"));

    // A damaged file is refused and the rows stay.
    Write(File("broken.pictext"), "KINOCAPT");
    // A file holding only KINOCAPT is refused with a non-empty message, and the loaded rows stay.
    QString* message = CatchMessage();
    QVERIFY(!other.OpenDataFile(File("broken.pictext")));
    QVERIFY(!message->isEmpty());
    delete message;
    QVERIFY(other.CaptionTable().Rows() == saved);
  }

  void boundsKeptInFormIni() {
    const QRect bounds(40, 30, 600, 400);
    {
      TForm1 form;
      // Set before showing and again once exposed, so the bounds kept on accept are the ones asked
      // for.
      form.setGeometry(bounds);
      form.show();
      QVERIFY(QTest::qWaitForWindowExposed(&form));
      form.setGeometry(bounds);
      form.accept();
    }
    QVERIFY(FormIniPath().startsWith(
        QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation)));
    QSettings ini(FormIniPath(), QSettings::IniFormat);
    // Kept as edges: Right = 40 + 600 = 640 and Bottom = 30 + 400 = 430.
    QCOMPARE(ini.value("Form1/Left").toInt(), bounds.left());
    QCOMPARE(ini.value("Form1/Right").toInt(), bounds.left() + bounds.width());
    QCOMPARE(ini.value("Form1/Bottom").toInt(), bounds.top() + bounds.height());
    QCOMPARE(ini.value("Form1/Maximized").toBool(), false);
    TForm1 restored;
    // A new form reads the same bounds back.
    QCOMPARE(restored.geometry(), bounds);

    // Bounds off the desktop come back onto it.
    ini.setValue("Form1/Left", 50000);
    ini.setValue("Form1/Right", 50600);
    ini.sync();
    // Left 50000 and Right 50600 keep a width of 600 but lie off the desktop; the form comes back
    // onto the screen at its kept size.
    TForm1 moved;
    QVERIFY(moved.screen()->availableVirtualGeometry().contains(moved.geometry()));
    QCOMPARE(moved.geometry().size(), bounds.size());
    // Removed so later runs start without kept bounds.
    QFile::remove(FormIniPath());
  }

  void videoHookCaptionShowsTheEditor() {
    TfrmMain main;
    QString title;
    WhenModalShows([&title](QWidget* modal) {
      title = modal->windowTitle();
      kino::test::Press(modal, "btnOK");
    });
    // Button1 opens the caption editor modally; the handler closes it with OK.
    kino::test::Press(&main, "Button1");
    QCOMPARE(title, QString("Text Caption Dialog"));
    // The main window keeps the editor after it closes, so its result can still be read.
    QVERIFY(main.CaptionEditor());
    QCOMPARE(main.CaptionEditor()->result(), int(QDialog::Accepted));

    // What the editor holds is what the video hooks draw.
    Write(File("drawn.srt"), "1\n00:00:01,000 --> 00:00:02,000\nDrawn\n");
    // Loading into the kept editor, with no other call, is enough for the main window's caption
    // drawing to hold the new row.
    QVERIFY(main.CaptionEditor()->OpenDataFile(File("drawn.srt")));
    const auto drawn = main.CaptionDrawing().Captions();
    QVERIFY(drawn);
    QCOMPARE(drawn->Rows.size(), size_t(1));
    QCOMPARE(drawn->Rows[0].Line, QString("Drawn"));
  }
};

// QTEST_MAIN creates the application and runs the private slots in order; the moc include is
// needed because the Q_OBJECT class lives in this source file.
QTEST_MAIN(CaptionFormTest)
#include "caption_form_test.moc"
