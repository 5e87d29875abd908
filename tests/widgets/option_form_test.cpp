// The output options dialog: its controls, the source preview and the clip range, on real clips.
#include <QAccessible>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QScreen>
#include <QTest>

#include <clocale>

#include "model/clip.h"
#include "model/output_options_builder.h"
#include "app/option_form.h"
#include "app/preview_box.h"
#include "app/qt_dispatcher.h"
#include "media/encoder/custom_encoder.h"
#include "tests/widgets/widget_test_support.h"
#include "tests/common/test_env.h"
#include "tests/media/decoder/held_seek_decoder.h"
#include "caption_drawing/bitmap_image.h"

using namespace kino;
using namespace kino::app;
using kino::test::Child;
using kino::test::Press;

namespace {

double ProbedDuration(const std::string& file) {
  QProcess probe;
  probe.start("ffprobe", {"-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0",
                          QString::fromStdString(file)});
  probe.waitForFinished();
  return probe.readAllStandardOutput().trimmed().toDouble();
}

}  // namespace

// Each slot builds its own TfrmOption, while all slots share one encoder and its decoder, which
// Open reloads with the clip the test needs.
class OptionFormTest : public QObject {
  Q_OBJECT
  std::unique_ptr<TRIVazazir> encoder;
  // Owned by encoder, not by the test: set in initTestCase and unusable once cleanupTestCase has
  // reset encoder.
  TFFDecoder* decoder = nullptr;

  // Closes whatever the shared decoder still holds from an earlier test before loading the named
  // test clip.
  void Open(const std::string& name) {
    decoder->CloseFile();
    QVERIFY(decoder->LoadFile(kino::test::MediaFile(name)));
  }

 private slots:
  void initTestCase() {
    // Pins LC_NUMERIC to the C locale so any locale-dependent number formatting writes a decimal
    // point, as the option strings checked below (" -ss 0.2", " -t 0.8") expect.
    std::setlocale(LC_NUMERIC, "C");
    InstallQtDispatcher();
    encoder = std::make_unique<TRIVazazir>();
    QVERIFY(encoder->LoadAVLib(""));
    decoder = encoder->Decoder();
  }
  void cleanupTestCase() { encoder.reset(); }

  void startsWithTheDefaultsAndNoClip() {
    TfrmOption dialog;
    const TOutputSettings defaults;
    const TOutputSettings shown = dialog.Settings();
    QCOMPARE(shown.Format, defaults.Format);
    QCOMPARE(shown.VideoOutputHook, true);
    QCOMPARE(shown.OutPath, std::string("<same as input>"));
    QCOMPARE(dialog.windowTitle(), QString("Output Options"));
    // Without SetDecoder there is no source: the time fields read N/A, Cut Clip cannot be ticked
    // and the preview holds no picture.
    QCOMPARE(Child<QLineEdit>(dialog, "edtStartTime")->text(), QString("N/A"));
    QCOMPARE(Child<QLineEdit>(dialog, "edtEndTime")->text(), QString("N/A"));
    QVERIFY(!Child<QCheckBox>(dialog, "chkCutClip")->isEnabled());
    QVERIFY(Child<TPreviewBox>(dialog, "Image1")->Picture().isNull());
  }

  // A 1366x768 laptop screen, or 2732x1536 at twice the scale (the same in logical pixels),
  // less a task bar and the window's frame.
  void fitsASmallLaptopScreen() {
    TfrmOption form;
    Open("h264_aac.mp4");
    form.SetDecoder(decoder);
    // A real clip is loaded first so the source info and preview are filled before the size hint
    // is taken; 1340x680 is the budget described above.
    const QSize smallest = form.minimumSizeHint();
    QVERIFY2(smallest.width() <= 1340 && smallest.height() <= 680,
             qPrintable(QString("%1x%2").arg(smallest.width()).arg(smallest.height())));
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // The available geometry already leaves out the task bar; the window must fit inside it, and
    // so must OK and Cancel, compared in screen coordinates through mapToGlobal.
    const QRect screen = form.screen()->availableGeometry();
    QVERIFY2(screen.contains(form.geometry()),
             qPrintable(QString("%1x%2 on %3x%4").arg(form.width()).arg(form.height())
                            .arg(screen.width()).arg(screen.height())));
    for (const char* name : {"btnOk", "btnCancel"}) {
      auto* button = Child<QPushButton>(form, name);
      QVERIFY(button->isVisible());
      QVERIFY(screen.contains(QRect(button->mapToGlobal(QPoint(0, 0)), button->size())));
    }
    form.hide();
  }

  void theOutputFolderCanBeTypedAndSetBackToTheInputs() {
    kino::test::TempDir dir;
    TfrmOption form;
    Open("h264_aac.mp4");
    form.SetDecoder(decoder);
    auto* folder = Child<QLineEdit>(form, "edtOutPath");
    QVERIFY(!folder->isReadOnly());
    // A typed folder is kept with a trailing "/" added, and the output file name is built from
    // that folder and the input's base name, with "_(new)" put before the extension.
    folder->setText(QString::fromStdString(dir.path().string()));
    QCOMPARE(form.Settings().OutPath, dir.path().string() + "/");
    QCOMPARE(form.OutputOptions().FileName, dir.file("h264_aac_(new).mp4"));
    // btnSameAsInput, and a text of only blanks, both bring back the "<same as input>" marker.
    Press(&form, "btnSameAsInput");
    QCOMPARE(form.Settings().OutPath, std::string("<same as input>"));
    folder->setText("  ");
    QCOMPARE(form.Settings().OutPath, std::string("<same as input>"));
    // A folder that is not there is said so, and the dialog stays open.
    folder->setText(QString::fromStdString(dir.file("gone")));
    QString told;
    // The handler is set up before OK is pressed, since the message box opens during the press; it
    // keeps the box's text and accepts it.
    kino::test::WhenModalShows([&](QWidget* box) {
      told = qobject_cast<QMessageBox*>(box)->text();
      qobject_cast<QMessageBox*>(box)->accept();
    });
    // open() shows the dialog without blocking, so isVisible can prove that OK did not close it;
    // reject closes it at the end.
    form.open();
    Press(&form, "btnOk");
    QVERIFY2(told.contains("does not exist"), qPrintable(told));
    QVERIFY(form.isVisible());
    form.reject();
  }

  void theTargetSizeTakesTheBitRatesPlaceAndTheSizeLineFollows() {
    TfrmOption form;
    Open("h264_aac.mp4");  // 2 s of 320x240 and stereo sound
    form.SetDecoder(decoder);
    auto* line = Child<QLabel>(form, "lblSizeEstimate");
    auto* video = Child<QLineEdit>(form, "edtVideoBitRate");
    auto* target = Child<QLineEdit>(form, "edtTargetSize");
    // The field holds kbit/s: 4000 kbit/s for 2 s is 8000 kbit, 1,000,000 bytes, shown as 1.0 MB,
    // and doubling the rate doubles the shown size.
    video->setText("4000");
    QCOMPARE(line->text(), QString("Expected size: 1.0 MB"));
    video->setText("8000");
    QCOMPARE(line->text(), QString("Expected size: 2.0 MB"));
    // Until rdoTargetSize is chosen the target field is off; choosing it swaps which of the two
    // fields can be edited.
    QVERIFY(!target->isEnabled());

    Child<QRadioButton>(form, "rdoTargetSize")->setChecked(true);
    QVERIFY(target->isEnabled());
    QVERIFY(!video->isEnabled());
    target->setText("1");
    QVERIFY2(line->text().startsWith("Expected size: at most 1.0 MB (video "), qPrintable(line->text()));
    const TOutputSettings settings = form.Settings();
    QVERIFY(settings.FitToSize);
    QCOMPARE(settings.TargetSizeMB, std::string("1"));
    // With a 1 MB target the planned size must land between 900,000 and 1,000,000 bytes: never
    // over the target and not far under it.
    const TSizeEstimate estimate = form.SizeEstimate();
    QVERIFY(estimate.Bytes > 900'000 && estimate.Bytes <= 1'000'000);
    // The budget's fitted video rate is written into the options as both the -b:v average and the
    // -maxrate cap.
    const QString rate = QString::number(estimate.Budget.VideoBitRate);
    const QString options = QString::fromStdString(form.OutputOptions().Options);
    QVERIFY2(options.contains(QString("-b:v %1 -maxrate %1").arg(rate)), qPrintable(options));

    // A target the clip cannot fit is refused on the line and when the dialog is closed.
    target->setText("0.01");
    // The refusal names the clip's length and frame size and the least size it needs at that frame
    // size.
    QCOMPARE(line->text(), QString("A 2 s 320x240 clip needs at least 0.1 MB at this frame size; "
                                   "choose a smaller frame size or a larger target"));
    QString told;
    kino::test::WhenModalShows([&](QWidget* box) {
      told = qobject_cast<QMessageBox*>(box)->text();
      qobject_cast<QMessageBox*>(box)->accept();
    });
    form.open();
    Press(&form, "btnOk");
    // Pressing OK shows the line's refusal word for word in a box, and the dialog stays open.
    QCOMPARE(told, line->text());
    QVERIFY(form.isVisible());
    form.reject();

    // The choice survives the round trip through the plain value.
    TfrmOption other;
    // A fresh dialog given the settings read from the first must show the target-size choice and
    // its text again.
    other.ApplySettings(settings);
    QVERIFY(Child<QRadioButton>(other, "rdoTargetSize")->isChecked());
    QCOMPARE(Child<QLineEdit>(other, "edtTargetSize")->text(), QString("1"));
  }

  // The line has a fixed accessible name, which hides its text from screen readers: the text
  // must reach them as the description, refusals included.
  void theSizeLineIsReadToScreenReaders() {
    TfrmOption form;
    Open("h264_aac.mp4");
    form.SetDecoder(decoder);
    auto* line = Child<QLabel>(form, "lblSizeEstimate");
    // Reads what a screen reader gets, the accessible interface's Description, not the label's own
    // text.
    const auto spoken = [line] {
      return QAccessible::queryAccessibleInterface(line)->text(QAccessible::Description);
    };
    QVERIFY(line->text().startsWith("Expected size: "));
    QCOMPARE(spoken(), line->text());
    // A target the clip cannot fit must update the description as well as the visible text.
    Child<QRadioButton>(form, "rdoTargetSize")->setChecked(true);
    Child<QLineEdit>(form, "edtTargetSize")->setText("0.01");
    QVERIFY2(line->text().contains("needs at least"), qPrintable(line->text()));
    QCOMPARE(spoken(), line->text());
  }

  void theControlsFollowTheFormat() {
    TfrmOption form;
    Open("h264_aac.mp4");
    form.SetDecoder(decoder);
    // format clicks the radio button of the named format, found through FormatIndex; on tells
    // whether a named child widget is enabled.
    const auto format = [&](const char* name) {
      Child<QRadioButton>(form, qPrintable(QString("rdoFormat%1").arg(FormatIndex(name))))->click();
    };
    const auto on = [&](const char* name) { return Child<QWidget>(form, name)->isEnabled(); };
    Child<QRadioButton>(form, "rdoVideoCodec3")->click();  // X264
    QVERIFY(on("grpCropPad") && on("grpVideoFilter") && on("grpFrameSize") && on("edtVideoBitRate"));
    // A sound-only format turns the picture controls off and leaves on only the audio codecs it
    // can hold.
    format("MP3");
    QVERIFY(!on("grpCropPad") && !on("grpVideoFilter") && !on("grpFrameSize"));
    QVERIFY(!on("edtVideoBitRate") && !on("grpVideoCodec"));
    QVERIFY(on("grpAudioCodec") && on("rdoAudioCodec4") && !on("rdoAudioCodec2"));
    format("WebM");
    QVERIFY(on("grpCropPad"));
    for (const char* codec : {"rdoVideoCodec1", "rdoVideoCodec2", "rdoVideoCodec3",
                              "rdoAudioCodec1", "rdoAudioCodec2"})
      QVERIFY2(!on(codec), codec);
    // The X264 choice the format cannot hold went back to Auto, where it can be seen.
    QVERIFY(Child<QRadioButton>(form, "rdoVideoCodec0")->isChecked());
    QCOMPARE(form.Settings().VideoCodec, 0);
    // The norm group belongs to DVD alone: off under WebM, on under DVD.
    QVERIFY(!on("grpNorm"));
    format("DVD");
    QVERIFY(on("grpNorm"));
    format("MP4");
    // A sound-only input: no picture controls whatever the format.
    Open("audio.wav");
    form.SetDecoder(decoder);
    QVERIFY(!on("grpCropPad") && !on("grpFrameSize") && !on("rdoVideoCodec3"));
    QVERIFY(on("rdoAudioCodec1"));
  }

  void everyButtonHasAnAccelerator() {
    TfrmOption form;
    // A '&' in a Qt button text marks its keyboard accelerator; a failure names the button by its
    // object name.
    for (QPushButton* button : form.findChildren<QPushButton*>())
      QVERIFY2(button->text().contains('&'), qPrintable(button->objectName()));
  }

  void checkBoxesEnableTheirControls() {
    TfrmOption dialog;
    auto* crop = Child<QCheckBox>(dialog, "chkCrop");
    auto* top = Child<QLineEdit>(dialog, "edtCropTop");
    // The crop fields start off and come on when their check box is ticked; the brightness slider
    // likewise.
    QVERIFY(!top->isEnabled());
    crop->setChecked(true);
    QVERIFY(top->isEnabled());
    auto* brightness = Child<QSlider>(dialog, "trbBrightness");
    Child<QCheckBox>(dialog, "chkBrightness")->setChecked(true);
    QVERIFY(brightness->isEnabled());
    brightness->setValue(40);
    // btnBrightness takes the slider from 40 back to 0.
    Press(&dialog, "btnBrightness");
    QCOMPARE(brightness->value(), 0);
    // The changed Format and pad margin must come back out of Settings after ApplySettings, a
    // round trip through the plain value.
    TOutputSettings s = dialog.Settings();
    s.Format = 3;
    s.PadMargins.Left = "7";
    dialog.ApplySettings(s);
    QCOMPARE(dialog.Settings().Format, 3);
    QCOMPARE(dialog.Settings().PadMargins.Left, std::string("7"));
  }

  void showsTheSourceAndItsFirstPicture() {
    TfrmOption dialog;
    Open("h264_aac.mp4");
    dialog.SetDecoder(decoder);
    // SetDecoder fills the file info, enables the slider with one step per picture, shows time 0
    // and decodes the first picture.
    QVERIFY(!Child<QPlainTextEdit>(dialog, "mmoAVFileInfo")->toPlainText().isEmpty());
    QVERIFY(Child<QSlider>(dialog, "TrackBar1")->isEnabled());
    QCOMPARE(dialog.SliderSteps(), 50);  // 2 s at 25 pictures a second
    QCOMPARE(Child<QLabel>(dialog, "lblPTS")->text(), QString("00:00:00.000"));
    QVERIFY(!Child<TPreviewBox>(dialog, "Image1")->Picture().isNull());
    const TVideoStreamInfo video = decoder->FirstVideoStreamInfo();
    // The video rate field starts at the stream's bit rate divided by 1000.
    QCOMPARE(Child<QLineEdit>(dialog, "edtVideoBitRate")->text(), QString::number(video.BitRate / 1000));
  }

  void clickingThePreviewShowsThePictureAtActualSize() {
    TfrmOption dialog;
    Open("h264_aac.mp4");
    dialog.SetDecoder(decoder);
    QString caption;
    QSize size;
    // Clicking the preview opens a modal window; the handler keeps its title and size and closes
    // it with Escape.
    kino::test::WhenModalShows([&](QWidget* window) {
      caption = window->windowTitle();
      size = window->size();
      QTest::keyClick(window, Qt::Key_Escape);
    });
    emit Child<TPreviewBox>(dialog, "Image1")->clicked();
    // The title gives the picture's size and time, and the window has the picture's own 320x240.
    QCOMPARE(caption, QString("320x240 @ 00:00:00.000"));
    QCOMPARE(size, QSize(320, 240));
  }

  void oneSliderStepDecodesOnePicture() {
    TfrmOption dialog;
    Open("h264_aac.mp4");
    dialog.SetDecoder(decoder);
    auto* slider = Child<QSlider>(dialog, "TrackBar1");
    // One step is one picture of 1/25 s: position 1 is 40,000 and position 30 is 30 × 40,000 =
    // 1,200,000 in microseconds; QTRY_COMPARE polls because the picture comes after setValue
    // returns.
    slider->setValue(slider->value() + 1);
    QTRY_COMPARE(dialog.CurrentPTS(), std::int64_t(40000));
    slider->setValue(30);
    QTRY_COMPARE(dialog.CurrentPTS(), std::int64_t(1200000));
    // A step back by one picture must land exactly on 29 × 40,000.
    slider->setValue(29);
    QTRY_COMPARE(dialog.CurrentPTS(), std::int64_t(1160000));
  }

  // Key frames at 0 and 2 s: a far move shows the picture of the position, not a key frame.
  void farMovesShowThePictureOfTheirPosition() {
    TfrmOption dialog;
    Open("steps.mp4");
    dialog.SetDecoder(decoder);
    // steps.mp4 has 100 steps, 4 s at 25 a second, so 90 is 3,600,000 and 30 is 1,200,000.
    QCOMPARE(dialog.SliderSteps(), 100);
    auto* slider = Child<QSlider>(dialog, "TrackBar1");
    // Going back from 90 to 30 passes the key frame at 2 s and must still show 1.2 s, not the key
    // frame at 0.
    slider->setValue(90);
    QTRY_COMPARE(dialog.CurrentPTS(), std::int64_t(3600000));
    slider->setValue(30);
    QTRY_COMPARE(dialog.CurrentPTS(), std::int64_t(1200000));
    slider->setValue(40);  // a little ahead: decoded on
    QTRY_COMPARE(dialog.CurrentPTS(), std::int64_t(1600000));
  }

  // A drag of twenty moves sent faster than they decode: once the last is handled, the preview
  // shows exactly the picture of its position.
  void aDragEndsOnTheExactPictureOfItsLastPosition() {
    TfrmOption dialog;
    Open("steps.mp4");
    dialog.SetDecoder(decoder);
    auto* slider = Child<QSlider>(dialog, "TrackBar1");
    // Positions run 91, 87, and so on down to 95 − 20 × 4 = 15; processEvents lets each move reach
    // the dialog before the next.
    for (int move = 1; move <= 20; ++move) {
      slider->setValue(95 - move * 4);
      QCoreApplication::processEvents();
    }
    // Once position 15 is shown its time is 15 × 40,000 = 600,000, and the preview must equal,
    // pixel for pixel, what a separate decoder gives there.
    QTRY_VERIFY(dialog.ShowsPosition(15));
    QCOMPARE(dialog.CurrentPTS(), std::int64_t(600000));
    TFFDecoder reference;
    QVERIFY(reference.LoadFile(kino::test::MediaFile("steps.mp4")));
    QVERIFY(reference.DecodeTo(600000));
    TBitmap picture;
    QVERIFY(reference.CopyToBitmap(picture));
    QCOMPARE(Child<TPreviewBox>(dialog, "Image1")->Picture(), BitmapToImage(picture));
  }

  // While the picture of a move is being decoded the nearest one decoded before is shown; the
  // move's own replaces it when it comes.
  void aMoveShowsTheNearestPictureFirst() {
    // HeldSeekDecoder stops a seek from Hold until Release, which keeps the decode of a move
    // pending.
    kino::test::HeldSeekDecoder held;
    QVERIFY(held.LoadFile(kino::test::MediaFile("steps.mp4")));
    TfrmOption dialog;
    dialog.SetDecoder(&held);
    auto* slider = Child<QSlider>(dialog, "TrackBar1");
    // Positions 90 (3.6 s) and 30 (1.2 s) are decoded first so both pictures are on hand.
    slider->setValue(90);
    QTRY_VERIFY(dialog.ShowsPosition(90));
    slider->setValue(30);
    QTRY_VERIFY(dialog.ShowsPosition(30));
    held.Hold();
    slider->setValue(88);  // 3.52 s: a seek to the key frame at 2 s, held there
    QTRY_VERIFY(held.Held());
    // While held, the nearest known picture to 88 (3.52 s) is that of 90, 0.08 s away, not that of
    // 30, so CurrentPTS is 3,600,000 and ShowsPosition(88) is false.
    QCOMPARE(dialog.CurrentPTS(), std::int64_t(3600000));
    QVERIFY(!dialog.ShowsPosition(88));
    // After release the move's own picture replaces it, and the time label follows to 3.520 s.
    held.Release();
    QTRY_VERIFY(dialog.ShowsPosition(88));
    QCOMPARE(dialog.CurrentPTS(), std::int64_t(3520000));
    QCOMPARE(Child<QLabel>(dialog, "lblPTS")->text(), QString("00:00:03.520"));
  }

  void theEndKeyReachesTheLastPictureAndSetsTheClipEnd() {
    TfrmOption dialog;
    Open("h264_aac.mp4");
    dialog.SetDecoder(decoder);
    auto* slider = Child<QSlider>(dialog, "TrackBar1");
    // The slider must have focus to receive the End key.
    slider->setFocus();
    QTest::keyClick(slider, Qt::Key_End);
    QCOMPARE(slider->value(), slider->maximum());
    QTRY_VERIFY(dialog.ShowsPosition(slider->maximum()));
    // 2 s at 25 pictures a second: the last picture is at 1.96 s.
    QVERIFY2(dialog.CurrentPTS() >= 1'900'000, qPrintable(QString::number(dialog.CurrentPTS())));
    // btnEndTime takes the shown picture's time as the clip end, and the end field gets the same
    // text as the time label.
    Press(&dialog, "btnEndTime");
    QCOMPARE(dialog.Clip().FEndTime, dialog.CurrentPTS());
    QCOMPARE(Child<QLineEdit>(dialog, "edtEndTime")->text(),
             Child<QLabel>(dialog, "lblPTS")->text());
  }

  void aTurnedSourceIsPreviewedUpright() {
    TfrmOption dialog;
    Open("rotated.mp4");  // 320x240 stored, turned a quarter by its display matrix
    dialog.SetDecoder(decoder);
    const QImage shown = Child<TPreviewBox>(dialog, "Image1")->Picture();
    // The preview is the stored picture turned a quarter: 240 wide and 320 high.
    QCOMPARE(shown.size(), QSize(240, 320));
  }

  void soundAloneMovesTheTimeWithoutDecoding() {
    TfrmOption dialog;
    Open("audio.wav");
    dialog.SetDecoder(decoder);
    // No picture means no decoding; 20 steps with position 10 at 1.000 s make each step 0.1 s
    // here.
    QCOMPARE(dialog.SliderSteps(), 20);
    Child<QSlider>(dialog, "TrackBar1")->setValue(10);
    QTRY_COMPARE(Child<QLabel>(dialog, "lblPTS")->text(), QString("00:00:01.000"));
  }

  void endBeforeStartMakesNoClip() {
    TfrmOption dialog;
    Open("h264_aac.mp4");
    dialog.SetDecoder(decoder);
    // The end is set at time 0 and the start three pictures later, at 120,000, so the end comes
    // first.
    Press(&dialog, "btnEndTime");
    for (int i = 0; i < 3; ++i) Press(&dialog, "btnNextFrame");
    Press(&dialog, "btnStartTime");
    // Such a pair is no clip: Cut Clip stays off, and neither -ss in the input options nor -t in
    // the output options is written.
    QVERIFY(!Child<QCheckBox>(dialog, "chkCutClip")->isEnabled());
    QVERIFY(dialog.InputOptions().Options.find("-ss") == std::string::npos);
    QVERIFY(dialog.OutputOptions().Options.find("-t ") == std::string::npos);
  }

  void theClipSurvivesOnlyForTheSameFile() {
    TfrmOption dialog;
    Open("h264_aac.mp4");
    dialog.SetDecoder(decoder);
    // Start one picture in and end one picture after it make a valid clip.
    Press(&dialog, "btnNextFrame");
    Press(&dialog, "btnStartTime");
    Press(&dialog, "btnNextFrame");
    Press(&dialog, "btnEndTime");
    QVERIFY(dialog.Clip().ClipSet());
    // Reloading the same file keeps the clip; a different file drops it, and the start field goes
    // back to N/A.
    Open("h264_aac.mp4");
    dialog.SetDecoder(decoder);
    QVERIFY(dialog.Clip().ClipSet());
    Open("mpeg4_mp3.avi");
    dialog.SetDecoder(decoder);
    QVERIFY(!dialog.Clip().ClipSet());
    QCOMPARE(Child<QLineEdit>(dialog, "edtStartTime")->text(), QString("N/A"));
  }

  // Set Start, Next Frame a few times, Set End, Cut Clip: the output lasts the clip.
  void aCutClipConvertsToItsLength() {
    kino::test::TempDir dir;
    TfrmOption dialog;
    Open("h264_aac.mp4");
    dialog.SetDecoder(decoder);
    // Five pictures in, the start is 5 × 0.04 = 0.2 s; twenty more put the end at 1.0 s, so the
    // length is 0.8 s.
    for (int i = 0; i < 5; ++i) Press(&dialog, "btnNextFrame");
    Press(&dialog, "btnStartTime");
    for (int i = 0; i < 20; ++i) Press(&dialog, "btnNextFrame");
    Press(&dialog, "btnEndTime");
    auto* cut = Child<QCheckBox>(dialog, "chkCutClip");
    QVERIFY(cut->isEnabled());
    cut->setChecked(true);
    TOutputSettings s = dialog.Settings();
    // The output folder is moved to the temporary directory through a settings round trip.
    s.OutPath = dir.path().string() + "/";
    dialog.ApplySettings(s);
    const TOutputOptions out = dialog.OutputOptions();
    const TInputOptions in = dialog.InputOptions();
    QVERIFY2(in.Options.find(" -ss 0.2") != std::string::npos, in.Options.c_str());
    QVERIFY2(out.Options.find(" -t 0.8") != std::string::npos, out.Options.c_str());
    // The shared decoder closes its file before a separate TRIVazazir converts it.
    decoder->CloseFile();

    TRIVazazir converter;
    QVERIFY(converter.LoadAVLib(""));
    TInputOptions input = in;
    TOutputOptions output = out;
    const int task = converter.AddTask(in.FileName, &input);
    QVERIFY(task >= 0);
    QVERIFY2(converter.SetOutput(task, out.FileName, &output) >= 0, converter.LastErrMsg().c_str());
    converter.Start(0);
    // The duration is probed right after Start returns and may be off from 0.8 s by a little over
    // one picture (0.041 s) plus 0.03 s.
    const double seconds = ProbedDuration(out.FileName);
    QVERIFY2(std::abs(seconds - 0.8) <= 0.041 + 0.03, QByteArray::number(seconds));
  }
};

// QTEST_MAIN creates the application and runs the private slots; the moc include is needed because
// the Q_OBJECT class is defined in this .cpp file.
QTEST_MAIN(OptionFormTest)
#include "option_form_test.moc"
