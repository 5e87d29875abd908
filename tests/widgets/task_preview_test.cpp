// A converting task's preview window fed by the task's previewer: the picture fitted with its
// shape, odd, tiny and huge frames, nothing scaled while the window is hidden or minimised, and
// the window painting from the task's pixels without a copy.
#include <QTest>

#include <clocale>

#include "app/preview_form.h"
#include "app/qt_dispatcher.h"
#include "tests/common/test_env.h"
#include "tests/common/test_pictures.h"

using namespace kino;
using namespace kino::app;
using kino::test::TRgb;

namespace {

// The two halves of every split test picture; the checks below expect red on the left and blue on
// the right.
constexpr TRgb kRed{255, 0, 0}, kBlue{0, 0, 255};

// Passes when each channel is within 12 of the wanted one, so colours that went through YUV
// conversion and scaling still match.
bool Near(QColor got, TRgb want) {
  const int tolerance = 12;
  return std::abs(got.red() - want.R) <= tolerance && std::abs(got.green() - want.G) <= tolerance &&
         std::abs(got.blue() - want.B) <= tolerance;
}

// Gives the failing pixel as "r,g,b" for the QVERIFY2 messages.
QString Describe(QColor c) { return QString("%1,%2,%3").arg(c.red()).arg(c.green()).arg(c.blue()); }

}  // namespace

class TaskPreviewTest : public QObject {
  Q_OBJECT
 private:
  // Set by the factory installed in initTestCase, so it always points at the window the newest
  // previewer made.
  TPreviewForm* form = nullptr;  // the window the last previewer made

  // Every test paints through here, handing the previewer the frame's pixels, pixel format and
  // size.
  TPreviewer::TResult Paint(TPreviewer& previewer, const AVFrame& frame) {
    return previewer.PaintFrame(PictureOf(frame), AVPixelFormat(frame.format), frame.width,
                                frame.height, 1000000);
  }
  // What the window shows on screen.
  QImage Screen() { return form->grab().toImage(); }

 private slots:
  // The factory captures this, which is how each test reaches the window its own previewer
  // creates.
  void initTestCase() {
    std::setlocale(LC_NUMERIC, "C");
    InstallQtDispatcher();
    kino::test::LoadMediaLibraries();
    SetPreviewFormFactory([this] {
      auto made = std::make_unique<TPreviewForm>();
      form = made.get();
      return made;
    });
  }
  // Clears the factory so no window made after the tests writes into form.
  void cleanupTestCase() { SetPreviewFormFactory(nullptr); }

  void theWindowShowsTheFrameAtItsSizeWithItsShape() {
    TPreviewer previewer;
    const FramePtr frame = kino::test::SplitPicture(AV_PIX_FMT_YUV420P, 1280, 720, kRed, kBlue);
    QCOMPARE(Paint(previewer, *frame), TPreviewer::prPainted);
    QVERIFY(form && form->isVisible());
    // The window keeps the frame's shape: at 1280 wide the height must be 1280 * 720 / 1280 = 720,
    // using integer division.
    QCOMPARE(form->width() * 720 / 1280, form->height());
    QCOMPARE(Paint(previewer, *frame), TPreviewer::prPainted);
    // The second picture is scaled to the window in the task, not by the window.
    QCOMPARE(form->Picture().size(), form->size());
    const QImage screen = Screen();
    const int w = screen.width(), h = screen.height();
    // Red is sampled a sixth of the way across at the middle, top and bottom rows, so the picture
    // must fill the whole height with no bars.
    for (const QPoint& at : {QPoint(w / 6, h / 2), QPoint(w / 6, 0), QPoint(w / 6, h - 1)})
      QVERIFY2(Near(screen.pixelColor(at), kRed), qPrintable(Describe(screen.pixelColor(at))));
    for (const QPoint& at : {QPoint(w * 2 / 3, h / 2), QPoint(w - 1, h - 1)})
      QVERIFY2(Near(screen.pixelColor(at), kBlue), qPrintable(Describe(screen.pixelColor(at))));
  }

  void aTallWindowShowsThePictureBetweenBars() {
    TPreviewer previewer;
    const FramePtr frame = kino::test::SplitPicture(AV_PIX_FMT_YUV420P, 1280, 720, kRed, kBlue);
    Paint(previewer, *frame);
    form->resize(200, 400);
    // The first paint after the resize may still carry the old size; the second is scaled to 200
    // by 400.
    Paint(previewer, *frame);
    Paint(previewer, *frame);
    // A 1280x720 frame fitted to 200 wide is 720 * 200 / 1280 = 112.5 high, which must come out as
    // 113.
    QCOMPARE(form->Picture().size(), QSize(200, 113));
    const QImage screen = Screen();
    QVERIFY(Near(screen.pixelColor(100, 10), {0, 0, 0}));
    QVERIFY(Near(screen.pixelColor(100, 390), {0, 0, 0}));
    QVERIFY(Near(screen.pixelColor(20, 200), kRed));
    QVERIFY(Near(screen.pixelColor(180, 200), kBlue));
    // The picture starts about 200 - 56 = 144 rows down, so row 146 checks blue just inside its
    // top edge.
    QVERIFY(Near(screen.pixelColor(180, 200 - 113 / 2 + 2), kBlue));
  }

  void oddTinyAndHugeFramesShowRight_data() {
    QTest::addColumn<int>("format");
    QTest::addColumn<QSize>("source");
    // Odd widths, a single pixel, 4K and odd-sized 4:4:4 frames each go through the same checks.
    QTest::newRow("odd width") << int(AV_PIX_FMT_YUV420P) << QSize(33, 17);
    QTest::newRow("one pixel") << int(AV_PIX_FMT_YUV420P) << QSize(1, 1);
    QTest::newRow("4K") << int(AV_PIX_FMT_YUV420P) << QSize(3840, 2160);
    QTest::newRow("odd 4:4:4") << int(AV_PIX_FMT_YUV444P) << QSize(721, 405);
  }
  void oddTinyAndHugeFramesShowRight() {
    QFETCH(int, format);
    QFETCH(QSize, source);
    TPreviewer previewer;
    const FramePtr frame = kino::test::SplitPicture(AVPixelFormat(format), source.width(),
                                                    source.height(), kRed, kBlue);
    QCOMPARE(Paint(previewer, *frame), TPreviewer::prPainted);
    QCOMPARE(Paint(previewer, *frame), TPreviewer::prPainted);
    const TPreviewSize view = form->ViewSize();
    // The expected picture size comes from FitPreview and the window's own view size rather than
    // fixed numbers.
    const TPreviewSize fitted = FitPreview({source.width(), source.height()}, view);
    QCOMPARE(form->Picture().size(), QSize(fitted.Width, fitted.Height));
    const QImage screen = Screen();
    // Fitted into the window with its shape: the picture's rectangle on screen.
    QRect shown(QPoint(), source.scaled(form->size(), Qt::KeepAspectRatio));
    shown.moveCenter(form->rect().center());
    // Five sixths across the shown rectangle lies inside the blue half.
    const QPoint right(shown.left() + shown.width() * 5 / 6, shown.center().y());
    QVERIFY2(Near(screen.pixelColor(right), kBlue), qPrintable(Describe(screen.pixelColor(right))));
    // Only the 1x1 row is skipped here; it is too narrow to have a red left side.
    if (source.width() >= 3) {
      const QPoint left(shown.left() + shown.width() / 8, shown.center().y());
      QVERIFY2(Near(screen.pixelColor(left), kRed), qPrintable(Describe(screen.pixelColor(left))));
    }
  }

  void aHiddenOrMinimisedWindowScalesNothing_data() {
    QTest::addColumn<bool>("minimise");
    QTest::newRow("minimised") << true;
    QTest::newRow("hidden") << false;
  }
  void aHiddenOrMinimisedWindowScalesNothing() {
    QFETCH(bool, minimise);
    TPreviewer previewer;
    const FramePtr frame = kino::test::SplitPicture(AV_PIX_FMT_YUV420P, 1280, 720, kRed, kBlue);
    Paint(previewer, *frame);
    minimise ? form->showMinimized() : form->hide();
    Paint(previewer, *frame);  // scaled before the window could say so
    // The count is taken after the extra paint, so only pictures made while the window is unseen
    // would change it.
    const int made = previewer.PicturesMade();
    // Each of five paints while hidden or minimised must report prUnseen and make no picture.
    for (int i = 0; i < 5; ++i) QCOMPARE(Paint(previewer, *frame), TPreviewer::prUnseen);
    QCOMPARE(previewer.PicturesMade(), made);
    QVERIFY(form->ViewSize().Empty());
    form->showNormal();
    // Once the window shows again, these two paints between them must make exactly one new
    // picture.
    Paint(previewer, *frame);
    QCOMPARE(Paint(previewer, *frame), TPreviewer::prPainted);
    QCOMPARE(previewer.PicturesMade(), made + 1);
  }

  void theWindowPaintsFromTheTasksPixels() {
    auto picture = std::make_shared<TPreviewPicture>();
    // Each row holds 3 pixels of 4 bytes, which is 12 bytes, plus 4 bytes of padding to reach the
    // 16-byte stride.
    picture->Width = 3, picture->Height = 2, picture->Stride = 16;
    // Bytes go blue, green, red, alpha, so 0,0,255,255 reads as red and 7,8,9 reads as
    // QColor(9,8,7).
    picture->Pixels = {0, 0, 255, 255, 0, 255, 0, 255, 255, 0, 0, 255, 0, 0, 0, 0,
                       1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 255, 0, 0, 0, 0};
    {
      const QImage image = PreviewImage(picture);
      // The image's bits are the picture's own buffer, so nothing is copied.
      QCOMPARE(image.constBits(), picture->Pixels.data());
      QCOMPARE(image.bytesPerLine(), 16);
      QCOMPARE(picture.use_count(), 2);  // the image holds the picture
      QCOMPARE(image.pixelColor(0, 0), QColor(255, 0, 0));
      QCOMPARE(image.pixelColor(2, 0), QColor(0, 0, 255));
      QCOMPARE(image.pixelColor(2, 1), QColor(9, 8, 7));
    }
    // Once the image is gone, its hold on the picture is released.
    QCOMPARE(picture.use_count(), 1);
    // Having no picture gives a null image.
    QVERIFY(PreviewImage(nullptr).isNull());
  }
};

QTEST_MAIN(TaskPreviewTest)
#include "task_preview_test.moc"
