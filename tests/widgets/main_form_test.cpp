// The main window driven as a user drives it, with a real encoder converting small clips.
#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QPushButton>
#include <QRadioButton>
#include <QHeaderView>
#include <QRegularExpression>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>
#include <QTest>
#include <QTreeView>

#include <clocale>
#include <fstream>
#include <filesystem>

#include "app/main_form.h"
#include "app/option_form.h"
#include "app/preview_form.h"
#include "app/qt_dispatcher.h"
#include "tests/widgets/widget_test_support.h"
#include "tests/common/test_env.h"

using namespace kino;
using namespace kino::app;
using kino::test::Press;
using kino::test::WhenModalShows;

namespace {

constexpr int kRunTimeoutMs = 120000;

struct TButtons {
  bool Add, Remove, Clear, Start, Stop, Pause, Resume;
  bool operator==(const TButtons&) const = default;
};

TButtons Buttons(QWidget& w) {
  const auto on = [&](const char* name) { return w.findChild<QPushButton*>(name)->isEnabled(); };
  return {on("btnAdd"), on("btnRemove"), on("btnClear"), on("btnStart"),
          on("btnStop"), on("btnPause"),  on("btnResume")};
}

QString Cell(TfrmMain& w, int row, int column) {
  auto* view = w.findChild<QTreeView*>("lvFiles");
  return view->model()->index(row, column).data().toString();
}

QString LogText(TfrmMain& w) {
  w.FlushLog();
  return w.findChild<QPlainTextEdit*>("mmoLog")->toPlainText();
}

// Adds the file through the options dialog, answering it with OK or Cancel.
void AddThroughDialog(TfrmMain& w, const QString& file, const char* answer = "btnOk") {
  WhenModalShows([answer](QWidget* dialog) { Press(dialog, answer); });
  w.AddFile(file);
}

// A clip long enough to still be converting while the test presses buttons.
// Long enough that a run is still converting when the test presses Stop, on an idle machine too.
QString MakeLongClip(const kino::test::TempDir& dir) {
  const QString file = QString::fromStdString(dir.file("long.avi"));
  QProcess::execute("ffmpeg", {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                               "testsrc2=size=320x240:rate=25:duration=60", "-c:v", "mpeg4", file});
  return file;
}

QString CopyOfClip(const kino::test::TempDir& dir, const std::string& name) {
  const std::string to = dir.file(name);
  std::filesystem::copy_file(kino::test::MediaFile(name), to);
  return QString::fromStdString(to);
}

// The queue stays open after a run: Add, Remove and Clear work again.
void WaitForRunEnd(TfrmMain& w) {
  QTRY_VERIFY_WITH_TIMEOUT(Buttons(w).Add && Buttons(w).Clear && !Buttons(w).Stop, kRunTimeoutMs);
}

// Converting in the window's thread: Start returns when the run has ended.
void WithoutThreadMode(TfrmMain& w) { w.findChild<QCheckBox*>("chkThreadMode")->setChecked(false); }

// The pass statistics go to the temporary folder: one of the test's own, to see what is left.
class TTempFolderAs {
 public:
  explicit TTempFolderAs(const std::filesystem::path& folder) : FBefore(qgetenv("TMPDIR")) {
    qputenv("TMPDIR", QByteArray::fromStdString(folder.string()));
  }
  ~TTempFolderAs() {
    if (FBefore.isEmpty()) qunsetenv("TMPDIR");
    else qputenv("TMPDIR", FBefore);
  }

 private:
  QByteArray FBefore;
};

int PassLogFolders(const std::filesystem::path& folder) {
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    if (entry.path().filename().string().rfind("kinorama-fit-", 0) == 0) ++count;
  return count;
}

// A job of these output options, as the options dialog adds it (the clip is loaded by the
// window's decoder).
void AddJob(TfrmMain& w, const QString& clip, const std::string& output,
            const std::string& options, const TFitGoal& fit = {}) {
  TFFDecoder* decoder = w.Encoder().Decoder();
  QVERIFY(decoder->LoadFile(clip.toStdString()));
  TInputOptions in;
  in.FileName = clip.toStdString();
  TOutputOptions out;
  out.FileName = output;
  out.Options = options;
  w.AddTaskFromOptions(in, out, fit);
  decoder->CloseFile();
}

// A job with its rates planned for the target, as the options dialog gives it.
void AddFitted(TfrmMain& w, const QString& clip, const std::string& output,
               const std::string& options, const TFitSource& source, std::int64_t target) {
  TFitGoal fit;
  fit.Source = source;
  fit.Target = target;
  fit.Budget = PlanBudget(fit.Source, fit.Target);
  QVERIFY(fit.Budget.Possible());
  AddJob(w, clip, output, options, fit);
}

QString SizeText(qint64 bytes) {
  return QLocale().formattedDataSize(bytes, 1, QLocale::DataSizeTraditionalFormat);
}

}  // namespace

class MainFormTest : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase() {
    std::setlocale(LC_NUMERIC, "C");
    QStandardPaths::setTestModeEnabled(true);  // settings and the journal in a test folder
    QApplication::setOrganizationName("KinoramaTest");
    QApplication::setApplicationName("Kinorama");
    InstallQtDispatcher();
  }
  void cleanup() {
    QSettings().clear();
    QFile::remove(TfrmMain::DefaultJournalPath());
  }

  void startsEmptyWithTheUsageNote() {
    TfrmMain w;
    QCOMPARE(w.windowTitle(), QString("Kinorama"));
    QCOMPARE(Buttons(w), (TButtons{true, false, false, false, false, false, false}));
    const QStringList lines = LogText(w).split('\n');
    QVERIFY(lines.size() >= 6);
    QVERIFY(lines[0].startsWith("* Thread Mode converts in threads of its own"));
    QCOMPARE(lines[4], QString("* Thread Priority applies in Thread Mode only."));
    QVERIFY(w.findChild<QCheckBox*>("chkThreadMode")->isChecked());
    QCOMPARE(lines[5], QString());
    auto* view = w.findChild<QTreeView*>("lvFiles");
    QStringList headers;
    for (int c = 0; c < view->model()->columnCount(); ++c)
      headers << view->model()->headerData(c, Qt::Horizontal).toString();
    QCOMPARE(headers, (QStringList{"Input", "Total Time", "Input Size", "Output", "Progress", "FPS",
                                   "Current Time", "Output Size", "Remaining", "Result"}));
    QVERIFY(view->header()->stretchLastSection());
    const QSize smallest = w.minimumSizeHint();  // fits 1366x768 (or 2732x1536 at 2x)
    QVERIFY2(smallest.width() <= 1340 && smallest.height() <= 680,
             qPrintable(QString("%1x%2").arg(smallest.width()).arg(smallest.height())));
  }

  void addingAFileAddsItsRowAndCancelAddsNothing() {
    kino::test::TempDir dir;
    TfrmMain w;
    const QString clip = CopyOfClip(dir, "h264_aac.mp4");
    AddThroughDialog(w, clip, "btnCancel");
    const QString before = LogText(w);
    QCOMPARE(w.Jobs().Count(), 0);

    AddThroughDialog(w, clip);
    QCOMPARE(w.Jobs().Count(), 1);
    QCOMPARE(Cell(w, 0, 0), QString("h264_aac.mp4"));
    QCOMPARE(Cell(w, 0, 1), QString("0:00:02"));
    QCOMPARE(Cell(w, 0, 2), SizeText(QFile(clip).size()));
    QVERIFY2(Cell(w, 0, 2).endsWith(" kB"), qPrintable(Cell(w, 0, 2)));
    QCOMPARE(Cell(w, 0, 3), QString("h264_aac_(new).mp4"));
    QCOMPARE(Cell(w, 0, 4), QString());
    QCOMPARE(Buttons(w), (TButtons{true, true, true, true, false, false, false}));
    QVERIFY(LogText(w).contains("\nAdded h264_aac.mp4, to be converted to h264_aac_(new).mp4"));
    QVERIFY(LogText(w).startsWith(before));
  }

  void droppedFilesAreAddedOneDialogEach() {
    kino::test::TempDir dir;
    TfrmMain w;
    const QString clip = CopyOfClip(dir, "h264_aac.mp4");
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(clip), QUrl::fromLocalFile(clip)});
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&w, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    int dialogs = 0;
    const std::function<void(QWidget*)> answer = [&](QWidget* dialog) {
      ++dialogs;
      if (dialogs < 2) WhenModalShows(answer);
      Press(dialog, "btnOk");
    };
    WhenModalShows(answer);
    QApplication::sendEvent(&w, &drop);
    QTRY_COMPARE(w.Jobs().Count(), 2);
    QCOMPARE(dialogs, 2);
    QCOMPARE(Cell(w, 1, 3), QString("h264_aac_(new_1).mp4"));  // the first job holds its name
  }

  void filesThatCannotBeAddedAreListedInOneMessage() {
    kino::test::TempDir dir;
    TfrmMain w;
    QFile text(QString::fromStdString(dir.file("notes.mp4")));
    QVERIFY(text.open(QIODevice::WriteOnly));
    text.write("not a clip at all\n");
    text.close();
    w.AddFiles({text.fileName(), QString::fromStdString(dir.file("missing.mp4"))});
    QCOMPARE(LogText(w).count("Could not open "), 2);
    QCOMPARE(w.Jobs().Count(), 0);
    QCOMPARE(Buttons(w).Add, true);
    const QList<QMessageBox*> boxes = w.findChildren<QMessageBox*>();
    QCOMPARE(boxes.size(), 1);
    const QStringList lines = boxes[0]->text().split('\n');
    QCOMPARE(lines[0], QString("These files could not be added:"));
    QCOMPARE(lines.size(), 4);
    QVERIFY2(lines[2].startsWith("notes.mp4: ") && lines[2].size() > 12, qPrintable(lines[2]));
    QVERIFY2(lines[3].startsWith("missing.mp4: ") && lines[3].size() > 14, qPrintable(lines[3]));
  }

  void severalFilesNameTheirPlaceAndCanShareOneAnswer() {
    kino::test::TempDir dir;
    TfrmMain w;
    const QString clip = CopyOfClip(dir, "h264_aac.mp4");
    QString title;
    WhenModalShows([&](QWidget* dialog) {
      title = dialog->windowTitle();
      auto* same = dialog->findChild<QCheckBox*>("chkUseForRemaining");
      QVERIFY(same && !same->isHidden());
      QCOMPARE(same->text(), QString("Use these settings for the remaining 2 files"));
      same->setChecked(true);
      Press(dialog, "btnOk");
    });
    w.AddFiles({clip, clip, clip});
    QCOMPARE(title, QString("Output Options \u2014 h264_aac.mp4 (1 of 3)"));
    QCOMPARE(w.Jobs().Count(), 3);  // one dialog for the three
    QCOMPARE(Cell(w, 2, 3), QString("h264_aac_(new_2).mp4"));
  }

  void removingNeedsASelection() {
    kino::test::TempDir dir;
    TfrmMain w;
    const QString clip = CopyOfClip(dir, "h264_aac.mp4");
    AddThroughDialog(w, clip);
    AddThroughDialog(w, clip);
    QCOMPARE(w.Jobs().Count(), 2);
    auto* view = w.findChild<QTreeView*>("lvFiles");
    view->clearSelection();
    Press(&w, "btnRemove");
    QCOMPARE(w.Jobs().Count(), 2);
    view->setCurrentIndex(view->model()->index(0, 0));
    Press(&w, "btnRemove");
    QCOMPARE(w.Jobs().Count(), 1);
    QCOMPARE(w.Encoder().TasksCount(), 1);
    QCOMPARE(Buttons(w), (TButtons{true, true, true, true, false, false, false}));
    view->setCurrentIndex(view->model()->index(0, 0));
    Press(&w, "btnRemove");
    QCOMPARE(w.Jobs().Count(), 0);
    QCOMPARE(Buttons(w), (TButtons{true, false, false, false, false, false, false}));
  }

  void threadModeRunsPausesResumesAndEnds() {
    kino::test::TempDir dir;
    TfrmMain w;
    AddThroughDialog(w, MakeLongClip(dir));
    w.findChild<QCheckBox*>("chkThreadMode")->setChecked(true);
    w.findChild<QLineEdit*>("edtTasksCount")->setText("two");  // not a number: one at a time
    Press(&w, "btnStart");
    QCOMPARE(Buttons(w), (TButtons{false, false, false, false, true, true, false}));
    QTRY_VERIFY_WITH_TIMEOUT(!Cell(w, 0, colCurrentTime).isEmpty(), kRunTimeoutMs);  // converting
    Press(&w, "btnPause");
    QCOMPARE(Buttons(w), (TButtons{false, false, false, false, true, false, true}));
    QVERIFY(w.Encoder().Paused());
    QCOMPARE(Cell(w, 0, colResult), QString("Paused"));
    QCOMPARE(w.statusBar()->currentMessage(), QString("Paused"));
    Press(&w, "btnResume");
    QCOMPARE(Buttons(w), (TButtons{false, false, false, false, true, true, false}));
    QCOMPARE(Cell(w, 0, colResult), QString());
    WaitForRunEnd(w);
    QCOMPARE(Cell(w, 0, 4), QString("100%"));
    QVERIFY(w.Jobs().OutFileList()[0].Ready);
    QVERIFY(QFile::exists(QString::fromStdString(w.Jobs().OutFileList()[0].FileName)));
    QVERIFY2(QRegularExpression("^\\d+\\.\\d [kM]B$").match(Cell(w, 0, colOutFileSize)).hasMatch(),
             qPrintable(Cell(w, 0, colOutFileSize)));
    QVERIFY2(QRegularExpression("^\\d+:\\d\\d:\\d\\d$").match(Cell(w, 0, colCurrentTime)).hasMatch(),
             qPrintable(Cell(w, 0, colCurrentTime)));
    // The queue stays open: nothing is left to start, but files can be added and removed.
    QCOMPARE(Buttons(w), (TButtons{true, true, true, false, false, false, false}));
    Press(&w, "btnClear");
    QCOMPARE(Buttons(w), (TButtons{true, false, false, false, false, false, false}));
    QCOMPARE(w.Encoder().TasksCount(), 0);
  }

  // Waiting for the encoder's threads at the end runs the event loop: the shown job list may
  // paint then, and must still have its rows.
  void aShownWindowClosesCleanlyAfterAThreadedRun() {
    for (int round = 0; round < 3; ++round) {
      kino::test::TempDir dir;
      TfrmMain w;
      w.show();
      AddThroughDialog(w, CopyOfClip(dir, "h264_aac.mp4"));
      w.findChild<QCheckBox*>("chkThreadMode")->setChecked(true);
      w.findChild<QCheckBox*>("chkPreview")->setChecked(true);
      Press(&w, "btnStart");
      WaitForRunEnd(w);
      QVERIFY(w.Jobs().OutFileList()[0].Ready);
      w.findChild<QTreeView*>("lvFiles")->viewport()->update();
    }
  }

  void stopEndsTheRunAndKeepsTheOutputPlayable() {
    kino::test::TempDir dir;
    TfrmMain w;
    AddThroughDialog(w, MakeLongClip(dir));
    w.findChild<QCheckBox*>("chkThreadMode")->setChecked(true);
    Press(&w, "btnStart");
    QTRY_VERIFY_WITH_TIMEOUT(!Cell(w, 0, 6).isEmpty(), kRunTimeoutMs);  // converting
    Press(&w, "btnStop");
    QVERIFY(!Buttons(w).Stop);
    WaitForRunEnd(w);
    QVERIFY(w.Jobs().OutFileList()[0].Ready);  // a stopped task's output is still offered
    QCOMPARE(Cell(w, 0, colResult), QString("Stopped"));
    QVERIFY(LogText(w).contains("long.avi was stopped: the output "));
    QVERIFY(LogText(w).contains(" is partial"));
    QCOMPARE(Buttons(w).Start, true);  // a stopped job can be converted again
  }

  void stopIsReachableWithoutThreadMode() {
    kino::test::TempDir dir;
    TfrmMain w;
    WithoutThreadMode(w);
    AddThroughDialog(w, MakeLongClip(dir));
    QTimer stopper;
    connect(&stopper, &QTimer::timeout, &w, [&] {
      if (!Cell(w, 0, colCurrentTime).isEmpty() && Buttons(w).Stop) Press(&w, "btnStop");
    });
    stopper.start(20);
    Press(&w, "btnStart");  // returns once the run has ended
    QCOMPARE(Cell(w, 0, colResult), QString("Stopped"));
    QVERIFY(Cell(w, 0, colProgress) != QString("100%"));
  }

  void withoutThreadModeStartReturnsWhenTheRunHasEnded() {
    kino::test::TempDir dir;
    TfrmMain w;
    WithoutThreadMode(w);
    AddThroughDialog(w, CopyOfClip(dir, "h264_aac.mp4"));
    Press(&w, "btnStart");
    QCOMPARE(Buttons(w), (TButtons{true, true, true, false, false, false, false}));
    QCOMPARE(Cell(w, 0, 4), QString("100%"));
    QVERIFY(!Cell(w, 0, 6).isEmpty());
  }

  void resetPutsAFinishedJobBackAndTheLogKeepsTheLibrariesApart() {
    kino::test::TempDir dir;
    TfrmMain w;
    WithoutThreadMode(w);
    AddThroughDialog(w, CopyOfClip(dir, "h264_aac.mp4"));
    AddThroughDialog(w, CopyOfClip(dir, "mpeg4_mp3.avi"));
    Press(&w, "btnStart");
    QCOMPARE(LogText(w).count("Finished "), 2);
    QCOMPARE(Buttons(w).Start, false);
    auto* view = w.findChild<QTreeView*>("lvFiles");
    view->setCurrentIndex(view->model()->index(1, 0));
    QVERIFY(!w.findChild<QAction*>("mnuRetry")->isEnabled());  // it did not fail
    QAction* reset = w.findChild<QAction*>("mnuReset");
    QVERIFY(reset->isEnabled());
    reset->trigger();
    QCOMPARE(Cell(w, 1, colProgress), QString());
    QCOMPARE(Buttons(w).Start, true);
    Press(&w, "btnStart");
    QCOMPARE(LogText(w).count("Finished mpeg4_mp3.avi"), 2);
    QCOMPARE(LogText(w).count("Finished h264_aac.mp4"), 1);  // kept, not converted again
    QVERIFY(!LogText(w).contains(QRegularExpression("#\\d+\\.\\d+: ")));
    QVERIFY(!w.findChild<QPlainTextEdit*>("mmoDetails")->toPlainText().isEmpty());
  }

  void aFailingTaskWarnsAndIsNotOfferedForPlaying() {
    kino::test::TempDir dir;
    TfrmMain w;
    const QString clip = CopyOfClip(dir, "h264_aac.mp4");
    AddThroughDialog(w, clip);  // loads the libraries, and a job that works
    // x264 refuses odd sizes
    AddJob(w, clip, dir.file("odd.mp4"), "-vf scale=33:33 -c:v libx264 -pix_fmt yuv420p -an");
    QCOMPARE(w.Jobs().Count(), 2);
    w.findChild<QCheckBox*>("chkThreadMode")->setChecked(true);
    w.findChild<QLineEdit*>("edtTasksCount")->setText("2");
    Press(&w, "btnStart");
    WaitForRunEnd(w);
    QVERIFY(w.Jobs().OutFileList()[0].Ready);
    QVERIFY(!w.Jobs().OutFileList()[1].Ready);
    const QList<QMessageBox*> boxes = w.findChildren<QMessageBox*>();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes[0]->windowTitle(), QString("Kinorama"));
    QVERIFY(!boxes[0]->text().isEmpty());
    QCOMPARE(boxes[0]->icon(), QMessageBox::Warning);
    // The failed row says so, with a warning icon and its whole reason as a tooltip.
    auto* view = w.findChild<QTreeView*>("lvFiles");
    const QModelIndex progress = view->model()->index(1, colProgress);
    QCOMPARE(progress.data().toString(), QString("Failed"));
    QVERIFY(!progress.data(Qt::DecorationRole).value<QIcon>().isNull());
    QCOMPARE(progress.data(Qt::ToolTipRole).toString(), boxes[0]->text());
    // Start converts again what did not finish, and skips what did.
    QCOMPARE(Buttons(w).Start, true);
    const int failedBefore = LogText(w).count("Failed h264_aac.mp4");
    Press(&w, "btnStart");
    WaitForRunEnd(w);
    QCOMPARE(LogText(w).count("Failed h264_aac.mp4"), failedBefore + 1);
    QCOMPARE(LogText(w).count("Finished h264_aac.mp4"), 1);
    QCOMPARE(Cell(w, 0, colProgress), QString("100%"));
  }

  void finishedOutputsAreReadBack() {
    kino::test::TempDir dir;
    TfrmMain w;
    WithoutThreadMode(w);
    AddThroughDialog(w, CopyOfClip(dir, "h264_aac.mp4"));
    AddThroughDialog(w, CopyOfClip(dir, "cut_short.mp4"));  // says 10 s, holds about 4
    Press(&w, "btnStart");
    QCOMPARE(Cell(w, 0, colResult), QString("OK"));
    QCOMPARE(Cell(w, 1, colProgress), QString("Failed"));
    QVERIFY2(Cell(w, 1, colResult).startsWith("Output is "), qPrintable(Cell(w, 1, colResult)));
    QVERIFY(LogText(w).contains("Failed cut_short.mp4 (cut_short_(new).mp4): Output is "));
  }

  // The default MP4 encoder takes two passes: the first leaves statistics only, in a folder
  // that is gone once the job is done.
  void aFittedOutputShowsItsSizeAgainstTheTarget() {
    kino::test::TempDir dir, temp;
    const TTempFolderAs tempFolder(temp.path());
    TfrmMain w;
    WithoutThreadMode(w);
    WhenModalShows([](QWidget* dialog) {
      dialog->findChild<QRadioButton*>("rdoTargetSize")->setChecked(true);
      dialog->findChild<QLineEdit*>("edtTargetSize")->setText("1");
      Press(dialog, "btnOk");
    });
    w.AddFile(CopyOfClip(dir, "h264_aac.mp4"));
    QCOMPARE(w.Jobs().Count(), 1);
    Press(&w, "btnStart");
    WaitForRunEnd(w);  // the second pass is a run of its own
    const QString result = Cell(w, 0, colResult);
    QVERIFY2(QRegularExpression("^0\\.\\d MB of 1\\.0 MB$").match(result).hasMatch(), qPrintable(result));
    QCOMPARE(Cell(w, 0, colProgress), QString("Pass 2 of 2: 100%"));
    QCOMPARE(LogText(w).count("Converting h264_aac.mp4, pass 1 of 2"), 1);
    QCOMPARE(LogText(w).count("Converting h264_aac.mp4, pass 2 of 2"), 1);
    QCOMPARE(LogText(w).count("Finished h264_aac.mp4"), 1);  // the first pass is no result
    QCOMPARE(PassLogFolders(temp.path()), 0);

    QVERIFY(LogText(w).contains(QString("Finished h264_aac.mp4: h264_aac_(new).mp4 (%1)").arg(result)));
    QVERIFY(std::filesystem::file_size(w.Jobs().OutFileList()[0].FileName) <= 1'000'000);
  }

  // The encoder overshoots a tiny target (forced here: a fixed quality, no rate at all).
  void anOutputLargerThanItsTargetIsRemovedAndTheJobFails() {
    kino::test::TempDir dir;
    TfrmMain w;
    WithoutThreadMode(w);
    const QString clip = CopyOfClip(dir, "h264_aac.mp4");
    AddThroughDialog(w, clip);  // loads the libraries
    const std::string tiny = dir.file("tiny.mp4");
    AddJob(w, clip, tiny, "-c:v mpeg4 -q:v 2 -an", TFitGoal{20'000});
    QCOMPARE(w.Jobs().Count(), 2);
    Press(&w, "btnStart");
    QCOMPARE(Cell(w, 0, colResult), QString("OK"));  // no target: read back as before
    QCOMPARE(Cell(w, 1, colProgress), QString("Failed"));
    const QString reason = Cell(w, 1, colResult);
    QVERIFY2(QRegularExpression("^The output is \\d+\\.\\d MB larger than the target "
                                "\\(\\d+\\.\\d MB of 0\\.0 MB\\); it was removed$")
                 .match(reason).hasMatch(),
             qPrintable(reason));
    QVERIFY(!std::filesystem::exists(tiny));
    QVERIFY(!w.Jobs().OutFileList()[1].Ready);
    QVERIFY(LogText(w).contains("Failed h264_aac.mp4 (tiny.mp4): " + reason));
    QCOMPARE(Buttons(w).Start, true);  // failed: Start offers it again
  }

  // With the plan of its rates, an output over its target (forced: a fixed quality far above
  // the target) is removed and the job converted once more, at a corrected rate that fits.
  void anOutputOverItsTargetIsConvertedOnceMoreAtALowerRate() {
    kino::test::TempDir dir;
    TfrmMain w;
    const QString clip = CopyOfClip(dir, "h264_aac.mp4");
    AddThroughDialog(w, clip, "btnCancel");  // loads the libraries
    const std::string tiny = dir.file("tiny.mp4");
    const TFitSource source{2'000'000, true, 320, 240, 25, false, 2, 0, "mp4"};
    AddFitted(w, clip, tiny, "-c:v mpeg4 -q:v 2 -an", source, 100'000);
    QCOMPARE(w.Jobs().Count(), 1);
    Press(&w, "btnStart");  // thread mode
    WaitForRunEnd(w);       // both runs: the buttons stay as running between them
    QCOMPARE(LogText(w).count("over the target: converting again at a lower rate"), 1);
    QCOMPARE(LogText(w).count("Converting h264_aac.mp4, pass 1 of 2"), 2);  // each try: two passes
    QCOMPARE(LogText(w).count("Converting h264_aac.mp4, pass 2 of 2"), 2);
    QCOMPARE(LogText(w).count("Finished h264_aac.mp4"), 1);  // no first pass is a result
    QVERIFY2(!LogText(w).contains("Failed"), qPrintable(LogText(w).section('\n', -12)));
    QCOMPARE(Cell(w, 0, colProgress), QString("Pass 2 of 2: 100%"));
    const QString result = Cell(w, 0, colResult);
    QVERIFY2(QRegularExpression("^0\\.\\d MB of 0\\.1 MB$").match(result).hasMatch(), qPrintable(result));
    QVERIFY(std::filesystem::file_size(tiny) <= 100'000);
    QCOMPARE(w.Jobs().Row(0).Try.Attempt, 2);
    QVERIFY(w.Jobs().Row(0).Try.VideoRate < PlanBudget(source, 100'000).VideoBitRate);
  }

  // A fitted job restored from the journal is still measured and converted once more when over.
  void aRestoredFittedJobIsStillMeasured() {
    kino::test::TempDir dir;
    const QString clip = CopyOfClip(dir, "h264_aac.mp4");
    const std::string output = dir.file("tiny.mp4");
    const TFitSource source{2'000'000, true, 320, 240, 25, false, 2, 0, "mp4"};
    {
      TfrmMain w;
      w.OpenJournal();
      AddThroughDialog(w, clip, "btnCancel");  // loads the libraries
      // Over at any rate the first time (a fixed quality), as in the test above.
      AddFitted(w, clip, output, "-c:v mpeg4 -q:v 2 -an", source, 100'000);
      QCOMPARE(w.Jobs().Count(), 1);
    }
    TfrmMain w;
    WhenModalShows([](QWidget* box) { qobject_cast<QMessageBox*>(box)->button(QMessageBox::Yes)->click(); });
    w.OpenJournal();
    QCOMPARE(w.Jobs().Count(), 1);
    QCOMPARE(w.Jobs().Row(0).Job.Fit.Target, std::int64_t(100'000));
    Press(&w, "btnStart");
    WaitForRunEnd(w);
    QCOMPARE(LogText(w).count("over the target: converting again at a lower rate"), 1);
    const QString result = Cell(w, 0, colResult);
    QVERIFY2(QRegularExpression("^0\\.\\d MB of 0\\.1 MB$").match(result).hasMatch(), qPrintable(result));
    QVERIFY(std::filesystem::file_size(output) <= 100'000);
  }

  // The corrected try failed too (a lossless encoder ignores every rate); Retry begins again at
  // the planned rate with both tries.
  void retryStartsAgainFromThePlannedRate() {
    kino::test::TempDir dir;
    TfrmMain w;
    const QString clip = CopyOfClip(dir, "h264_aac.mp4");
    AddThroughDialog(w, clip, "btnCancel");  // loads the libraries
    AddFitted(w, clip, dir.file("lossless.mkv"), "-c:v ffv1 -an",
              {2'000'000, true, 320, 240, 25, false, 2, 0, "matroska"}, 100'000);
    QCOMPARE(w.Jobs().Count(), 1);
    Press(&w, "btnStart");
    WaitForRunEnd(w);
    QCOMPARE(Cell(w, 0, colProgress), QString("Failed"));
    QCOMPARE(LogText(w).count("over the target: converting again at a lower rate"), 1);
    auto* view = w.findChild<QTreeView*>("lvFiles");
    view->selectionModel()->select(view->model()->index(0, 0),
                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    emit view->customContextMenuRequested(QPoint(4, 4));
    auto* menu = w.findChild<QMenu*>("PopupMenu1");
    menu->hide();
    QAction* retry = menu->findChild<QAction*>("mnuRetry");
    QVERIFY(retry->isEnabled());
    retry->trigger();
    WaitForRunEnd(w);
    QCOMPARE(LogText(w).count("over the target: converting again at a lower rate"), 2);
    QCOMPARE(LogText(w).count("Converting h264_aac.mp4"), 4);
    QCOMPARE(Cell(w, 0, colProgress), QString("Failed"));
    QVERIFY(!std::filesystem::exists(dir.file("lossless.mkv")));
  }

  // Without video the audio rate is corrected: an output over its target (its rate set far
  // above the plan) is converted once more and fits.
  void aSoundOnlyOutputOverItsTargetIsConvertedOnceMore() {
    kino::test::TempDir dir;
    TfrmMain w;
    // Noise: the encoder spends all the rate it is given.
    const QString clip = QString::fromStdString(dir.file("noise.flac"));
    QProcess::execute("ffmpeg", {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                 "anoisesrc=duration=10:sample_rate=48000", "-ac", "2", clip});
    AddThroughDialog(w, clip, "btnCancel");  // loads the libraries
    const std::string output = dir.file("sound.mp4");
    AddFitted(w, clip, output, "-vn -c:a aac -b:a 512k",
              {10'000'000, false, 0, 0, 0, true, 2, 96'000, "mp4"}, 250'000);
    QCOMPARE(w.Jobs().Count(), 1);
    Press(&w, "btnStart");
    WaitForRunEnd(w);
    QVERIFY2(LogText(w).count("over the target: converting again at a lower rate") == 1,
             qPrintable(LogText(w).section('\n', -8)));
    const QString result = Cell(w, 0, colResult);
    QVERIFY2(QRegularExpression("^0\\.\\d MB of 0\\.\\d MB$").match(result).hasMatch(), qPrintable(result));
    QVERIFY(std::filesystem::file_size(output) <= 250'000);
  }

  // Two fitted jobs converting at once, each with statistics of its own: both fit and nothing
  // of their passes is left.
  void fittedJobsConvertingTogetherKeepTheirPassesApart() {
    kino::test::TempDir dir, temp;
    const TTempFolderAs tempFolder(temp.path());
    TfrmMain w;
    w.findChild<QLineEdit*>("edtTasksCount")->setText("2");
    const QString clip = CopyOfClip(dir, "h264_aac.mp4");
    AddThroughDialog(w, clip, "btnCancel");  // loads the libraries
    const TFitSource source{2'000'000, true, 320, 240, 25, false, 2, 0, "mp4"};
    AddFitted(w, clip, dir.file("a.mp4"), "-c:v libx264 -an", source, 150'000);
    AddFitted(w, clip, dir.file("b.avi"), "-c:v mpeg4 -an", source, 120'000);
    QCOMPARE(w.Jobs().Count(), 2);
    Press(&w, "btnStart");
    QCOMPARE(PassLogFolders(temp.path()), 2);
    WaitForRunEnd(w);
    for (int row = 0; row < 2; ++row) {
      QCOMPARE(Cell(w, row, colProgress), QString("Pass 2 of 2: 100%"));
      QVERIFY2(QRegularExpression("^0\\.\\d MB of 0\\.1 MB$").match(Cell(w, row, colResult)).hasMatch(),
               qPrintable(Cell(w, row, colResult)));
    }
    QVERIFY(std::filesystem::file_size(dir.file("a.mp4")) <= 150'000);
    QVERIFY(std::filesystem::file_size(dir.file("b.avi")) <= 120'000);
    QCOMPARE(PassLogFolders(temp.path()), 0);
  }

  // Stopped during its first pass, or with the window closed, a job leaves no statistics and
  // no output behind. Paused while converting, so that the first pass is still running.
  void aStoppedOrClosedFirstPassLeavesNothingBehind() {
    kino::test::TempDir dir, temp;
    const TTempFolderAs tempFolder(temp.path());
    const QString clip = MakeLongClip(dir);
    // Scaled up: a first pass long enough to be caught converting.
    const TFitSource source{60'000'000, true, 1280, 960, 25, false, 2, 0, "mp4"};
    for (const bool close : {false, true}) {
      const std::string output = dir.file(close ? "closed.mp4" : "stopped.mp4");
      {
        TfrmMain w;
        AddThroughDialog(w, clip, "btnCancel");  // loads the libraries
        AddFitted(w, clip, output, "-c:v mpeg4 -an -vf scale=1280:960", source, 8'000'000);
        Press(&w, "btnStart");
        QTRY_VERIFY_WITH_TIMEOUT(!Cell(w, 0, colCurrentTime).isEmpty(), kRunTimeoutMs);
        Press(&w, "btnPause");
        QVERIFY(w.Encoder().Paused());
        QCOMPARE(w.Jobs().Row(0).Try.Pass, TFitPass::First);
        QCOMPARE(PassLogFolders(temp.path()), 1);
        if (!close) {
          Press(&w, "btnStop");
          WaitForRunEnd(w);
          QCOMPARE(Cell(w, 0, colResult), QString("Stopped"));
          QCOMPARE(PassLogFolders(temp.path()), 0);
          QVERIFY(!w.Jobs().HasFitAgain());  // no second pass follows a stop
        }
      }
      QCOMPARE(PassLogFolders(temp.path()), 0);
      QVERIFY(!std::filesystem::exists(output));
    }
  }

  void anOutputFolderThatDisappearsBeforeStartIsReported() {
    kino::test::TempDir dir;
    std::filesystem::create_directory(dir.path() / "gone");
    const std::string clip = (dir.path() / "gone" / "h264_aac.mp4").string();
    std::filesystem::copy_file(kino::test::MediaFile("h264_aac.mp4"), clip);
    TfrmMain w;
    WithoutThreadMode(w);
    AddThroughDialog(w, QString::fromStdString(clip));
    QCOMPARE(w.Jobs().Count(), 1);
    std::filesystem::remove_all(dir.path() / "gone");
    Press(&w, "btnStart");
    QCOMPARE(Cell(w, 0, colProgress), QString("Failed"));
    QVERIFY(!Cell(w, 0, colResult).isEmpty());
    QCOMPARE(Buttons(w).Clear, true);  // the window is still usable
  }

  void theQueueIsJournaledAndRestored() {
    kino::test::TempDir dir;
    const QString clip = CopyOfClip(dir, "h264_aac.mp4");
    {
      TfrmMain w;
      w.OpenJournal();
      AddThroughDialog(w, clip);
      AddThroughDialog(w, clip);
      TJobJournal journal;  // held by the window: another instance may not take it
      QVERIFY(!journal.Open(TfrmMain::DefaultJournalPath().toStdString()));
    }
    // The window went without finishing its jobs, as a crash would leave them: the first had
    // begun its output, the second never started and the user put a file at its name.
    std::string first, second;
    {
      TJobJournal peek;
      QVERIFY(peek.Open(TfrmMain::DefaultJournalPath().toStdString()));
      QCOMPARE(peek.Jobs().size(), size_t(2));
      QVERIFY(peek.Jobs()[1].State == TJournalState::Queued);
      first = peek.Jobs()[0].OutputName();
      second = peek.Jobs()[1].OutputName();
      std::ofstream(first) << "half written";
      QVERIFY(peek.SetStarted(0, MadeFiles(peek.Jobs()[0].Outputs)));
    }
    std::ofstream(second) << "the user's";
    TfrmMain w;
    WithoutThreadMode(w);
    WhenModalShows([](QWidget* box) {
      QVERIFY(qobject_cast<QMessageBox*>(box)->text().contains("2 job(s)"));
      qobject_cast<QMessageBox*>(box)->button(QMessageBox::Yes)->click();
    });
    w.OpenJournal();
    QCOMPARE(w.Jobs().Count(), 1);  // the second is not restored to write over the user's file
    QCOMPARE(QString::fromStdString(w.Jobs().OutFileList()[0].FileName), QString::fromStdString(first));
    QVERIFY(!std::filesystem::exists(first));  // what the program made was removed
    std::ifstream kept(second);
    QCOMPARE(std::string(std::istreambuf_iterator<char>(kept), {}), std::string("the user's"));
    Press(&w, "btnStart");
    QCOMPARE(Cell(w, 0, colResult), QString("OK"));
    TJobJournal after;
    QVERIFY(!after.Open(TfrmMain::DefaultJournalPath().toStdString()));  // still the window's
  }

  void lowDiskSpacePausesTheRun() {
    kino::test::TempDir dir;
    QSettings().setValue("Run/MinFree", "1000000G");  // more than any disk here has
    TfrmMain w;
    AddThroughDialog(w, MakeLongClip(dir));
    w.findChild<QCheckBox*>("chkThreadMode")->setChecked(true);
    Press(&w, "btnStart");
    QTRY_VERIFY_WITH_TIMEOUT(w.Encoder().Paused(), 10000);
    QCOMPARE(Buttons(w), (TButtons{false, false, false, false, true, false, true}));
    QVERIFY(LogText(w).contains("Low disk space"));
    Press(&w, "btnStop");
    WaitForRunEnd(w);
  }

  void exitWhileConvertingAsksAndStopsFirst() {
    kino::test::TempDir dir;
    TfrmMain w;
    AddThroughDialog(w, MakeLongClip(dir));
    w.show();
    Press(&w, "btnStart");
    QTRY_VERIFY_WITH_TIMEOUT(!Cell(w, 0, colCurrentTime).isEmpty(), kRunTimeoutMs);
    QString asked;
    WhenModalShows([&](QWidget* box) {
      asked = qobject_cast<QMessageBox*>(box)->text();
      qobject_cast<QMessageBox*>(box)->button(QMessageBox::Cancel)->click();
    });
    Press(&w, "btnExit");
    QVERIFY(asked.contains("Stop the conversion and exit?"));
    QVERIFY(w.isVisible());
    QVERIFY(w.Encoder().Working() && !w.Encoder().Terminated());  // still converting
    WhenModalShows([](QWidget* box) {
      for (QAbstractButton* b : qobject_cast<QMessageBox*>(box)->buttons())
        if (b->text().remove('&') == "Stop and Exit") b->click();
    });
    Press(&w, "btnExit");
    QTRY_VERIFY_WITH_TIMEOUT(!w.isVisible(), kRunTimeoutMs);  // closed once the outputs were finished
    QCOMPARE(Cell(w, 0, colResult), QString("Stopped"));
    QVERIFY(LogText(w).contains(" is partial"));
  }

  void optionsAreKeptBetweenSessions() {
    {
      TfrmMain w;
      w.findChild<QCheckBox*>("chkThreadMode")->setChecked(false);
      w.findChild<QLineEdit*>("edtTasksCount")->setText("3");
      w.findChild<QAbstractButton*>("rdoLogLevel7")->click();  // Debug
      w.findChild<QAbstractButton*>("rdoPriority0")->click();  // Idle
      w.close();
    }
    TfrmMain w;
    QVERIFY(!w.findChild<QCheckBox*>("chkThreadMode")->isChecked());
    QCOMPARE(w.findChild<QLineEdit*>("edtTasksCount")->text(), QString("3"));
    QVERIFY(w.findChild<QAbstractButton*>("rdoLogLevel7")->isChecked());
    QVERIFY(w.findChild<QAbstractButton*>("rdoPriority0")->isChecked());
  }

  void keysAndAccelerators() {
    kino::test::TempDir dir;
    TfrmMain w;
    for (QPushButton* button : w.centralWidget()->findChildren<QPushButton*>())
      QVERIFY2(button->text().contains('&'), qPrintable(button->objectName()));
    const auto action = [&](const char* name) { return w.findChild<QAction*>(name); };
    QCOMPARE(action("mnuAddFiles")->shortcut(), QKeySequence(QKeySequence::Open));
    QCOMPARE(action("mnuExit")->shortcut(), QKeySequence(QKeySequence::Quit));
    QCOMPARE(action("mnuRemove")->shortcut(), QKeySequence(QKeySequence::Delete));
    AddThroughDialog(w, CopyOfClip(dir, "h264_aac.mp4"));
    auto* view = w.findChild<QTreeView*>("lvFiles");
    view->setCurrentIndex(view->model()->index(0, 0));
    action("mnuRemove")->trigger();  // what Delete does
    QCOMPARE(w.Jobs().Count(), 0);
    QVERIFY(!action("mnuRemove")->isEnabled());
  }

  void theAboutBoxNamesTheVersions() {
    TfrmMain w;
    QString text;
    WhenModalShows([&](QWidget* box) {
      text = qobject_cast<QMessageBox*>(box)->text();
      box->close();
    });
    w.findChild<QAction*>("mnuAbout")->trigger();
    QVERIFY2(text.contains("Kinorama " KINORAMA_TEST_VERSION), qPrintable(text));
    QVERIFY(text.contains("Licences"));
  }

  void thePreviewIsANormalWindowScaledDown() {
    TPreviewForm preview;
    auto picture = std::make_shared<TPreviewPicture>();
    picture->Width = 960, picture->Height = 540, picture->Stride = 960 * 4;
    picture->Source = {1280, 720};
    picture->Pixels.assign(std::size_t(picture->Stride) * picture->Height, 0x80);
    preview.ShowPicture(picture, "task 1");
    QVERIFY(preview.isVisible());
    const Qt::WindowFlags flags = preview.windowFlags();
    QVERIFY(!(flags & Qt::FramelessWindowHint) && !(flags & Qt::WindowStaysOnTopHint));
    QCOMPARE(flags & Qt::WindowType_Mask, Qt::Window);
    const QSize half = preview.screen()->availableGeometry().size() / 2;
    QVERIFY(preview.width() <= half.width() && preview.height() <= half.height());
    QCOMPARE(preview.width() * 720 / 1280, preview.height());  // the picture's shape
    QCOMPARE(preview.windowTitle(), QString("task 1"));
  }

  void thePopupFollowsTheButtonsAndTheTargetRow() {
    kino::test::TempDir dir;
    TfrmMain w;
    auto* view = w.findChild<QTreeView*>("lvFiles");
    auto* menu = w.findChild<QMenu*>("PopupMenu1");
    const auto popup = [&] {
      emit view->customContextMenuRequested(QPoint(4, 4));
      menu->hide();
    };
    const auto enabled = [&](const char* name) { return menu->findChild<QAction*>(name)->isEnabled(); };
    popup();
    QVERIFY(enabled("mnuAdd") && !enabled("mnuRemove") && !enabled("mnuClear"));
    QVERIFY(!enabled("mnuPlay") && !enabled("mnuOpenFolder"));
    AddThroughDialog(w, CopyOfClip(dir, "h264_aac.mp4"));
    popup();
    QVERIFY(enabled("mnuRemove") && enabled("mnuClear") && enabled("mnuOpenFolder"));
    QVERIFY(!enabled("mnuPlay"));  // not converted yet
    WithoutThreadMode(w);
    Press(&w, "btnStart");
    popup();
    QVERIFY(enabled("mnuPlay"));  // no selection: the last job
    QVERIFY(enabled("mnuAdd") && enabled("mnuClear"));
  }
};

QTEST_MAIN(MainFormTest)
#include "main_form_test.moc"
