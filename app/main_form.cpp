/*
 * Runs the conversion queue's window. The job list, its table model, the encoder object, the
 * library logger and the caption drawing all live here. Files arrive from the Add dialog, from
 * drops or from the command line; each is inspected with the encoder's shared decoder, configured
 * in the options dialog and added to the job list. The model is told of each change to the list,
 * and the job journal is saved after each one. A run is started from the list. The encoder's
 * progress and terminate callbacks update rows, the log and the journal, and the end of a run may
 * start a second run for outputs that must be converted again. Closing unhooks every callback and
 * stops the encoder.
 */
#include "app/main_form.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QScrollBar>
#include <QSettings>
#include <QShortcut>
#include <QStandardPaths>
#include <QStatusBar>

#include <algorithm>


#include "app/about_box.h"
#include "app/caption_editor/caption_form.h"
#include "app/desktop.h"
#include "app/job_table_model.h"
#include "app/log_view.h"
#include "app/option_form.h"
#include "app/screen_fit.h"
#include "ui_main_form.h"

namespace kino::app {

namespace {

// Both log views (the job log and Details) keep this many lines.
constexpr int kLogLines = 20000;  // each log view keeps the newest lines only

// Written as alternating name and pattern list, turned into dialog filters by NameFilters.
const char* const kFileFilter =
    "Video/Audio/Picture Files|*.3GP;*.ASF;*.AVI;*.AVM;*.AVS;*.DAT;*.FLV;*.MKV;*.MOV;*.MP4;"
    "*.MPEG;*.MPG;*.NSV;*.OGM;*.RM;*.RMVB;*.TP;*.TS;*.VOB;*.WMV;*.AAC;*.AC3;*.APE;*.DTS;*.FLAC;"
    "*.M4A;*.MKA;*.MP2;*.MP3;*.MPA;*.MPC;*.OFR;*.OGG;*.RA;*.TTA;*.WAV;*.WMA;*.BMP;*.GIF;*.JPEG;"
    "*.JPG;*.PNG;|Video Files|*.3GP;*.ASF;*.AVI;*.AVM;*.AVS;*.DAT;*.FLV;*.MKV;*.MOV;*.MP4;*.MPEG;"
    "*.MPG;*.NSV;*.OGM;*.RM;*.RMVB;*.TP;*.TS;*.VOB;*.WMV;|Audio Files|*.AAC;*.AC3;*.APE;*.DTS;"
    "*.FLAC;*.M4A;*.MKA;*.MP2;*.MP3;*.MPA;*.MPC;*.OFR;*.OGG;*.RA;*.TTA;*.WAV;*.WMA;|Picture "
    "Files|*.BMP;*.GIF;*.JPEG;*.JPG;*.PNG;|All Files|*.*";

// Shown in the log at start-up. Job lines appended later follow it.
const char* const kUsageNote[] = {
    "* Thread Mode converts in threads of its own, so the window stays free and Stop, Pause and "
    "Resume act at once.",
    "  * Tasks Count is how many files are converted at the same time.",
    "  * A Thread Priority below Normal leaves other programs the computer first.",
    "* Log Level sets how much the media libraries report (see Details).",
    "* Thread Priority applies in Thread Mode only."};

// The file the encoder's decoder holds for adding a job, closed when the adding is done.
struct TInspectedFile {
  // The encoder's single decoder, shared by every inspection.
  TFFDecoder* decoder;
  // Closing here means every return from the adding path leaves the decoder free for the next
  // file.
  ~TInspectedFile() { decoder->CloseFile(); }
};

// "Name|patterns|Name|patterns…" as the file dialog's name filters ("Name (*.a *.b)"); the
// patterns match in any letter case.
QStringList NameFilters(const QString& filter) {
  // Parts are taken in name–pattern pairs. A trailing name without patterns is dropped, and "All
  // Files|*.*" becomes "All Files (*.*)".
  const QStringList parts = filter.split('|');
  QStringList filters;
  for (int i = 0; i + 1 < parts.size(); i += 2) {
    QStringList patterns;
    for (const QString& p : parts[i + 1].split(';', Qt::SkipEmptyParts)) {
      QString any;
      // Each letter becomes a two-case bracket, so "*.MP4" becomes "*.[mM][pP]4" and matches .mp4
      // files as well.
      for (QChar c : p) any += c.isLetter() ? QString("[%1%2]").arg(c.toLower(), c.toUpper()) : QString(c);
      patterns << any;
    }
    filters << QString("%1 (%2)").arg(parts[i], patterns.join(' '));
  }
  return filters;
}

// "Finished <input>: <output>", with its size against the target when it had one.
QString FinishedLine(const TJobRow& row) {
  QString line = QString("Finished %1: %2").arg(QString::fromStdString(row.Cells[colInput]),
                                                QString::fromStdString(row.Cells[colOutput]));
  // FitText is set only for jobs with a size target.
  if (!row.FitText.empty()) line += QString(" (%1)").arg(QString::fromStdString(row.FitText));
  return line;
}

// "Converting <input>", with the pass when the job takes two.
QString ConvertingLine(const TJobRow& row) {
  QString line = QString("Converting %1").arg(QString::fromStdString(row.Cells[colInput]));
  // Single-pass jobs get no pass note.
  if (row.Try.TwoEncodes)
    line += row.Try.Pass == TFitPass::First ? ", pass 1 of 2" : ", pass 2 of 2";
  return line;
}

}  // namespace

// The theme's icon, or the style's standard one when the theme has none.
QIcon ThemeIcon(const char* name, QStyle::StandardPixmap fallback) {
  return QIcon::fromTheme(name, QApplication::style()->standardIcon(fallback));
}

TfrmMain::TfrmMain(QWidget* parent)
    : QMainWindow(parent),
      ui(std::make_unique<Ui::TfrmMain>()),
      FFLogger(std::make_unique<TFFLogger>()),
      RIVazazir(std::make_unique<TRIVazazir>()) {
  ui->setupUi(this);
  // The model reads FJobs by reference, so it must exist before the view is given it.
  FJobModel = new TJobTableModel(FJobs, this);
  ui->lvFiles->setModel(FJobModel);
  for (int c = 0; c < kJobColumns; ++c)
    ui->lvFiles->header()->resizeSection(c, TJobTableModel::kColumnWidths[c]);
  // The last column takes what is left of the width; the list and the log take the height.
  ui->lvFiles->header()->setStretchLastSection(true);
  ui->splitter->setStretchFactor(0, 3);
  ui->splitter->setStretchFactor(1, 2);
  // Both log views are created before anything below can write to them.
  FLog = new TLogView(ui->mmoLog, kLogLines, this);
  FDetails = new TLogView(ui->mmoDetails, kLogLines, this);
  // The button ids are later read back as TLogLevel and TThreadPriority values, so LoadSettings
  // needs these groups in place.
  FLogLevels = RadioGroup(ui->grpLogLevel, "rdoLogLevel", llInfo);
  FPriorities = RadioGroup(ui->grpPriority, "rdoPriority", tpLower);
  // A one-second poll, started only for runs in thread mode.
  FDiskTimer.setInterval(1000);
  connect(&FDiskTimer, &QTimer::timeout, this, &TfrmMain::PollDiskSpace);
  setAcceptDrops(true);
  FormCreate();
  // ConnectControls must come before SetButtons, which updates the popup's actions by name and so
  // needs the menu built.
  ConnectControls();
  AttachEvents();
  SetButtons(TRunState::Empty);
  LoadSettings();
  ui->btnAdd->setFocus();
  // Changes to the caption editor's table are passed straight on to the drawing used by the video
  // hooks.
  FCaptionEditor = new TForm1(this);
  connect(FCaptionEditor, &TForm1::CaptionsChanged, this,
          [this](const TCaptionTable& table, const TCaptionProperties& defaults) {
            FCaptionDrawing.SetCaptions(table, defaults);
          });
}

TfrmMain::~TfrmMain() {
  // Safe to call after closeEvent has run it: it acts only once.
  FormCloseQuery();
  SaveSettings();
  // Tasks are cleared before the encoder is destroyed further down.
  RIVazazir->ClearTasks();
  // Waiting for the encoder's threads runs the event loop, which may still paint the job list
  // or fire the timers: the encoder goes while the list and everything else are still here.
  FDiskTimer.stop();
  RIVazazir.reset();
}

void TfrmMain::FormCreate() {
  // Set again here, as main does before building the window.
  QApplication::setApplicationName("Kinorama");
  setWindowTitle("Kinorama");
  QString note;
  for (const char* line : kUsageNote) note += QString::fromUtf8(line) + '\n';
  ui->mmoLog->setPlainText(note);
  // A single dialog is kept, so it remembers its folder and selected filter between adds.
  OpenDialog1 = new QFileDialog(this, "Open");
  OpenDialog1->setObjectName("OpenDialog1");
  OpenDialog1->setFileMode(QFileDialog::ExistingFile);
  OpenDialog1->setAcceptMode(QFileDialog::AcceptOpen);
  OpenDialog1->setNameFilters(NameFilters(kFileFilter));
}

// Sets the button icons, wires buttons and options, and builds the menus. Every action gets an
// object name that UpdateJobActions looks up later.
void TfrmMain::ConnectControls() {
  const struct {
    QPushButton* button;
    const char* icon;
    QStyle::StandardPixmap fallback;
  } icons[] = {{ui->btnAdd, "list-add", QStyle::SP_FileDialogNewFolder},
               {ui->btnRemove, "list-remove", QStyle::SP_TrashIcon},
               {ui->btnClear, "edit-clear", QStyle::SP_DialogResetButton},
               {ui->btnStart, "media-playback-start", QStyle::SP_MediaPlay},
               {ui->btnStop, "media-playback-stop", QStyle::SP_MediaStop},
               {ui->btnPause, "media-playback-pause", QStyle::SP_MediaPause},
               {ui->btnResume, "media-seek-forward", QStyle::SP_MediaSeekForward},
               {ui->Button1, "insert-text", QStyle::SP_FileDialogDetailedView},
               {ui->btnExit, "application-exit", QStyle::SP_DialogCloseButton}};
  for (const auto& i : icons) i.button->setIcon(ThemeIcon(i.icon, i.fallback));
  connect(ui->btnAdd, &QPushButton::clicked, this, &TfrmMain::btnAddClick);
  connect(ui->btnRemove, &QPushButton::clicked, this, &TfrmMain::btnRemoveClick);
  connect(ui->btnClear, &QPushButton::clicked, this, &TfrmMain::btnClearClick);
  connect(ui->btnStart, &QPushButton::clicked, this, &TfrmMain::btnStartClick);
  connect(ui->btnStop, &QPushButton::clicked, this, &TfrmMain::btnStopClick);
  connect(ui->btnPause, &QPushButton::clicked, this, &TfrmMain::btnPauseClick);
  connect(ui->btnResume, &QPushButton::clicked, this, &TfrmMain::btnResumeClick);
  connect(ui->btnExit, &QPushButton::clicked, this, &QWidget::close);
  connect(ui->Button1, &QPushButton::clicked, this, &TfrmMain::Button1Click);
  // Preview is switched on the encoder at once, even during a run.
  connect(ui->chkPreview, &QCheckBox::toggled, this,
          [this](bool on) { RIVazazir->SetPreview(on); });
  // A new log level takes effect at once and is stored immediately; SaveSettings does not write
  // it.
  connect(FLogLevels, &QButtonGroup::idClicked, this, [this](int id) {
    FFLogger->SetLogLevel(TLogLevel(id));
    QSettings().setValue("Main/LogLevel", id);
  });

  PopupMenu1 = new QMenu(this);
  PopupMenu1->setObjectName("PopupMenu1");
  // Adds a popup entry with an object name, so UpdateJobActions can find it.
  const auto item = [this](const char* name, const char* text, void (TfrmMain::*slot)()) {
    QAction* action = PopupMenu1->addAction(text, this, slot);
    action->setObjectName(name);
    return action;
  };
  QMenu* file = menuBar()->addMenu("&File");
  file->setObjectName("mnuFile");
  QAction* addFiles = file->addAction(ThemeIcon("document-open", QStyle::SP_DialogOpenButton),
                                      "&Add Files...", this, &TfrmMain::btnAddClick);
  addFiles->setObjectName("mnuAddFiles");
  addFiles->setShortcut(QKeySequence::Open);
  file->addSeparator();
  QAction* quit = file->addAction(ThemeIcon("application-exit", QStyle::SP_DialogCloseButton),
                                  "E&xit", this, &QWidget::close);
  quit->setObjectName("mnuExit");
  quit->setShortcut(QKeySequence::Quit);

  item("mnuAdd", "&Add", &TfrmMain::btnAddClick);
  item("mnuRemove", "&Remove", &TfrmMain::btnRemoveClick)->setShortcut(QKeySequence::Delete);
  item("mnuClear", "C&lear", &TfrmMain::btnClearClick);
  PopupMenu1->addSeparator();
  item("mnuRetry", "Re&try", &TfrmMain::mnuRetryClick);
  item("mnuReset", "R&eset", &TfrmMain::mnuResetClick);
  PopupMenu1->addSeparator();
  item("mnuPlay", "&Play Output", &TfrmMain::mnuPlayClick);
  item("mnuOpenFolder", "&Open Folder", &TfrmMain::mnuOpenFolderClick);
  connect(ui->lvFiles, &QWidget::customContextMenuRequested, this, &TfrmMain::PopupMenu1Popup);
  // The same entries in the menu bar, for the keyboard (Alt+J) and for assistive tools, which
  // do not see pop-up menus.
  QMenu* jobs = menuBar()->addMenu("&Jobs");
  jobs->setObjectName("mnuJobs");
  // The menu bar shares the same QAction objects, so enabling an entry in one place enables it in
  // the other.
  jobs->addActions(PopupMenu1->actions());
  // The Jobs menu re-reads the job states each time it opens, as the popup does.
  connect(jobs, &QMenu::aboutToShow, this, &TfrmMain::UpdateJobActions);
  connect(ui->lvFiles->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          &TfrmMain::UpdateJobActions);

  QMenu* help = menuBar()->addMenu("&Help");
  help->setObjectName("mnuHelp");
  help->addAction(ThemeIcon("help-about", QStyle::SP_MessageBoxInformation), "&About Kinorama",
                  this, [this] { ShowAboutBox(this, RIVazazir->AVLibLoaded()); })
      ->setObjectName("mnuAbout");
  // The list's menu from the keyboard, wherever the focus is in the window.
  for (const QKeySequence& keys : {QKeySequence(Qt::Key_Menu), QKeySequence(Qt::SHIFT | Qt::Key_F10)})
    connect(new QShortcut(keys, this), &QShortcut::activated, this, [this] {
      // The menu opens at the current row's centre, or at the viewport's corner when there is no
      // current row.
      const QRect current = ui->lvFiles->visualRect(ui->lvFiles->currentIndex());
      PopupMenu1Popup(current.isValid() ? current.center() : QPoint(0, 0));
    });
}

// Connects the encoder and logger callbacks to this window. The lambdas capture this, so
// FormCloseQuery removes every one of them before the window goes.
void TfrmMain::AttachEvents() {
  RIVazazir->SetOnProgress([this](TObject*, TProgressInfo* info) { RIVazazirProgress(*info); });
  RIVazazir->SetOnTerminate(
      [this](TObject*, const TTerminateInfo& info) { RIVazazirTerminate(info); });
  // The editor's table starts with its row of defaults, which draws on no frame.
  TCaptionTable captions;
  // Opening the table gives it its row of defaults.
  captions.Open();
  FCaptionDrawing.SetCaptions(captions, TCaptionProperties{});
  // The hooks run on the tasks' threads and touch no widget.
  RIVazazir->SetOnVideoInputHook(
      [this](TObject*, THookInfo* info) { RIVazazirVideoInputHook(*info); });
  RIVazazir->SetOnVideoOutputHook(
      [this](TObject*, THookInfo* info) { RIVazazirVideoOutputHook(*info); });
  RIVazazir->SetOnVideoOutputPictureHook([this](TObject*, TPictureHookInfo* info) {
    return FCaptionDrawing.PictureOutputHook(*info);
  });
  // Asks the caption drawing about each output frame, by frame number and timestamp.
  RIVazazir->SetOnVideoOutputHookWanted([this](TObject*, int, int frameNumber, std::int64_t pts) {
    return FCaptionDrawing.WillDrawOutput(frameNumber, pts);
  });
  FFLogger->SetOnLog([this](TObject*, std::uint32_t id, TLogLevel level, const std::string& msg) {
    FFLoggerLog(id, level, msg);
  });
}

// Button states follow the run state through ButtonStates. Each handler checks its own button's
// enabled state, so these flags also govern the menu entries and shortcuts that call the same
// handlers.
void TfrmMain::SetButtons(TRunState state) {
  const TButtonStates b = ButtonStates(state);
  ui->btnAdd->setEnabled(b.Add);
  ui->btnRemove->setEnabled(b.Remove);
  ui->btnClear->setEnabled(b.Clear);
  ui->btnStart->setEnabled(b.Start);
  ui->btnStop->setEnabled(b.Stop);
  ui->btnPause->setEnabled(b.Pause);
  ui->btnResume->setEnabled(b.Resume);
  UpdateJobActions();
}

// ---- Log ----

void TfrmMain::AppendLog(const QString& line) { FLog->Append(line); }

void TfrmMain::AppendLogLines(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) AppendLog(QString::fromStdString(line));
}

void TfrmMain::FlushLog() {
  // Writes the buffered lines at once. It is needed when converting in this thread, since the
  // views' refresh timers cannot fire until control returns to the event loop.
  FLog->Flush();
  FDetails->Flush();
}

// The libraries' own lines go to Details; the log tells the story of the jobs.
void TfrmMain::FFLoggerLog(std::uint32_t, TLogLevel, const std::string& message) {
  // The message goes to Details whatever its level; the log level is applied by the logger itself.
  FDetails->Append(QString::fromStdString(message));
}

// ---- Adding files ----

void TfrmMain::btnAddClick() {
  // Menu and shortcut entries call this too, so the button's state decides whether adding is
  // allowed.
  if (!ui->btnAdd->isEnabled()) return;
  if (OpenDialog1->exec() != QDialog::Accepted) return;
  AddFiles(OpenDialog1->selectedFiles());
}

void TfrmMain::AddFiles(const QStringList& fileNames) {
  // Count is the batch size; Place is incremented before each file and is therefore 1-based.
  // SameSettings starts false, so the first file always shows the options dialog.
  FBatch = {static_cast<int>(fileNames.size()), 0, false};
  for (const QString& file : fileNames) {
    ++FBatch.Place;
    AddFile(file);
  }
  // The batch ends here, and failures are shown in one box for the whole batch.
  FBatch = {};
  ReportAddFailures();
}

bool TfrmMain::LibrariesLoaded() {
  // The libraries are loaded once, from the "LibAV" folder beside the executable; later calls find
  // them loaded.
  if (RIVazazir->AVLibLoaded() || RIVazazir->LoadAVLib((ExecutableFolder() + "LibAV").toStdString()))
    return true;
  AppendLog(QString::fromStdString(RIVazazir->LastErrMsg()));
  return false;
}

bool TfrmMain::InspectFile(const std::string& fileName) {
  // Loads into the encoder's shared decoder. The caller must close it again, which TInspectedFile
  // does.
  TFFDecoder* decoder = RIVazazir->Decoder();
  if (decoder->LoadFile(fileName)) return true;
  AppendLog(QString("Could not open %1: %2")
                .arg(QFileInfo(QString::fromStdString(fileName)).fileName(),
                     QString::fromStdString(decoder->LastErrMsg())));
  return false;
}

void TfrmMain::NoteAddFailure(const QString& fileName, const QString& reason) {
  // Kept until ReportAddFailures shows them together.
  FAddFailures << QString("%1: %2").arg(QFileInfo(fileName).fileName(), reason);
}

void TfrmMain::ReportAddFailures() {
  if (FAddFailures.isEmpty()) return;
  // "This file" for a single failure, "These files" for several.
  ShowMessage(QString("%1 could not be added:\n\n%2")
                  .arg(FAddFailures.size() == 1 ? QString("This file") : QString("These files"),
                       FAddFailures.join('\n')),
              QMessageBox::Warning);
  FAddFailures.clear();
}

void TfrmMain::AddFile(const QString& fileName) {
  if (!LibrariesLoaded()) {
    NoteAddFailure(fileName, QString::fromStdString(RIVazazir->LastErrMsg()));
    return;
  }
  OpenDialog1->setFileMode(QFileDialog::ExistingFiles);
  if (!InspectFile(fileName.toStdString())) {
    NoteAddFailure(fileName, QString::fromStdString(RIVazazir->Decoder()->LastErrMsg()));
    return;
  }
  // Created only after a successful load, so every return below closes the file and a failed load
  // is not closed.
  const TInspectedFile closeFile{RIVazazir->Decoder()};
  // Built on first use and kept. Its name check compares a proposed output against the outputs of
  // jobs already in the list.
  if (!FOptionDialog) {
    FOptionDialog = new TfrmOption(this);
    FOptionDialog->SetNameTaken([this](const std::string& name) {
      const std::vector<TOutFile>& outputs = FJobs.OutFileList();
      return std::any_of(outputs.begin(), outputs.end(),
                         [&name](const TOutFile& out) { return out.FileName == name; });
    });
  }
  FOptionDialog->SetDecoder(RIVazazir->Decoder());
  // Once the user ticked "use for remaining", the rest of the batch reuses the dialog's last
  // options without showing it.
  if (!FBatch.SameSettings) {
    // A file added outside a batch has Place and Count at 0; the floor makes the dialog show "1 of
    // 1".
    FOptionDialog->SetPlace(std::max(FBatch.Place, 1), std::max(FBatch.Count, 1));
    // A cancelled dialog skips this file only; the batch goes on.
    if (FOptionDialog->exec() != QDialog::Accepted) return;
    FBatch.SameSettings = FOptionDialog->UseForRemaining();
  }
  const TOutputOptions out = FOptionDialog->OutputOptions();
  const TInputOptions in = FOptionDialog->InputOptions();
  AddTaskFromOptions(in, out, FOptionDialog->FitGoal());
}

void TfrmMain::AddTaskFromOptions(const TInputOptions& in, const TOutputOptions& out,
                                  const TFitGoal& fit) {
  TFFDecoder* decoder = RIVazazir->Decoder();
  // The job list reports a refusal only through its lines, so an unchanged count is what tells a
  // refused job.
  const int before = FJobs.Count();
  const std::vector<std::string> lines = FJobs.AddTaskFromOptions(
      *RIVazazir, in, out, {decoder->FileStreamInfo().Duration, decoder->FileSize()}, fit);
  const QString input = QFileInfo(QString::fromStdString(in.FileName)).fileName();
  if (FJobs.Count() == before) {
    // The model's line is "***<what>: <reason>" between empty lines.
    const QString line = lines.size() > 1 ? QString::fromStdString(lines[1]).mid(3) : QString();
    AppendLog(QString("Could not add %1: %2").arg(input, line));
    NoteAddFailure(QString::fromStdString(in.FileName), line);
    return;
  }
  AppendLog(QString("Added %1, to be converted to %2")
                .arg(input, QString::fromStdString(FJobs.Row(before).Cells[colOutput])));
  FJobModel->RowAdded();
  SetButtons(StoppedState(FJobs));
  SaveJournal();
}

void TfrmMain::QueueFiles(const QStringList& fileNames) {
  FQueuedFiles << fileNames;
  // Deferred to the event loop, so a drop or start-up returns before any options dialog opens.
  QTimer::singleShot(0, this, &TfrmMain::AddNextQueuedFile);
}

void TfrmMain::AddNextQueuedFile() {
  // One options dialog at a time; the next file waits until this one is answered.
  if (FAdding || FQueuedFiles.isEmpty() || FClosed) return;
  // While adding is not allowed, for example during a run, the whole queue is discarded rather
  // than kept.
  if (!ui->btnAdd->isEnabled()) {
    FQueuedFiles.clear();
    return;
  }
  FAdding = true;
  // A batch starts only when none is running. Three dropped files give Count 3 and Places 1, 2 and
  // 3 over three turns.
  if (FBatch.Count == 0) FBatch = {int(FQueuedFiles.size()), 0, false};
  ++FBatch.Place;
  AddFile(FQueuedFiles.takeFirst());
  FAdding = false;
  if (!FQueuedFiles.isEmpty()) {
    // Each file gets its own turn of the event loop; the batch stays open until the queue is
    // empty.
    QTimer::singleShot(0, this, &TfrmMain::AddNextQueuedFile);
    return;
  }
  FBatch = {};
  ReportAddFailures();
}

void TfrmMain::dragEnterEvent(QDragEnterEvent* event) {
  // Drags are refused while adding is not allowed, so the drop handler never sees them.
  if (event->mimeData()->hasUrls() && ui->btnAdd->isEnabled()) event->acceptProposedAction();
}

void TfrmMain::dropEvent(QDropEvent* event) {
  QStringList files;
  for (const QUrl& url : event->mimeData()->urls())
    if (url.isLocalFile()) files << url.toLocalFile();
  event->acceptProposedAction();
  QueueFiles(files);
}

// ---- Removing ----

int TfrmMain::SelectedRow() const {
  const QModelIndexList rows = ui->lvFiles->selectionModel()->selectedRows();
  // The first selected row, or -1 when nothing is selected.
  return rows.isEmpty() ? -1 : rows.first().row();
}

void TfrmMain::btnRemoveClick() {
  if (!ui->btnRemove->isEnabled()) return;
  const int row = SelectedRow();
  // The job list may refuse the removal, and then nothing else changes.
  if (row < 0 || !FJobs.Remove(*RIVazazir, row)) return;
  FJobModel->RowRemoved(row);
  SetButtons(StoppedState(FJobs));
  SaveJournal();
}

void TfrmMain::btnClearClick() {
  if (!ui->btnClear->isEnabled()) return;
  FJobs.Clear(*RIVazazir);
  FJobModel->Reset();
  SetButtons(TRunState::Empty);
  SaveJournal();
}

// ---- Running ----

void TfrmMain::btnStartClick() {
  if (!ui->btnStart->isEnabled()) return;
  // Cleared so that the end of this run may start a fit-again run.
  FStopPressed = false;
  StartRun(false);
}

// PrepareRun's lines go to the log. The model is reset because any row may have changed, and the
// journal records the prepared states. With no tasks the run ends here.
void TfrmMain::StartRun(bool fitAgainOnly) {
  AppendLogLines(FJobs.PrepareRun(*RIVazazir, fitAgainOnly));
  FJobModel->Reset();
  SaveJournal();
  if (RIVazazir->TasksCount() == 0) {
    SetButtons(StoppedState(FJobs));
    return;
  }
  RIVazazir->SetThreadPriority(TThreadPriority(FPriorities->checkedId()));
  const bool threadMode = ui->chkThreadMode->isChecked();
  // Remembered for the whole run; the check box can be changed while the run goes on.
  FThreadModeRun = threadMode;
  SetButtons(threadMode ? TRunState::RunningThreaded : TRunState::Running);
  WatchDiskSpace();
  if (!threadMode) {
    // A task count of 0 converts in this thread; the progress callback then keeps the window drawn
    // and responsive.
    RIVazazir->Start(0);
    return;
  }
  // A blank or non-numeric Tasks Count falls back to 1, as does 0 or a negative value.
  bool number = false;
  const int count = ui->edtTasksCount->text().trimmed().toInt(&number);
  // Zero or less would mean converting in this thread, which thread mode is meant to avoid.
  RIVazazir->Start(number && count > 0 ? count : 1);
  PollDiskSpace();  // a disk already short of the reserve holds the run from the start
}

// Stop, Pause and Resume are disabled at once. The run's terminate callback sets all the buttons
// again when the run ends.
void TfrmMain::btnStopClick() {
  if (!ui->btnStop->isEnabled()) return;
  FStopPressed = true;
  ui->btnStop->setEnabled(false);
  ui->btnPause->setEnabled(false);
  ui->btnResume->setEnabled(false);
  // Not waited for: without thread mode the run is in this thread, below this click, and ends
  // when control goes back to it.
  RIVazazir->Stop(false);
  RIVazazir->Resume();  // a paused task must run on to finish its outputs
}

void TfrmMain::btnPauseClick() {
  if (!ui->btnPause->isEnabled()) return;
  SetButtons(TRunState::Paused);
  RIVazazir->Pause();
  // Rows are marked paused and redrawn, and the status bar says so.
  FJobs.SetPaused(true);
  RowsChanged();
  statusBar()->showMessage("Paused");
}

void TfrmMain::btnResumeClick() {
  if (!ui->btnResume->isEnabled()) return;
  // Resume reuses the thread-mode running state.
  SetButtons(TRunState::RunningThreaded);
  RIVazazir->Resume();
  FJobs.SetPaused(false);
  RowsChanged();
  ShowRunRemaining();
}

void TfrmMain::RowsChanged() {
  // Every row is announced, since pausing and resuming affect them all.
  for (int row = 0; row < FJobs.Count(); ++row) FJobModel->RowChanged(row);
}

void TfrmMain::RIVazazirProgress(const TProgressInfo& info) {
  // A negative file index is read as the first file.
  const TInputOptions input = RIVazazir->InputOptions(info.TaskIndex, std::max(0, info.FileIndex));
  FCaptionDrawing.SetProgress(info.TaskIndex, QString::fromStdString(input.FileName),
                              info.CurrentDuration, info.TotalDuration);
  // The state is read before ApplyProgress changes it. A row still Queued means this is the task's
  // first report, so the "Converting" line and a journal save happen once per task.
  const int before = FJobs.RowOfTask(info.TaskIndex);
  const bool starting = before >= 0 && FJobs.Row(before).Job.State == TJournalState::Queued;
  const std::optional<int> row = FJobs.ApplyProgress(info);
  // A task with no row in the list is ignored.
  if (!row) return;
  if (starting) {
    AppendLog(ConvertingLine(FJobs.Row(*row)));
    SaveJournal();
  }
  FJobModel->RowChanged(*row);
  // While paused the "Paused" message is left in the status bar.
  if (!RIVazazir->Paused()) ShowRunRemaining();
  if (FThreadModeRun) return;
  // Converting in this thread: the window is only drawn, and Stop only pressed, from here.
  ui->lvFiles->viewport()->repaint();
  FlushLog();
  // Runs pending events for at most 50 ms per report, which is when a Stop click can arrive.
  QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

void TfrmMain::RIVazazirVideoOutputHook(THookInfo& info) { FCaptionDrawing.VideoOutputHook(info); }

void TfrmMain::RIVazazirVideoInputHook(THookInfo& info) { FCaptionDrawing.VideoInputHook(info); }

void TfrmMain::RIVazazirTerminate(const TTerminateInfo& info) {
  // A negative task index means the whole run has ended, rather than one task.
  if (info.TaskIndex < 0) {
    // Exit was waiting for the stop: the window closes once this callback has returned.
    if (FExitAfterStop) QTimer::singleShot(0, this, &QWidget::close);
    FJobs.SetPaused(false);
    RowsChanged();
    FDiskTimer.stop();
    // The disk guard watched this run's outputs only.
    FDiskGuard.reset();
    statusBar()->clearMessage();
    // Second passes and outputs over their target are converted at once, in a run of their own
    // (this one has ended); the buttons stay as running meanwhile.
    if (FJobs.HasFitAgain() && !FStopPressed && !FExitAfterStop && !FClosed)
      QTimer::singleShot(0, this, [this] {
        // Checked again when the timer fires, because Stop or close may have come in between.
        if (FStopPressed || FClosed) return SetButtons(StoppedState(FJobs));
        StartRun(true);
      });
    else
      SetButtons(StoppedState(FJobs));
    return;
  }
  // Task-level end: the drawing forgets the task's progress before its row is updated.
  FCaptionDrawing.ForgetProgress(info.TaskIndex);
  if (const std::optional<int> row = FJobs.ApplyTerminate(info)) {
    const QString input = QString::fromStdString(FJobs.Row(*row).Cells[colInput]);
    // An exception is reported before anything else; a task that did not finish was stopped;
    // otherwise the output is measured and checked.
    if (info.Exception)
      AppendLog(QString("Failed %1: %2").arg(input, QString::fromStdString(info.ExceptionMsg)));
    else if (!info.Finished)
      KeepOrRemoveStopped(*row);
    // A first pass leaves statistics only, nothing to measure. Measured first: an output over
    // its target is removed, and there is nothing to read back.
    else if (!FJobs.WaitsForSecondEncode(*row) && CheckFit(*row) &&
             (!ui->chkCheckResults->isChecked() || CheckResult(*row)))
      AppendLog(FinishedLine(FJobs.Row(*row)));
    // Saved for every ended task, failed, stopped or finished.
    SaveJournal();
    FJobModel->RowChanged(*row);
    if (!FThreadModeRun) ui->lvFiles->viewport()->repaint();
  }
  // The box comes after the row update, and does not block the next report.
  if (info.Exception) ShowMessage(QString::fromStdString(info.ExceptionMsg), QMessageBox::Warning);
}

// Not modal to the run: the next task's report need not wait for the box to be closed.
void TfrmMain::ShowMessage(const QString& text, QMessageBox::Icon icon) {
  // The box deletes itself when closed; open does not wait for it.
  auto* box = new QMessageBox(icon, QApplication::applicationName(), text, QMessageBox::Ok, this);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->open();
}

// Compares the output, read back through the decoder, with what the job expected, and stores the
// verdict on the row. An unchecked result is logged with its reason and gives false, so the caller
// does not log a second Finished line.
bool TfrmMain::CheckResult(int row) {
  const TResultCheck check = CheckResults(FJobs.Row(row).Expected, *RIVazazir->Decoder());
  FJobs.SetResult(row, check);
  if (check.Failed())
    LogFailed(row, check.Reason);
  else if (check.State == TResultState::Unchecked)
    AppendLog(QString("%1, result not checked: %2")
                  .arg(FinishedLine(FJobs.Row(row)), QString::fromStdString(check.Reason)));
  return check.State == TResultState::Ok;
}

// Fits lets the caller go on. Again logs the row's Result cell and leaves the row for the next
// run. Failed logs the job's message.
bool TfrmMain::CheckFit(int row) {
  switch (FJobs.CheckFit(row)) {
    case TFitCheck::Fits: return true;
    case TFitCheck::Again:
      AppendLog(QString("%1: %2").arg(QString::fromStdString(FJobs.Row(row).Cells[colInput]),
                                      QString::fromStdString(FJobs.Row(row).Cells[colResult])));
      return false;
    case TFitCheck::Failed: break;
  }
  LogFailed(row, FJobs.Row(row).Job.Message);
  return false;
}

void TfrmMain::LogFailed(int row, const std::string& reason) {
  AppendLog(QString("Failed %1 (%2): %3")
                .arg(QString::fromStdString(FJobs.Row(row).Cells[colInput]),
                     QString::fromStdString(FJobs.Row(row).Cells[colOutput]),
                     QString::fromStdString(reason)));
}

// A stopped task's output is a file the user did not ask for: kept when it plays (and said to be
// partial), removed when it does not.
void TfrmMain::KeepOrRemoveStopped(int row) {
  // The output list is indexed like the rows.
  const TOutFile& out = FJobs.OutFileList()[row];
  const QString name = QString::fromStdString(out.FileName);
  // Only a file this run made is the program's to remove; anything else there is the user's.
  const std::vector<std::string> ours = HalfWrittenOutputs(FJobs.Row(row).Job);
  // An output this run did not make is left untouched and nothing is logged.
  if (std::find(ours.begin(), ours.end(), out.FileName) == ours.end()) return;
  TFFDecoder* decoder = RIVazazir->Decoder();
  // Playable here means the decoder can open the file.
  const bool plays = decoder->LoadFile(out.FileName);
  decoder->CloseFile();
  if (plays) {
    AppendLog(QString("%1 was stopped: the output %2 is partial, it holds what was converted "
                      "before the stop.")
                  .arg(QString::fromStdString(FJobs.Row(row).Cells[colInput]), name));
    return;
  }
  QFile::remove(name);
  AppendLog(QString("%1 was stopped: its output could not be played and was removed.")
                .arg(QString::fromStdString(FJobs.Row(row).Cells[colInput])));
}

void TfrmMain::ShowRunRemaining() {
  // A negative value means the time left is not known, and the status bar keeps its message.
  const double left = FJobs.RunRemaining();
  if (left >= 0)
    statusBar()->showMessage(QString("Remaining: %1").arg(QString::fromStdString(RemainingText(left))));
}

// ---- Disk space ----

void TfrmMain::WatchDiskSpace() {
  // The reserve comes from the "Run/MinFree" setting. Every output of the list is watched, not
  // just the first.
  const QSettings settings;
  FDiskGuard = std::make_unique<TDiskSpaceGuard>(
      ReserveSetting(settings.value("Run/MinFree").toString().toStdString()));
  for (const TOutFile& out : FJobs.OutFileList()) FDiskGuard->Watch(out.FileName);
  // Without thread mode the run holds this thread: nothing could pause it.
  if (ui->chkThreadMode->isChecked()) FDiskTimer.start();
}

void TfrmMain::PollDiskSpace() {
  if (!FDiskGuard) return;
  // Low space pauses a running conversion and tells the user three ways: log, status bar and
  // message box. When space returns only a status message is shown, and resuming is left to the
  // user.
  switch (FDiskGuard->Poll()) {
    case TDiskSpaceGuard::dsLow:
      if (!RIVazazir->Paused()) btnPauseClick();
      AppendLogLines({"", "***" + FDiskGuard->Message(), ""});
      statusBar()->showMessage(QString::fromStdString(FDiskGuard->Message()));
      ShowMessage(QString::fromStdString(FDiskGuard->Message()), QMessageBox::Warning);
      break;
    case TDiskSpaceGuard::dsBack:
      statusBar()->showMessage("Disk space is back: press Resume to go on.");
      break;
    case TDiskSpaceGuard::dsNone:
      break;
  }
}

// ---- Journal ----

QString TfrmMain::DefaultJournalPath() {
  // The folder is created on each call, so the journal can always be written.
  const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  QDir().mkpath(folder);
  return folder + "/queue.json";
}

// An empty path means the default journal. Its notice, if any, goes to both the log and a message
// box.
void TfrmMain::OpenJournal(const QString& path) {
  FJournal.Open((path.isEmpty() ? DefaultJournalPath() : path).toStdString());
  if (!FJournal.Notice().empty()) {
    AppendLogLines({"", "***" + FJournal.Notice(), ""});
    ShowMessage(QString::fromStdString(FJournal.Notice()), QMessageBox::Information);
  }
  std::vector<TJournalJob> unfinished;
  // A job counts as unfinished only if it did not finish and names at least one input and one
  // output.
  for (const TJournalJob& job : FJournal.Jobs())
    if (job.State != TJournalState::Finished && !job.Inputs.empty() && !job.Outputs.empty())
      unfinished.push_back(job);
  if (unfinished.empty()) {
    // Saving even with nothing to restore writes the current list, which is empty at start-up,
    // over the old journal.
    SaveJournal();
    return;
  }
  const auto answer = QMessageBox::question(
      this, QApplication::applicationName(),
      QString("%1 job(s) of the last session did not finish. Restore them?").arg(unfinished.size()));
  if (answer == QMessageBox::Yes) RestoreJobs(unfinished);
  // Saved after either answer, so declined jobs are not offered again at the next start.
  SaveJournal();
}

void TfrmMain::RestoreJobs(const std::vector<TJournalJob>& jobs) {
  // Nothing is restored without the libraries, since each job's input must be inspected.
  if (!LibrariesLoaded()) return;
  // What an interrupted run began to write is replaced, never taken for a finished output.
  for (const TJournalJob& job : jobs) {
    // Only files the program made: whatever else took an output's name is the user's, and the
    // job is not restored to write over it.
    for (const std::string& file : HalfWrittenOutputs(job)) QFile::remove(QString::fromStdString(file));
    if (QFileInfo::exists(QString::fromStdString(job.OutputName()))) {
      AppendLogLines({"", "***Not restored: " + job.OutputName() + " exists and was not made by this program.", ""});
      continue;
    }
    // Only the first input and the first output of each journal job are used.
    TInputOptions in;
    in.FileName = job.Inputs.front().FileName;
    in.Options = job.Inputs.front().Options;
    in.Presets = job.Inputs.front().Presets;
    TOutputOptions out;
    out.FileName = job.Outputs.front().FileName;
    out.Options = job.Outputs.front().Options;
    out.Presets = job.Outputs.front().Presets;
    out.Join = job.Outputs.front().Join;
    // The output's flags are rebuilt from its option text.
    OutputFlagsFromOptions(out.Options, out);
    // An input that no longer opens is logged by InspectFile and skipped.
    if (!InspectFile(in.FileName)) continue;
    const TInspectedFile closeFile{RIVazazir->Decoder()};
    AddTaskFromOptions(in, out, job.Fit);
  }
}

void TfrmMain::SaveJournal() {
  // Nothing is written while no journal is open. A write failure is only logged, so it does not
  // interrupt a run.
  if (FJournal.IsOpen() && !FJournal.SetJobs(FJobs.JournalJobs()))
    AppendLogLines({"", "***The job journal could not be written: " + FJournal.LastError(), ""});
}

// ---- Popup ----

void TfrmMain::UpdateJobActions() {
  // Actions are found by the object names given in ConnectControls.
  const auto action = [this](const char* name) { return PopupMenu1->findChild<QAction*>(name); };
  action("mnuAdd")->setEnabled(ui->btnAdd->isEnabled());
  action("mnuRemove")->setEnabled(ui->btnRemove->isEnabled());
  action("mnuClear")->setEnabled(ui->btnClear->isEnabled());
  action("mnuOpenFolder")->setEnabled(FJobs.Count() > 0);
  action("mnuPlay")->setEnabled(FJobs.PlayTarget(SelectedRow()).has_value());
  const int row = SelectedRow();
  // Retry and Reset need adding to be allowed, which is not the case during a run, and a valid
  // selected row. Otherwise the state is taken as Queued, which disables both.
  const bool idle = ui->btnAdd->isEnabled() && row >= 0 && row < FJobs.Count();
  const TJournalState state = idle ? FJobs.Row(row).Job.State : TJournalState::Queued;
  action("mnuRetry")->setEnabled(state == TJournalState::Failed || state == TJournalState::Stopped);
  action("mnuReset")->setEnabled(state == TJournalState::Finished);
}

// The selected failed or stopped job, converted again at once.
void TfrmMain::mnuRetryClick() {
  const int row = SelectedRow();
  // Puts the job back and starts a run at once; the journal is saved by StartRun.
  if (!ui->btnAdd->isEnabled() || row < 0 || !FJobs.PutBack(*RIVazazir, row)) return;
  FJobModel->RowChanged(row);
  SetButtons(StoppedState(FJobs));
  btnStartClick();
}

// The selected finished job waits to be converted again by the next Start.
void TfrmMain::mnuResetClick() {
  const int row = SelectedRow();
  // Same put-back as Retry, but the job waits for the next Start, so the journal is saved here.
  if (!ui->btnAdd->isEnabled() || row < 0 || !FJobs.PutBack(*RIVazazir, row)) return;
  FJobModel->RowChanged(row);
  SetButtons(StoppedState(FJobs));
  SaveJournal();
}

void TfrmMain::PopupMenu1Popup(const QPoint& at) {
  UpdateJobActions();
  // The point is in viewport coordinates, as the list's context-menu signal gives it.
  PopupMenu1->popup(ui->lvFiles->viewport()->mapToGlobal(at));
}

void TfrmMain::mnuPlayClick() {
  // The job list decides which output the selected row (or -1) may play.
  const std::optional<int> row = FJobs.PlayTarget(SelectedRow());
  if (!row) return;
  const QString file = QString::fromStdString(FJobs.OutFileList()[*row].FileName);
  if (!QFileInfo::exists(file)) {
    ShowMessage(QString("The output %1 is not there any more.").arg(file), QMessageBox::Information);
    return;
  }
  if (!OpenWithDesktop(file))
    ShowMessage(QString("No program to play %1 was found. Open its folder to play it with a "
                        "program of your choice.").arg(QFileInfo(file).fileName()),
                QMessageBox::Information);
}

void TfrmMain::mnuOpenFolderClick() {
  const std::optional<std::string> folder = FJobs.FolderTarget(SelectedRow());
  // A folder that no longer exists is ignored without a message.
  if (!folder || !QFileInfo(QString::fromStdString(*folder)).isDir()) return;
  if (!OpenWithDesktop(QString::fromStdString(*folder)))
    ShowMessage(QString("No file manager could open the folder %1.").arg(QString::fromStdString(*folder)),
                QMessageBox::Information);
}

// The caption editor is modal.
void TfrmMain::Button1Click() { FCaptionEditor->exec(); }

// ---- Closing ----

void TfrmMain::closeEvent(QCloseEvent* event) {
  // ConfirmExit may keep the window open until a stopped run has ended.
  if (!ConfirmExit()) {
    event->ignore();
    return;
  }
  SaveSettings();
  FormCloseQuery();
  event->accept();
}

// While tasks convert, exiting means stopping them: asked first, and the window closes once the
// stopped tasks have finished their outputs (the run's end closes it).
bool TfrmMain::ConfirmExit() {
  // Closing goes ahead when already closed, when nothing is converting, or when the encoder has
  // already terminated.
  if (FClosed || !RIVazazir->Working() || RIVazazir->Terminated()) return true;
  if (FExitAfterStop) return false;  // already stopping
  QMessageBox box(QMessageBox::Question, QApplication::applicationName(),
                  "Files are being converted. Stop the conversion and exit?", QMessageBox::Cancel,
                  this);
  QPushButton* stop = box.addButton("&Stop and Exit", QMessageBox::AcceptRole);
  box.setDefaultButton(QMessageBox::Cancel);
  box.exec();
  if (box.clickedButton() != stop) return false;
  FExitAfterStop = true;
  // btnStopClick returns early on a disabled button, so Stop is enabled first.
  ui->btnStop->setEnabled(true);
  btnStopClick();
  // The window stays open; the run-end callback closes it because FExitAfterStop is set.
  return false;
}

void TfrmMain::LoadSettings() {
  const QSettings settings;
  // Thread mode defaults to on and Tasks Count to "1".
  ui->chkThreadMode->setChecked(settings.value("Main/ThreadMode", true).toBool());
  ui->edtTasksCount->setText(settings.value("Main/TasksCount", "1").toString());
  if (settings.contains("Main/LogLevel")) {
    // A stored log level is applied only if a button with that id exists.
    if (QAbstractButton* level = FLogLevels->button(settings.value("Main/LogLevel").toInt())) {
      level->setChecked(true);
      FFLogger->SetLogLevel(TLogLevel(FLogLevels->checkedId()));
    }
  }
  // Priority falls back to tpLower when nothing is stored or the stored id has no button.
  if (QAbstractButton* priority = FPriorities->button(settings.value("Main/Priority", tpLower).toInt()))
    priority->setChecked(true);
  restoreGeometry(settings.value("Main/Geometry").toByteArray());
  // Restored geometry is then fitted onto the current screens.
  FitOnScreen(*this);
  ui->splitter->restoreState(settings.value("Main/Splitter").toByteArray());
}

void TfrmMain::SaveSettings() const {
  QSettings settings;
  settings.setValue("Main/ThreadMode", ui->chkThreadMode->isChecked());
  settings.setValue("Main/TasksCount", ui->edtTasksCount->text());
  settings.setValue("Main/Priority", FPriorities->checkedId());
  settings.setValue("Main/Geometry", saveGeometry());
  settings.setValue("Main/Splitter", ui->splitter->saveState());
}

void TfrmMain::FormCloseQuery() {
  // Runs once: the close event and the destructor both call it.
  if (FClosed) return;
  FClosed = true;
  // The callbacks are cleared before Stop, so stopping cannot call back into a window that is
  // going away.
  RIVazazir->SetOnProgress(nullptr);
  RIVazazir->SetOnTerminate(nullptr);
  RIVazazir->SetOnVideoInputHook(nullptr);
  RIVazazir->SetOnVideoOutputHook(nullptr);
  RIVazazir->SetOnVideoOutputHookWanted(nullptr);
  RIVazazir->SetOnVideoOutputPictureHook(nullptr);
  RIVazazir->Stop(true);
  FFLogger->SetOnLog(nullptr);
}

}  // namespace kino::app
