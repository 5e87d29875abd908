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


#include "app/caption_editor/caption_form.h"
#include "app/desktop.h"
#include "app/job_table_model.h"
#include "app/option_form.h"
#include "ui_main_form.h"

namespace kino::app {

namespace {

constexpr int kLogLines = 20000;      // the log view keeps the newest lines only
constexpr int kLogRefreshMs = 100;

const char* const kFileFilter =
    "Video/Audio/Picture Files|*.3GP;*.ASF;*.AVI;*.AVM;*.AVS;*.DAT;*.FLV;*.MKV;*.MOV;*.MP4;"
    "*.MPEG;*.MPG;*.NSV;*.OGM;*.RM;*.RMVB;*.TP;*.TS;*.VOB;*.WMV;*.AAC;*.AC3;*.APE;*.DTS;*.FLAC;"
    "*.M4A;*.MKA;*.MP2;*.MP3;*.MPA;*.MPC;*.OFR;*.OGG;*.RA;*.TTA;*.WAV;*.WMA;*.BMP;*.GIF;*.JPEG;"
    "*.JPG;*.PNG;|Video Files|*.3GP;*.ASF;*.AVI;*.AVM;*.AVS;*.DAT;*.FLV;*.MKV;*.MOV;*.MP4;*.MPEG;"
    "*.MPG;*.NSV;*.OGM;*.RM;*.RMVB;*.TP;*.TS;*.VOB;*.WMV;|Audio Files|*.AAC;*.AC3;*.APE;*.DTS;"
    "*.FLAC;*.M4A;*.MKA;*.MP2;*.MP3;*.MPA;*.MPC;*.OFR;*.OGG;*.RA;*.TTA;*.WAV;*.WMA;|Picture "
    "Files|*.BMP;*.GIF;*.JPEG;*.JPG;*.PNG;|All Files|*.*";

const char* const kUsageNote[] = {
    "* Thread Mode means creating new threads to do converting tasks, it does not using the main "
    "thread so you can Stop/Pause/Resume converting without block.",
    "  * Tasks Count means the quantity of converting jobs in the same time.",
    "  * Breakpoints are unreliable for debugging when Thread Mode is checked or the Thread "
    "Priority is below Normal.",
    "* Log Level means the log messages level",
    "* Thread Priority only works in Thread Mode"};

// The file the encoder's decoder holds for adding a job, closed when the adding is done.
struct TInspectedFile {
  TFFDecoder* decoder;
  ~TInspectedFile() { decoder->CloseFile(); }
};

// "Name|patterns|Name|patterns…" as the file dialog's name filters ("Name (*.a *.b)"); the
// patterns match in any letter case.
QStringList NameFilters(const QString& filter) {
  const QStringList parts = filter.split('|');
  QStringList filters;
  for (int i = 0; i + 1 < parts.size(); i += 2) {
    QStringList patterns;
    for (const QString& p : parts[i + 1].split(';', Qt::SkipEmptyParts)) {
      QString any;
      for (QChar c : p) any += c.isLetter() ? QString("[%1%2]").arg(c.toLower(), c.toUpper()) : QString(c);
      patterns << any;
    }
    filters << QString("%1 (%2)").arg(parts[i], patterns.join(' '));
  }
  return filters;
}

}  // namespace

TfrmMain::TfrmMain(QWidget* parent)
    : QMainWindow(parent),
      ui(std::make_unique<Ui::TfrmMain>()),
      FFLogger(std::make_unique<TFFLogger>()),
      RIVazazir(std::make_unique<TRIVazazir>()) {
  ui->setupUi(this);
  FJobModel = new TJobTableModel(FJobs, this);
  ui->lvFiles->setModel(FJobModel);
  for (int c = 0; c < kJobColumns; ++c)
    ui->lvFiles->header()->resizeSection(c, TJobTableModel::kColumnWidths[c]);
  ui->lvFiles->header()->setStretchLastSection(false);
  ui->mmoLog->setMaximumBlockCount(kLogLines);
  FLogLevels = RadioGroup(ui->grpLogLevel, "rdoLogLevel", llInfo);
  FPriorities = RadioGroup(ui->grpPriority, "rdoPriority", tpLower);
  FLogTimer.setInterval(kLogRefreshMs);
  FLogTimer.setSingleShot(true);
  connect(&FLogTimer, &QTimer::timeout, this, &TfrmMain::FlushLog);
  FDiskTimer.setInterval(1000);
  connect(&FDiskTimer, &QTimer::timeout, this, &TfrmMain::PollDiskSpace);
  setAcceptDrops(true);
  FormCreate();
  ConnectControls();
  AttachEvents();
  SetButtons(TRunState::Empty);
  ui->btnAdd->setFocus();
  FCaptionEditor = new TForm1(this);
  connect(FCaptionEditor, &TForm1::CaptionsChanged, this,
          [this](const TCaptionTable& table, const TCaptionProperties& defaults) {
            FCaptionDrawing.SetCaptions(table, defaults);
          });
}

TfrmMain::~TfrmMain() {
  FormCloseQuery();
  RIVazazir->ClearTasks();
}

void TfrmMain::FormCreate() {
  QApplication::setApplicationName("Kinorama");
  setWindowTitle("Kinorama");
  QString note;
  for (const char* line : kUsageNote) note += QString::fromUtf8(line) + '\n';
  ui->mmoLog->setPlainText(note);
  OpenDialog1 = new QFileDialog(this, "Open");
  OpenDialog1->setObjectName("OpenDialog1");
  OpenDialog1->setFileMode(QFileDialog::ExistingFile);
  OpenDialog1->setAcceptMode(QFileDialog::AcceptOpen);
  OpenDialog1->setNameFilters(NameFilters(kFileFilter));
}

void TfrmMain::ConnectControls() {
  connect(ui->btnAdd, &QPushButton::clicked, this, &TfrmMain::btnAddClick);
  connect(ui->btnRemove, &QPushButton::clicked, this, &TfrmMain::btnRemoveClick);
  connect(ui->btnClear, &QPushButton::clicked, this, &TfrmMain::btnClearClick);
  connect(ui->btnStart, &QPushButton::clicked, this, &TfrmMain::btnStartClick);
  connect(ui->btnStop, &QPushButton::clicked, this, &TfrmMain::btnStopClick);
  connect(ui->btnPause, &QPushButton::clicked, this, &TfrmMain::btnPauseClick);
  connect(ui->btnResume, &QPushButton::clicked, this, &TfrmMain::btnResumeClick);
  connect(ui->btnExit, &QPushButton::clicked, this, &QWidget::close);
  connect(ui->Button1, &QPushButton::clicked, this, &TfrmMain::Button1Click);
  connect(ui->chkPreview, &QCheckBox::toggled, this,
          [this](bool on) { RIVazazir->SetPreview(on); });
  connect(FLogLevels, &QButtonGroup::idClicked, this,
          [this](int id) { FFLogger->SetLogLevel(TLogLevel(id)); });

  PopupMenu1 = new QMenu(this);
  PopupMenu1->setObjectName("PopupMenu1");
  const auto item = [this](const char* name, const char* text, void (TfrmMain::*slot)()) {
    QAction* action = PopupMenu1->addAction(text, this, slot);
    action->setObjectName(name);
    return action;
  };
  item("mnuAdd", "Add", &TfrmMain::btnAddClick);
  item("mnuRemove", "Remove", &TfrmMain::btnRemoveClick);
  item("mnuClear", "Clear", &TfrmMain::btnClearClick);
  PopupMenu1->addSeparator();
  item("mnuPlay", "Play Output", &TfrmMain::mnuPlayClick);
  item("mnuOpenFolder", "Open Folder", &TfrmMain::mnuOpenFolderClick);
  connect(ui->lvFiles, &QWidget::customContextMenuRequested, this, &TfrmMain::PopupMenu1Popup);
  // The same entries in the menu bar, for the keyboard (Alt+J) and for assistive tools, which
  // do not see pop-up menus.
  QMenu* jobs = menuBar()->addMenu("&Jobs");
  jobs->setObjectName("mnuJobs");
  jobs->addActions(PopupMenu1->actions());
  connect(jobs, &QMenu::aboutToShow, this, &TfrmMain::UpdateJobActions);
  // The list's menu from the keyboard, wherever the focus is in the window.
  for (const QKeySequence& keys : {QKeySequence(Qt::Key_Menu), QKeySequence(Qt::SHIFT | Qt::Key_F10)})
    connect(new QShortcut(keys, this), &QShortcut::activated, this, [this] {
      const QRect current = ui->lvFiles->visualRect(ui->lvFiles->currentIndex());
      PopupMenu1Popup(current.isValid() ? current.center() : QPoint(0, 0));
    });
}

void TfrmMain::AttachEvents() {
  RIVazazir->SetOnProgress([this](TObject*, TProgressInfo* info) { RIVazazirProgress(*info); });
  RIVazazir->SetOnTerminate(
      [this](TObject*, const TTerminateInfo& info) { RIVazazirTerminate(info); });
  // The editor's table starts with its row of defaults, which draws on no frame.
  TCaptionTable captions;
  captions.Open();
  FCaptionDrawing.SetCaptions(captions, TCaptionProperties{});
  // The hooks run on the tasks' threads and touch no widget.
  RIVazazir->SetOnVideoInputHook(
      [this](TObject*, THookInfo* info) { RIVazazirVideoInputHook(*info); });
  RIVazazir->SetOnVideoOutputHook(
      [this](TObject*, THookInfo* info) { RIVazazirVideoOutputHook(*info); });
  RIVazazir->SetOnVideoOutputHookWanted([this](TObject*, int, int frameNumber, std::int64_t pts) {
    return FCaptionDrawing.WillDrawOutput(frameNumber, pts);
  });
  FFLogger->SetOnLog([this](TObject*, std::uint32_t id, TLogLevel level, const std::string& msg) {
    FFLoggerLog(id, level, msg);
  });
}

void TfrmMain::SetButtons(TRunState state) {
  const TButtonStates b = ButtonStates(state);
  ui->btnAdd->setEnabled(b.Add);
  ui->btnRemove->setEnabled(b.Remove);
  ui->btnClear->setEnabled(b.Clear);
  ui->btnStart->setEnabled(b.Start);
  ui->btnStop->setEnabled(b.Stop);
  ui->btnPause->setEnabled(b.Pause);
  ui->btnResume->setEnabled(b.Resume);
}

// ---- Log ----

void TfrmMain::AppendLog(const QString& line) {
  FPendingLog << line;
  if (!FLogTimer.isActive()) FLogTimer.start();
}

void TfrmMain::AppendLogLines(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) AppendLog(QString::fromStdString(line));
}

void TfrmMain::FlushLog() {
  FLogTimer.stop();
  if (FPendingLog.isEmpty()) return;
  // Only the newest lines can stay in the view: older ones need not be laid out at all.
  if (FPendingLog.size() > kLogLines) FPendingLog = FPendingLog.mid(FPendingLog.size() - kLogLines);
  QScrollBar* bar = ui->mmoLog->verticalScrollBar();
  const bool atEnd = bar->value() == bar->maximum();
  ui->mmoLog->appendPlainText(FPendingLog.join('\n'));
  FPendingLog.clear();
  if (atEnd) bar->setValue(bar->maximum());
}

void TfrmMain::FFLoggerLog(std::uint32_t threadId, TLogLevel level, const std::string& message) {
  AppendLog(QString("#%1.%2: %3").arg(threadId).arg(int(level)).arg(QString::fromStdString(message)));
}

// ---- Adding files ----

void TfrmMain::btnAddClick() {
  if (!ui->btnAdd->isEnabled()) return;
  if (OpenDialog1->exec() != QDialog::Accepted) return;
  const QStringList files = OpenDialog1->selectedFiles();
  for (const QString& file : files) AddFile(file);
}

bool TfrmMain::LibrariesLoaded() {
  if (RIVazazir->AVLibLoaded() || RIVazazir->LoadAVLib((ExecutableFolder() + "LibAV").toStdString()))
    return true;
  AppendLog(QString::fromStdString(RIVazazir->LastErrMsg()));
  return false;
}

bool TfrmMain::InspectFile(const std::string& fileName) {
  TFFDecoder* decoder = RIVazazir->Decoder();
  if (decoder->LoadFile(fileName)) return true;
  AppendLogLines({"", "***File load error: " + decoder->LastErrMsg(), ""});
  return false;
}

void TfrmMain::AddFile(const QString& fileName) {
  if (!LibrariesLoaded()) return;
  OpenDialog1->setFileMode(QFileDialog::ExistingFiles);
  if (!InspectFile(fileName.toStdString())) return;
  const TInspectedFile closeFile{RIVazazir->Decoder()};
  if (!FOptionDialog) {
    FOptionDialog = new TfrmOption(this);
    FOptionDialog->SetNameTaken([this](const std::string& name) {
      const std::vector<TOutFile>& outputs = FJobs.OutFileList();
      return std::any_of(outputs.begin(), outputs.end(),
                         [&name](const TOutFile& out) { return out.FileName == name; });
    });
  }
  FOptionDialog->SetDecoder(RIVazazir->Decoder());
  if (FOptionDialog->exec() != QDialog::Accepted) return;
  const TOutputOptions out = FOptionDialog->OutputOptions();
  const TInputOptions in = FOptionDialog->InputOptions();
  AddTaskFromOptions(in, out);
}

void TfrmMain::AddTaskFromOptions(const TInputOptions& in, const TOutputOptions& out) {
  TFFDecoder* decoder = RIVazazir->Decoder();
  const int before = FJobs.Count();
  AppendLogLines(FJobs.AddTaskFromOptions(*RIVazazir, in, out,
                                          {decoder->FileStreamInfo().Duration, decoder->FileSize()}));
  if (FJobs.Count() == before) return;
  FJobModel->RowAdded();
  SetButtons(TRunState::Queued);
  SaveJournal();
}

void TfrmMain::QueueFiles(const QStringList& fileNames) {
  FQueuedFiles << fileNames;
  QTimer::singleShot(0, this, &TfrmMain::AddNextQueuedFile);
}

void TfrmMain::AddNextQueuedFile() {
  // One options dialog at a time; the next file waits until this one is answered.
  if (FAdding || FQueuedFiles.isEmpty() || FClosed) return;
  if (!ui->btnAdd->isEnabled()) {
    FQueuedFiles.clear();
    return;
  }
  FAdding = true;
  AddFile(FQueuedFiles.takeFirst());
  FAdding = false;
  if (!FQueuedFiles.isEmpty()) QTimer::singleShot(0, this, &TfrmMain::AddNextQueuedFile);
}

void TfrmMain::dragEnterEvent(QDragEnterEvent* event) {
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
  return rows.isEmpty() ? -1 : rows.first().row();
}

void TfrmMain::btnRemoveClick() {
  if (!ui->btnRemove->isEnabled()) return;
  const int row = SelectedRow();
  if (row < 0 || !FJobs.Remove(*RIVazazir, row)) return;
  FJobModel->RowRemoved(row);
  SetButtons(FJobs.Count() > 0 ? TRunState::Queued : TRunState::Empty);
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
  RIVazazir->SetThreadPriority(TThreadPriority(FPriorities->checkedId()));
  const bool threadMode = ui->chkThreadMode->isChecked();
  SetButtons(threadMode ? TRunState::RunningThreaded : TRunState::Running);
  WatchDiskSpace();
  if (!threadMode) {
    RIVazazir->Start(0);
    return;
  }
  bool number = false;
  const int count = ui->edtTasksCount->text().trimmed().toInt(&number);
  // Zero or less would mean converting in this thread, which thread mode is meant to avoid.
  RIVazazir->Start(number && count > 0 ? count : 1);
  PollDiskSpace();  // a disk already short of the reserve holds the run from the start
}

void TfrmMain::btnStopClick() {
  ui->btnStop->setEnabled(false);
  RIVazazir->Stop(true);
}

void TfrmMain::btnPauseClick() {
  ui->btnPause->setEnabled(false);
  ui->btnResume->setEnabled(true);
  RIVazazir->Pause();
}

void TfrmMain::btnResumeClick() {
  ui->btnPause->setEnabled(true);
  ui->btnResume->setEnabled(false);
  RIVazazir->Resume();
}

void TfrmMain::RIVazazirProgress(const TProgressInfo& info) {
  const TInputOptions input = RIVazazir->InputOptions(info.TaskIndex, std::max(0, info.FileIndex));
  FCaptionDrawing.SetProgress(info.TaskIndex, QString::fromStdString(input.FileName),
                              info.CurrentDuration, info.TotalDuration);
  const bool starting = info.TaskIndex >= 0 && info.TaskIndex < FJobs.Count() &&
                        FJobs.Row(info.TaskIndex).Job.State == TJournalState::Queued;
  if (!FJobs.ApplyProgress(info)) return;
  if (starting) SaveJournal();
  FJobModel->RowChanged(info.TaskIndex);
  ShowRunRemaining();
  if (!ui->chkThreadMode->isChecked()) ui->lvFiles->viewport()->repaint();
}

void TfrmMain::RIVazazirVideoOutputHook(THookInfo& info) { FCaptionDrawing.VideoOutputHook(info); }

void TfrmMain::RIVazazirVideoInputHook(THookInfo& info) { FCaptionDrawing.VideoInputHook(info); }

void TfrmMain::RIVazazirTerminate(const TTerminateInfo& info) {
  if (info.TaskIndex < 0) {
    SetButtons(TRunState::Ended);
    FDiskTimer.stop();
    FDiskGuard.reset();
    statusBar()->clearMessage();
    return;
  }
  FCaptionDrawing.ForgetProgress(info.TaskIndex);
  if (FJobs.ApplyTerminate(info)) {
    if (info.Finished && !info.Exception && ui->chkCheckResults->isChecked())
      CheckResult(info.TaskIndex);
    SaveJournal();
    FJobModel->RowChanged(info.TaskIndex);
    if (!ui->chkThreadMode->isChecked()) ui->lvFiles->viewport()->repaint();
  }
  if (info.Exception) ShowMessage(QString::fromStdString(info.ExceptionMsg), QMessageBox::Warning);
}

// Not modal to the run: the next task's report need not wait for the box to be closed.
void TfrmMain::ShowMessage(const QString& text, QMessageBox::Icon icon) {
  auto* box = new QMessageBox(icon, QApplication::applicationName(), text, QMessageBox::Ok, this);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->open();
}

void TfrmMain::CheckResult(int row) {
  const TResultCheck check = CheckResults(FJobs.Row(row).Expected, *RIVazazir->Decoder());
  FJobs.SetResult(row, check);
  const std::string& output = FJobs.Row(row).Cells[colOutput];
  if (check.Failed())
    AppendLogLines({"", "***Result of " + output + ": " + check.Reason, ""});
  else if (check.State == TResultState::Unchecked)
    AppendLogLines({"", "***Result of " + output + " not checked: " + check.Reason, ""});
}

void TfrmMain::ShowRunRemaining() {
  const double left = FJobs.RunRemaining();
  if (left >= 0)
    statusBar()->showMessage(QString("Remaining: %1").arg(QString::fromStdString(RemainingText(left))));
}

// ---- Disk space ----

void TfrmMain::WatchDiskSpace() {
  const QSettings settings;
  const std::optional<std::int64_t> reserve = ParseSize(
      settings.value("Run/MinFree", QString::fromStdString(SizeText(kDefaultMinFree))).toString().toStdString());
  FDiskGuard = std::make_unique<TDiskSpaceGuard>(reserve.value_or(kDefaultMinFree));
  for (const TOutFile& out : FJobs.OutFileList()) FDiskGuard->Watch(out.FileName);
  // Without thread mode the run holds this thread: nothing could pause it.
  if (ui->chkThreadMode->isChecked()) FDiskTimer.start();
}

void TfrmMain::PollDiskSpace() {
  if (!FDiskGuard) return;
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
  const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  QDir().mkpath(folder);
  return folder + "/queue.json";
}

void TfrmMain::OpenJournal(const QString& path) {
  FJournal.Open((path.isEmpty() ? DefaultJournalPath() : path).toStdString());
  if (!FJournal.Notice().empty()) {
    AppendLogLines({"", "***" + FJournal.Notice(), ""});
    ShowMessage(QString::fromStdString(FJournal.Notice()), QMessageBox::Information);
  }
  std::vector<TJournalJob> unfinished;
  for (const TJournalJob& job : FJournal.Jobs())
    if (job.State != TJournalState::Finished && !job.Inputs.empty() && !job.Outputs.empty())
      unfinished.push_back(job);
  if (unfinished.empty()) {
    SaveJournal();
    return;
  }
  const auto answer = QMessageBox::question(
      this, QApplication::applicationName(),
      QString("%1 job(s) of the last session did not finish. Restore them?").arg(unfinished.size()));
  if (answer == QMessageBox::Yes) RestoreJobs(unfinished);
  SaveJournal();
}

void TfrmMain::RestoreJobs(const std::vector<TJournalJob>& jobs) {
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
    TInputOptions in;
    in.FileName = job.Inputs.front().FileName;
    in.Options = job.Inputs.front().Options;
    in.Presets = job.Inputs.front().Presets;
    TOutputOptions out;
    out.FileName = job.Outputs.front().FileName;
    out.Options = job.Outputs.front().Options;
    out.Presets = job.Outputs.front().Presets;
    out.Join = job.Outputs.front().Join;
    OutputFlagsFromOptions(out.Options, out);
    if (!InspectFile(in.FileName)) continue;
    const TInspectedFile closeFile{RIVazazir->Decoder()};
    AddTaskFromOptions(in, out);
  }
}

void TfrmMain::SaveJournal() {
  if (FJournal.IsOpen() && !FJournal.SetJobs(FJobs.JournalJobs()))
    AppendLogLines({"", "***The job journal could not be written: " + FJournal.LastError(), ""});
}

// ---- Popup ----

void TfrmMain::UpdateJobActions() {
  const auto action = [this](const char* name) { return PopupMenu1->findChild<QAction*>(name); };
  action("mnuAdd")->setEnabled(ui->btnAdd->isEnabled());
  action("mnuRemove")->setEnabled(ui->btnRemove->isEnabled());
  action("mnuClear")->setEnabled(ui->btnClear->isEnabled());
  action("mnuOpenFolder")->setEnabled(FJobs.Count() > 0);
  action("mnuPlay")->setEnabled(FJobs.PlayTarget(SelectedRow()).has_value());
}

void TfrmMain::PopupMenu1Popup(const QPoint& at) {
  UpdateJobActions();
  PopupMenu1->popup(ui->lvFiles->viewport()->mapToGlobal(at));
}

void TfrmMain::mnuPlayClick() {
  const std::optional<int> row = FJobs.PlayTarget(SelectedRow());
  if (!row) return;
  const QString file = QString::fromStdString(FJobs.OutFileList()[*row].FileName);
  if (QFileInfo::exists(file)) OpenWithDesktop(file);
}

void TfrmMain::mnuOpenFolderClick() {
  const std::optional<std::string> folder = FJobs.FolderTarget(SelectedRow());
  if (folder && QFileInfo(QString::fromStdString(*folder)).isDir())
    OpenWithDesktop(QString::fromStdString(*folder));
}

void TfrmMain::Button1Click() { FCaptionEditor->exec(); }

// ---- Closing ----

void TfrmMain::closeEvent(QCloseEvent* event) {
  FormCloseQuery();
  event->accept();
}

void TfrmMain::FormCloseQuery() {
  if (FClosed) return;
  FClosed = true;
  RIVazazir->SetOnProgress(nullptr);
  RIVazazir->SetOnTerminate(nullptr);
  RIVazazir->SetOnVideoInputHook(nullptr);
  RIVazazir->SetOnVideoOutputHook(nullptr);
  RIVazazir->SetOnVideoOutputHookWanted(nullptr);
  RIVazazir->Stop(true);
  FFLogger->SetOnLog(nullptr);
}

}  // namespace kino::app
