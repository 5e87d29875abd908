// The presets of the output options dialog: saved, listed, applied, renamed and deleted through
// its controls, and the same jobs from the command line's --preset.
#include <QInputDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <clocale>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "app/option_form.h"
#include "app/qt_dispatcher.h"
#include "media/encoder/custom_encoder.h"
#include "model/output_options_builder.h"
#include "model/preset_json.h"
#include "model/preset_store.h"
#include "tests/common/test_env.h"
#include "tests/widgets/widget_test_support.h"

using namespace kino;
using namespace kino::app;
using kino::test::Child;
using kino::test::Press;
using kino::test::WhenModalShows;

namespace {

// Compares settings through the preset JSON they would be saved as, so two values match when every
// saved field matches.
std::string Document(const TOutputSettings& s) { return PresetToJson(s).dump(); }

// Settings far from the defaults in every group of the dialog.
TOutputSettings Chosen() {
  TOutputSettings s;
  s.Format = 15;  // WebM
  s.AudioChannels = 2;
  s.AudioSampleRate = 3;
  s.AdjustVolume = true;
  s.AudioVolume = "300";
  s.FrameSize = 6;
  s.FrameRate = 4;
  s.AspectRatio = 1;
  s.VideoBitRate = "700";
  s.AudioBitRate = "96";
  s.Crop = true;
  s.CropMargins = {"4", "4", "8", "8"};
  s.Pad = true;
  s.PadMargins = {"2", "2", "0", "0"};
  s.VideoInputHook = true;
  s.VideoOutputHook = false;
  s.AudioHook = true;
  s.HoriFlip = true;
  s.Negate = true;
  s.Deinterlace = true;
  s.Rotate = true;
  s.RotateAngle = "30";
  s.Brightness = true;
  s.BrightnessValue = 20;
  s.Saturation = true;
  s.SaturationValue = -40;
  s.Overwrite = true;
  return s;
}

// Answers the name question with name, then (when asked) whether to replace with replace.
void AnswerName(const QString& name, std::optional<bool> replace = std::nullopt) {
  // The replace question opens only after the name is accepted, so its handler is queued from
  // inside the name handler, before accept; without replace no question is expected.
  WhenModalShows([name, replace](QWidget* modal) {
    auto* input = qobject_cast<QInputDialog*>(modal);
    QVERIFY(input);
    if (replace)
      WhenModalShows([yes = *replace](QWidget* box) {
        auto* question = qobject_cast<QMessageBox*>(box);
        QVERIFY(question);
        question->button(yes ? QMessageBox::Yes : QMessageBox::No)->click();
      });
    input->setTextValue(name);
    input->accept();
  });
}

// Clicks Yes or No on the next message box, such as the delete question.
void AnswerQuestion(bool yes) {
  WhenModalShows([yes](QWidget* box) {
    auto* question = qobject_cast<QMessageBox*>(box);
    QVERIFY(question);
    question->button(yes ? QMessageBox::Yes : QMessageBox::No)->click();
  });
}

// Item texts of lstPresets in their list order.
QStringList Listed(QWidget& dialog) {
  QStringList names;
  auto* list = Child<QListWidget>(dialog, "lstPresets");
  for (int i = 0; i < list->count(); ++i) names << list->item(i)->text();
  return names;
}

// Makes the exactly matching item current, failing the test when no such item is listed.
void SelectPreset(QWidget& dialog, const QString& name) {
  auto* list = Child<QListWidget>(dialog, "lstPresets");
  const auto found = list->findItems(name, Qt::MatchExactly);
  QVERIFY(!found.isEmpty());
  list->setCurrentItem(found.front());
}

// Exit code and both output streams of one command line run.
struct TRun {
  int code;
  QByteArray out, err;
};

}  // namespace

class PresetPanelTest : public QObject {
  Q_OBJECT
  QTemporaryDir config;
  std::unique_ptr<TRIVazazir> encoder;

  // A store on the same folder the dialog uses, for checking or planting preset files directly.
  TPresetStore Store() const { return TPresetStore(PresetFolder()); }

  // Runs the KINORAMA_CLI program with args, waits up to 60 s for it to end and keeps what it
  // printed.
  TRun RunCli(const QStringList& args) {
    QProcess cli;
    cli.start(KINORAMA_CLI, args);
    cli.waitForFinished(60000);
    return {cli.exitCode(), cli.readAllStandardOutput(), cli.readAllStandardError()};
  }

  // The name answer must be queued before the press, because the save button opens the name
  // dialog.
  void Save(TfrmOption& dialog, const QString& name, std::optional<bool> replace = std::nullopt) {
    AnswerName(name, replace);
    Press(&dialog, "btnSavePreset");
  }

 private slots:
  void initTestCase() {
    std::setlocale(LC_NUMERIC, "C");
    QVERIFY(config.isValid());
    // The dialog and any command line started later then read and write presets in the temporary
    // folder, not in the user's configuration.
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());  // the command line inherits it
    InstallQtDispatcher();
    encoder = std::make_unique<TRIVazazir>();
    QVERIFY(encoder->LoadAVLib(""));
  }
  // Each test starts with no presets; remove_all takes the folder with its files.
  void init() { std::filesystem::remove_all(PresetFolder()); }
  void cleanupTestCase() { encoder.reset(); }

  void aSavedPresetSetsEveryControlWhenApplied() {
    // The preset folder is Kinorama/presets under XDG_CONFIG_HOME.
    QCOMPARE(QString::fromStdString(PresetFolder()), config.filePath("Kinorama/presets"));
    {
      // The first dialog is destroyed before the second is made, so the second lists what it finds
      // on disk.
      TfrmOption dialog;
      dialog.ApplySettings(Chosen());
      Save(dialog, "Web small");
      QCOMPARE(Listed(dialog), QStringList{"Web small"});
    }
    TfrmOption dialog;
    QCOMPARE(Listed(dialog), QStringList{"Web small"});
    // Apply stays off until a preset is selected.
    QVERIFY(!Child<QPushButton>(dialog, "btnApplyPreset")->isEnabled());
    SelectPreset(dialog, "Web small");
    Press(&dialog, "btnApplyPreset");
    QCOMPARE(Document(dialog.Settings()), Document(Chosen()));
  }

  void savingOverAPresetAsksFirst() {
    TfrmOption dialog;
    Save(dialog, "Mail");
    dialog.ApplySettings(Chosen());
    // The first Mail holds the defaults; declining the replace keeps kDefaultFormat, accepting
    // writes Chosen's format, and either way one Mail is listed.
    Save(dialog, "Mail", false);
    std::string error;
    QCOMPARE(Store().Load("Mail", error)->Format, kDefaultFormat);
    Save(dialog, "Mail", true);
    QCOMPARE(Store().Load("Mail", error)->Format, Chosen().Format);
    QCOMPARE(Listed(dialog), QStringList{"Mail"});
  }

  void aNameThatCannotBeAFileIsRefusedWithItsReason() {
    TfrmOption dialog;
    // Three modals in turn: the name dialog, the warning naming '..', then the name dialog again
    // holding the refused name, which is cancelled; each handler queues the next one before
    // closing its own box.
    WhenModalShows([](QWidget* modal) {
      WhenModalShows([](QWidget* box) {
        auto* warning = qobject_cast<QMessageBox*>(box);
        QVERIFY(warning);
        QVERIFY(warning->text().contains("'..'"));
        // The name is asked again; giving up saves nothing.
        WhenModalShows([](QWidget* again) {
          auto* input = qobject_cast<QInputDialog*>(again);
          QVERIFY(input);
          QCOMPARE(input->textValue(), QString("../escape"));
          input->reject();
        });
        warning->accept();
      });
      auto* input = qobject_cast<QInputDialog*>(modal);
      input->setTextValue("../escape");
      input->accept();
    });
    Press(&dialog, "btnSavePreset");
    QVERIFY(Listed(dialog).isEmpty());
    // The presets folder is Kinorama/presets, so "../escape" would have landed as
    // Kinorama/escape.json.
    QVERIFY(!std::filesystem::exists(config.filePath("Kinorama/escape.json").toStdString()));
  }

  void renameAndDelete() {
    TfrmOption dialog;
    Save(dialog, "First");
    Save(dialog, "Second");
    SelectPreset(dialog, "First");
    // Renaming First to the existing Second and declining the replace leaves both as they were.
    AnswerName("Second", false);
    Press(&dialog, "btnRenamePreset");
    QCOMPARE(Listed(dialog), (QStringList{"First", "Second"}));

    SelectPreset(dialog, "First");
    AnswerName("Renamed");
    Press(&dialog, "btnRenamePreset");
    QCOMPARE(Listed(dialog), (QStringList{"Renamed", "Second"}));

    SelectPreset(dialog, "Second");
    // Declining the delete question keeps Second; accepting removes it.
    AnswerQuestion(false);
    Press(&dialog, "btnDeletePreset");
    QCOMPARE(Listed(dialog), (QStringList{"Renamed", "Second"}));
    SelectPreset(dialog, "Second");
    AnswerQuestion(true);
    Press(&dialog, "btnDeletePreset");
    QCOMPARE(Listed(dialog), QStringList{"Renamed"});
  }

  void aDamagedPresetIsReportedAndSkipped() {
    std::string error;
    // Good is written through the store; Newer is a valid preset whose version is one above
    // kPresetVersion, and Broken is JSON cut off partway.
    QVERIFY(Store().Save("Good", TOutputSettings{}, false, error) == TPresetStore::TWrite::Done);
    nlohmann::json newer = PresetToJson(Chosen());
    newer["version"] = kPresetVersion + 1;
    std::ofstream(Store().FileOf("Newer")) << newer.dump();
    std::ofstream(Store().FileOf("Broken")) << "{\"format\": \"kinorama-preset\", \"vers";
    TfrmOption dialog;
    // Only Good is listed, and the problems label names Broken and mentions a newer version.
    QCOMPARE(Listed(dialog), QStringList{"Good"});
    auto* problems = Child<QLabel>(dialog, "lblPresetProblems");
    QVERIFY(!problems->isHidden());
    QVERIFY2(problems->text().contains("\"Broken\"") && problems->text().contains("newer version"),
             qPrintable(problems->text()));
  }

  // The same preset gives the same option strings and file names in both front ends.
  void theCommandLineBuildsTheJobsTheDialogBuilds() {
    const std::string clip = kino::test::MediaFile("h264_aac.mp4");
    TFFDecoder* decoder = encoder->Decoder();
    QVERIFY(decoder->LoadFile(clip));
    TfrmOption dialog;
    // The command line finds the watermark picture beside itself.
    dialog.SetBuildEnvironment(MachineEnvironment(
        std::filesystem::path(KINORAMA_CLI).parent_path().string() + "/"));
    dialog.SetDecoder(decoder);
    TOutputSettings chosen = Chosen();
    // A watermark and an output folder are added so the watermark path and output file name are
    // compared too.
    chosen.WaterMark = true;
    chosen.OutPath = config.path().toStdString() + "/";
    dialog.ApplySettings(chosen);
    Save(dialog, "Both ends");
    const TOutputOptions out = dialog.OutputOptions();
    const TInputOptions in = dialog.InputOptions();
    decoder->CloseFile();

    // --dry-run with --json prints the jobs instead of converting; the first input and output must
    // carry the dialog's strings, and no output file may appear.
    const TRun run = RunCli({"--preset", "Both ends", "--dry-run", "--json", "-i",
                             QString::fromStdString(clip)});
    QVERIFY2(run.code == 0, run.err.constData());
    const QJsonObject job = QJsonDocument::fromJson(run.out).object();
    const QJsonObject output = job["outputs"].toArray().at(0).toObject();
    const QJsonObject input = job["inputs"].toArray().at(0).toObject();
    QCOMPARE(output["options"].toString().toStdString(), out.Options);
    QCOMPARE(output["file"].toString().toStdString(), out.FileName);
    QCOMPARE(input["options"].toString().toStdString(), in.Options);
    QCOMPARE(input["file"].toString().toStdString(), in.FileName);
    QVERIFY(!std::filesystem::exists(out.FileName));
  }

  // A preset saved with a target size is fitted on the command line, not converted at its rates.
  void aPresetsTargetSizeIsKeptOnTheCommandLine() {
    TOutputSettings fits;
    fits.FitToSize = true;
    fits.TargetSizeMB = "0.15";
    fits.VideoBitRate = "5000";  // far above the target: only fitting keeps the output small
    // A folder of its own, so the written outputs can be counted.
    fits.OutPath = config.path().toStdString() + "/fitted/";
    std::filesystem::create_directories(fits.OutPath);
    std::string error;
    QVERIFY(Store().Save("Fits", fits, false, error) == TPresetStore::TWrite::Done);

    const TRun run = RunCli({"--preset", "Fits", "--quiet", "-i",
                             QString::fromStdString(kino::test::MediaFile("h264_aac.mp4"))});
    QVERIFY2(run.code == 0, run.err.constData());
    // 0.15 MB reported with one decimal may read 0.1 or 0.2 depending on rounding, so both are
    // accepted.
    QVERIFY2(run.out.contains(" MB of 0.1 MB") || run.out.contains(" MB of 0.2 MB"),
             run.out.constData());
    int outputs = 0;
    // Exactly one file must be written, at most 150,000 bytes, the 0.15 MB target.
    for (const auto& entry : std::filesystem::directory_iterator(fits.OutPath)) {
      ++outputs;
      QVERIFY2(entry.file_size() <= 150000, entry.path().c_str());
    }
    QCOMPARE(outputs, 1);
  }

  void theCommandLineListsPresetsAndRefusesBadOnes() {
    std::string error;
    QVERIFY(Store().Save("Good", TOutputSettings{}, false, error) == TPresetStore::TWrite::Done);
    // A file holding only "[" is not valid JSON.
    std::ofstream(Store().FileOf("Broken")) << "[";
    // The listing gives valid presets one per line on standard output and names the broken one on
    // standard error.
    const TRun list = RunCli({"--list-presets"});
    QCOMPARE(list.code, 0);
    QCOMPARE(list.out, QByteArray("Good\n"));
    QVERIFY2(list.err.contains("\"Broken\""), list.err.constData());

    const QString clip = QString::fromStdString(kino::test::MediaFile("h264_aac.mp4"));
    struct TBad {
      const char* preset;
      const char* message;
    };
    // Each bad case, from names with path parts to an absent preset or a damaged file, must end
    // with exit code 2, its reason on standard error and nothing on standard output.
    for (const TBad& bad : {TBad{"../Good", "'..'"}, TBad{"a/b", "'/'"}, TBad{"", "needs a name"},
                            TBad{"Missing", "no preset \"Missing\""},
                            TBad{"Broken", "not JSON"}}) {
      const TRun run = RunCli({"--preset", bad.preset, "-i", clip});
      QVERIFY2(run.code == 2, bad.preset);
      QVERIFY2(run.err.contains(bad.message), run.err.constData());
      QVERIFY(run.out.isEmpty());
    }
  }
};

// QTEST_MAIN creates the application and runs the private slots; the moc include is needed because
// the Q_OBJECT class is defined in this .cpp file.
QTEST_MAIN(PresetPanelTest)
#include "preset_panel_test.moc"
