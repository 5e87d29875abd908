// "Text Caption Dialog": the caption table in a grid with a rich-text cell editor, formatting
// tools, data files and subtitle import. One instance lives for the application, so the captions
// persist between showings and conversions.
#pragma once

#include <QDialog>
#include <QPointer>

#include <memory>

#include "captions/caption_table.h"
#include "captions/caption_text.h"

class QTextCharFormat;
class QTextEdit;
namespace Ui { class TForm1; }

namespace kino::app {

class TCaptionGridModel;
class TCaptionGridView;
class TfrmCaptionProperties;
class TRichTextDelegate;

class TForm1 : public QDialog {
  Q_OBJECT
 public:
  explicit TForm1(QWidget* parent = nullptr);
  ~TForm1() override;

  const TCaptionTable& CaptionTable() const { return FTable; }
  TCaptionProperties DefaultProperties() const;
  TfrmCaptionProperties* CaptionProperties() const { return FProperties; }
  TCaptionGridModel* Model() const { return FModel; }
  TCaptionGridView* Grid() const;

  // The in-cell rich-text editor, prepared once with the forced properties; none (nullptr)
  // when the grid is not editing a Line cell.
  QTextEdit* GetRichEdit();
  // By extension: a data file loads, .srt and .sub import; errors are shown. False on failure
  // or for another extension.
  bool OpenDataFile(const QString& fileName);
  bool SaveDataFile(const QString& fileName);
  // Into the open Line editor at its cursor; a refused picture's reason is shown. False when
  // no Line cell is being edited or the picture is refused.
  bool InsertPictureFile(const QString& fileName);

 public slots:
  // Whatever button closes the window, the open cell's typing is kept.
  void done(int result) override;

 signals:
  // The table or the default properties changed; drawing takes its copy here.
  void CaptionsChanged(const kino::app::TCaptionTable& table,
                       const kino::app::TCaptionProperties& defaults);

 protected:
  void hideEvent(QHideEvent* event) override;

 private:
  void FormCreate();
  void SetUpGrid();
  void SetUpToolBars();
  void ConnectActions();
  void ConnectNavigator();
  void NotifyCaptionsChanged();
  void ShowError(const QString& error);
  void FitRows();

  void FileOpenDataAccept();
  void FileSaveAs2Accept();
  void EditCommand(void (*command)(QWidget*));
  void RichEditFontSizeUpExecute();
  void RichEditFontSizeDownExecute();
  void StepFontSize(int step);
  void RichEditDefaultPropertiesExecute();
  void RichEditInsertPictureExecute();
  void AdvOfficeFontSelector1SelectFontName(const QFont& font);
  void AdvOfficeFontSizeSelector1SelectFontSize(const QString& size);
  void AdvOfficeColorSelector1SelectColor(const QColor& color);
  void RichEditStyle(QAction* action);
  void RichEditAlign(Qt::Alignment alignment);
  void RichEditBullets(bool on);
  void cxRichEdit1SelectionChange();
  void cxGrid1DBTableView1InitEditValue(QTextEdit* editor);
  void dxMemData1BeforeInsert();
  void Navigate(int row);
  void InsertRecord();
  void DeleteRecord();
  void PostRecord();
  void CancelRecord();
  void MergeFormat(const QTextCharFormat& format);

  std::unique_ptr<Ui::TForm1> ui;
  TCaptionTable FTable;
  TCaptionGridModel* FModel = nullptr;
  TRichTextDelegate* FLineDelegate = nullptr;
  TfrmCaptionProperties* FProperties = nullptr;
  QPointer<QTextEdit> FOpenRichEdit;
  QPointer<QTextEdit> PrevRichEdit;
  int PrevRow = 0;
};

}  // namespace kino::app
