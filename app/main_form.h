// The main window: the job list with its progress, the run buttons, the options of a run and
// the media libraries' log. It owns the encoder component and the logger.
#pragma once

#include <QMainWindow>
#include <QMessageBox>
#include <QStringList>
#include <QTimer>

#include <memory>

#include "caption_drawing/caption_drawing.h"
#include "model/disk_space.h"
#include "model/job_journal.h"
#include "model/job_list.h"
#include "media/encoder/custom_encoder.h"
#include "media/support/logger.h"

#include <QIcon>
#include <QStyle>

class QButtonGroup;
class QFileDialog;
class QMenu;
namespace Ui { class TfrmMain; }

namespace kino::app {

class TForm1;
class TfrmOption;
class TJobTableModel;
class TLogView;

// A theme's icon, or the style's own where the theme has none.
QIcon ThemeIcon(const char* name, QStyle::StandardPixmap fallback);

class TfrmMain : public QMainWindow {
  Q_OBJECT
 public:
  explicit TfrmMain(QWidget* parent = nullptr);
  ~TfrmMain() override;

  // Inspects one file, asks for its options and queues it.
  void AddFile(const QString& fileName);
  // Adds the files in turn, then tells in one message which could not be added and why.
  void AddFiles(const QStringList& fileNames);
  // Adds the files one after another once the window is idle (dropped files, the command line).
  void QueueFiles(const QStringList& fileNames);
  // Queues one task and adds its row; with a target size (bytes) its output is measured
  // against it when it finishes.
  void AddTaskFromOptions(const TInputOptions& in, const TOutputOptions& out,
                          const TFitGoal& fit = {});

  TRIVazazir& Encoder() { return *RIVazazir; }
  const TJobList& Jobs() const { return FJobs; }
  TfrmOption* OptionDialog() const { return FOptionDialog; }
  // What the video hooks draw; the caption editor hands it the table with SetCaptions.
  TCaptionDrawing& CaptionDrawing() { return FCaptionDrawing; }
  TForm1* CaptionEditor() const { return FCaptionEditor; }
  // Writes the log lines still waiting for the next refresh of the log view.
  void FlushLog();
  // Takes the queue journal at path (the user's data folder by default) and offers to restore
  // the jobs an earlier session left unfinished.
  void OpenJournal(const QString& path = {});
  static QString DefaultJournalPath();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void FormCreate();
  void FormCloseQuery();
  void ConnectControls();
  void AttachEvents();
  void SetButtons(TRunState state);
  void AppendLog(const QString& line);
  void AppendLogLines(const std::vector<std::string>& lines);
  int SelectedRow() const;
  void AddNextQueuedFile();
  // The media libraries on first use; false (the reason logged) when they cannot be loaded.
  bool LibrariesLoaded();
  // Opens the file with the encoder's decoder; false (logged) when it cannot be read.
  bool InspectFile(const std::string& fileName);
  void SaveJournal();
  void NoteAddFailure(const QString& fileName, const QString& reason);
  void ReportAddFailures();
  void LoadSettings();
  void SaveSettings() const;
  bool ConfirmExit();
  void RestoreJobs(const std::vector<TJournalJob>& jobs);
  // Reads a finished row's outputs back; false (logged) when they fail the check.
  bool CheckResult(int row);
  // Measures a finished row's output against its target size; false (logged) when it does not
  // fit, and it then failed or waits to be converted again.
  bool CheckFit(int row);
  // Converts the jobs that did not finish, or only those waiting for a corrected try.
  void StartRun(bool fitAgainOnly);
  void LogFailed(int row, const std::string& reason);
  void ShowRunRemaining();
  void KeepOrRemoveStopped(int row);
  void RowsChanged();
  void WatchDiskSpace();
  void PollDiskSpace();
  void ShowMessage(const QString& text, QMessageBox::Icon icon);

  void btnAddClick();
  void btnRemoveClick();
  void btnClearClick();
  void btnStartClick();
  void btnStopClick();
  void btnPauseClick();
  void btnResumeClick();
  void Button1Click();
  void UpdateJobActions();
  void PopupMenu1Popup(const QPoint& at);
  void mnuPlayClick();
  void mnuRetryClick();
  void mnuResetClick();
  void mnuOpenFolderClick();
  void RIVazazirProgress(const TProgressInfo& info);
  void RIVazazirVideoOutputHook(THookInfo& info);
  void RIVazazirVideoInputHook(THookInfo& info);
  void RIVazazirTerminate(const TTerminateInfo& info);
  void FFLoggerLog(std::uint32_t threadId, TLogLevel level, const std::string& message);

  std::unique_ptr<Ui::TfrmMain> ui;
  std::unique_ptr<TFFLogger> FFLogger;
  TCaptionDrawing FCaptionDrawing;  // before the encoder: its hooks draw with it
  std::unique_ptr<TRIVazazir> RIVazazir;
  TJobList FJobs;
  TJobTableModel* FJobModel = nullptr;
  QButtonGroup* FLogLevels = nullptr;
  QButtonGroup* FPriorities = nullptr;
  QFileDialog* OpenDialog1 = nullptr;
  QMenu* PopupMenu1 = nullptr;
  TfrmOption* FOptionDialog = nullptr;
  TForm1* FCaptionEditor = nullptr;  // lives with the window, so captions persist
  QStringList FQueuedFiles;
  bool FAdding = false;
  bool FClosed = false;
  bool FThreadModeRun = true;  // the current or last run has its own threads
  TLogView* FLog = nullptr;      // the jobs' story
  TLogView* FDetails = nullptr;  // the media libraries' own lines
  QStringList FAddFailures;      // "file: reason" of the files the current adding left out
  // The files being added together: the place of the current one, and whether the dialog's
  // answer stands for the rest.
  struct TBatch {
    int Count = 0;
    int Place = 0;
    bool SameSettings = false;
  } FBatch;
  bool FExitAfterStop = false;
  bool FStopPressed = false;  // since the last Start: no corrected tries follow
  TJobJournal FJournal;
  std::unique_ptr<TDiskSpaceGuard> FDiskGuard;
  QTimer FDiskTimer;
};

}  // namespace kino::app
