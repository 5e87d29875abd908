// The output options dialog as it opens on a laptop's screen: the screen is the offscreen
// platform's, of the size in KINORAMA_TEST_SCREEN (its free area: a 1366x768 screen less a
// panel), at the scale QT_SCALE_FACTOR gives.
#include <QApplication>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>

#include <clocale>

#include "app/option_form.h"
#include "app/qt_dispatcher.h"
#include "media/encoder/custom_encoder.h"
#include "tests/common/test_env.h"

using namespace kino;
using namespace kino::app;

namespace {

// Sets up an offscreen screen of a given size and checks that the output options dialog fits on it
// and that its tab order is right. main builds a screen config from KINORAMA_TEST_SCREEN before
// the application exists, then runs the tests. The first test loads a media file into the decoder
// that initTestCase prepares and opens the dialog. It requires the dialog's frame to fit the
// screen's free area, the preset controls to lie inside the scroll area's viewport, and OK and
// Cancel to lie inside the dialog. The second test walks the focus chain from chkCutClip.
QString Described(const QString& name, const QRect& r) {
  return QString("%1 at %2,%3 %4x%5").arg(name).arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// Where a control lies in the dialog's coordinates.
QRect InDialog(const QWidget& dialog, const QWidget& control) {
  // mapTo adds up the offsets of every parent up to the dialog, so controls nested in the scroll
  // area share coordinates with the viewport they are checked against.
  return QRect(control.mapTo(&dialog, QPoint(0, 0)), control.size());
}

}  // namespace

class OptionFormScreenTest : public QObject {
  Q_OBJECT
  std::unique_ptr<TRIVazazir> encoder;

 private slots:
  void initTestCase() {
    // Keeps C number formatting and parsing on a dot decimal point, whatever the host locale is.
    std::setlocale(LC_NUMERIC, "C");
    InstallQtDispatcher();
    encoder = std::make_unique<TRIVazazir>();
    QVERIFY(encoder->LoadAVLib(""));
  }
  void cleanupTestCase() { encoder.reset(); }

  void thePresetsAndOkShowWithoutScrolling() {
    TFFDecoder* decoder = encoder->Decoder();
    QVERIFY(decoder->LoadFile(test::MediaFile("h264_aac.mp4")));
    TfrmOption form;
    form.SetDecoder(decoder);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    const QRect screen = form.screen()->availableGeometry();
    QVERIFY2(screen.contains(form.frameGeometry()),
             qPrintable(Described("dialog", form.frameGeometry())));
    auto* area = form.findChild<QScrollArea*>("scrContent");
    QVERIFY(area);
    // The viewport is the part of the scroll area actually shown, so a control inside it can be
    // seen without scrolling.
    const QRect visible = InDialog(form, *area->viewport());
    for (const char* name : {"lstPresets", "btnApplyPreset", "btnSavePreset", "btnRenamePreset",
                             "btnDeletePreset"}) {
      auto* control = form.findChild<QWidget*>(name);
      QVERIFY2(control && control->isVisible(), name);
      QVERIFY2(visible.contains(InDialog(form, *control)),
               qPrintable(Described(name, InDialog(form, *control)) + " outside " +
                          Described("the viewport", visible)));
    }
    for (const char* name : {"btnOk", "btnCancel"}) {
      auto* button = form.findChild<QPushButton*>(name);
      QVERIFY2(button && button->isVisible(), name);
      // These buttons sit outside the scroll area, so they only need to fall within the dialog's
      // own rectangle.
      QVERIFY2(form.rect().contains(InDialog(form, *button)), name);
    }
    decoder->CloseFile();
  }

  // The keyboard goes down the left column, through the presets as they read (the list, then
  // the buttons row by row), and on to the tabs.
  void theTabOrderTakesThePresetsInTheirPlace() {
    TfrmOption form;
    QWidget* at = form.findChild<QWidget*>("chkCutClip");
    QVERIFY(at);
    for (const char* name : {"lstPresets", "btnApplyPreset", "btnSavePreset", "btnRenamePreset",
                             "btnDeletePreset", "tabOptions"}) {
      // The do-while always moves at least once and skips widgets without Tab focus, such as
      // labels, so only the stops the keyboard makes are compared.
      do at = at->nextInFocusChain();
      while (!(at->focusPolicy() & Qt::TabFocus));
      QCOMPARE(at->objectName(), QString(name));
    }
  }
};

int main(int argc, char** argv) {
  const QByteArray size = qEnvironmentVariableIsSet("KINORAMA_TEST_SCREEN")
                              ? qgetenv("KINORAMA_TEST_SCREEN")
                              : QByteArray("1366x740");
  const QList<QByteArray> sides = size.split('x');
  QTemporaryDir folder;
  const QString config = folder.filePath("screen.json");
  QFile file(config);
  // Exits before QApplication exists if the size does not split into exactly two parts on 'x' (for
  // example, "1366x740" gives "1366" and "740") or if the file cannot be written.
  if (sides.size() != 2 || !file.open(QIODevice::WriteOnly)) return 2;
  file.write("{\"screens\": [{\"name\": \"laptop\", \"x\": 0, \"y\": 0, \"width\": " + sides[0] +
             ", \"height\": " + sides[1] + ", \"logicalDpi\": 96, \"logicalBaseDpi\": 96, "
             "\"dpr\": 1}]}");
  file.close();
  // The platform is read when QApplication is constructed, so this must come first. folder stays
  // alive until main returns, so the config file is still there.
  qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + config.toLocal8Bit());
  QApplication app(argc, argv);
  OptionFormScreenTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "option_form_screen_test.moc"
