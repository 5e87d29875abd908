/*
 * Runs the caption dialog: a grid over the caption table through TCaptionGridModel, with delegates
 * per column, a record navigator, tool bars that format the open Line editor, and file open,
 * import and save. Commands that leave a row or read the table first finish the grid's edit and
 * post the model, so pending typing reaches FTable. Formatting goes through GetRichEdit, which
 * rewrites each newly opened editor's document with the forced properties before any format is
 * merged. Table changes are relayed through CaptionsChanged along with the current default
 * properties.
 */
#include "app/caption_editor/caption_icons.h"
#include "app/caption_editor/caption_form.h"

#include <QActionGroup>
#include <QApplication>
#include <QFileDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QTextEdit>
#include <QTextList>

#include "app/caption_editor/caption_delegates.h"
#include "app/caption_editor/caption_grid_model.h"
#include "app/caption_editor/caption_grid_view.h"
#include "app/caption_editor/caption_properties_form.h"
#include "app/caption_editor/caption_text_edit.h"
#include "app/form_bounds.h"
#include "captions/caption_data_file.h"
#include "captions/caption_file.h"
#include "captions/rtf_codec.h"
#include "ui_caption_form.h"

namespace kino::app {
namespace {

// The settings section under which the window bounds are saved and restored.
const QString kSection = QStringLiteral("Form1");
// Rich-text rows are measured only in tables this small; an import of thousands keeps the
// default height instead of laying out every caption.
constexpr int kFitRowsUpTo = 500;
// The status label repaints every this many subtitles of an import.
constexpr int kProgressEvery = 200;

// Pixel widths of the first six columns in order; the last section also stretches to fill the
// header.
const int kColumnWidths[] = {120, 120, 120, 120, 618, 120};

// Runs the command only when the focus widget is of the given editor type; the result tells
// EditCommand whether to try the next type.
template <class Edit>
bool Apply(QWidget* focus, void (*command)(QWidget*)) {
  if (!qobject_cast<Edit*>(focus)) return false;
  command(focus);
  return true;
}

}  // namespace

// The properties form exists before FormCreate, because the Line delegate built in SetUpGrid reads
// its properties whenever it paints.
TForm1::TForm1(QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui::TForm1>()) {
  ui->setupUi(this);
  FProperties = new TfrmCaptionProperties(this);
  FormCreate();
}

TForm1::~TForm1() = default;

TCaptionGridView* TForm1::Grid() const { return ui->cxGrid1DBTableView1; }

TCaptionProperties TForm1::DefaultProperties() const { return FProperties->Properties(); }

void TForm1::FormCreate() {
  // The table is opened before SetUpGrid builds the model over it.
  FTable.Open();
  SetUpGrid();
  SetUpToolBars();
  ConnectActions();
  ConnectNavigator();
  connect(ui->btnOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(FModel, &TCaptionGridModel::TableChanged, this, &TForm1::NotifyCaptionsChanged);
  RestoreFormBounds(*this, kSection);
}

void TForm1::SetUpGrid() {
  FModel = new TCaptionGridModel(FTable, this);
  TCaptionGridView* grid = ui->cxGrid1DBTableView1;
  grid->setModel(FModel);
  grid->setItemDelegateForColumn(colFromPTS, new TTimeDelegate(grid));
  grid->setItemDelegateForColumn(colToPTS, new TTimeDelegate(grid));
  grid->setItemDelegateForColumn(colLineVAlign, new TChoiceDelegate({kBottom, kTop}, grid));
  grid->setItemDelegateForColumn(colOntopImage, new TChoiceDelegate({kInSide, kOutSide}, grid));
  // The callback reads the properties form on each use, so changed defaults take effect without
  // new delegates.
  FLineDelegate = new TRichTextDelegate([this] { return FProperties->Properties(); }, grid);
  grid->setItemDelegateForColumn(colLine, FLineDelegate);
  connect(FLineDelegate, &TRichTextDelegate::EditorOpened, this,
          &TForm1::cxGrid1DBTableView1InitEditValue);
  for (int column = 0; column < int(std::size(kColumnWidths)); ++column)
    grid->setColumnWidth(column, kColumnWidths[column]);
  // The record id and on-top image columns stay in the model but are hidden from the user.
  grid->setColumnHidden(colRecId, true);
  grid->setColumnHidden(colOntopImage, true);
  grid->horizontalHeader()->setStretchLastSection(true);
  grid->verticalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  // Any click, key press or focus change opens the cell's editor.
  grid->setEditTriggers(QAbstractItemView::AllEditTriggers);
  grid->setCurrentIndex(FModel->index(0, colLine));
  // Only the top-left row of the changed range is refit, so a longer caption becomes visible in
  // that row.
  connect(FModel, &TCaptionGridModel::dataChanged, grid,
          [grid](const QModelIndex& from) { grid->resizeRowToContents(from.row()); });
  // Leaving a row with pending changes posts them, so edits are committed row by row; moving
  // within the pending row keeps it open.
  connect(grid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this](const QModelIndex& current) {
            if (FModel->Editing() && FModel->PendingRow() != current.row()) FModel->Post();
          });
}

void TForm1::SetUpToolBars() {
  for (const int size : {8, 9, 10, 11, 12, 14, 16, 18, 20, 22, 24, 26, 28, 36, 48, 72})
    ui->AdvOfficeFontSizeSelector1->addItem(QString::number(size));
  ui->AdvOfficeFontSizeSelector1->setCurrentText("12");
  // The selectors are born children of their tool bar; adding them hides them once more.
  ui->AdvToolBar2->addWidget(ui->AdvOfficeFontSizeSelector1)->setVisible(true);
  ui->AdvToolBar2->addWidget(ui->AdvOfficeColorSelector1)->setVisible(true);
  ui->AdvToolBar2->addActions({ui->RichEditAlignCenter1, ui->RichEditAlignLeft1,
                               ui->RichEditAlignRight1, ui->RichEditBullets1});
  ui->AdvToolBar3->addWidget(ui->AdvOfficeFontSelector1)->setVisible(true);
  for (QWidget* selector : {static_cast<QWidget*>(ui->AdvOfficeFontSizeSelector1),
                            static_cast<QWidget*>(ui->AdvOfficeColorSelector1),
                            static_cast<QWidget*>(ui->AdvOfficeFontSelector1)})
    selector->show();
  // A QActionGroup is exclusive by default, so checking one alignment unchecks the other two.
  auto* alignment = new QActionGroup(this);
  for (QAction* action :
       {ui->RichEditAlignCenter1, ui->RichEditAlignLeft1, ui->RichEditAlignRight1})
    alignment->addAction(action);
  // Keyboard commands without a menu entry.
  addActions({ui->EditSelectAll1, ui->EditDelete1});
  SetCaptionEditorIcons(*this);
}

void TForm1::ConnectActions() {
  connect(ui->FileOpenData, &QAction::triggered, this, &TForm1::FileOpenDataAccept);
  connect(ui->FileSaveAs2, &QAction::triggered, this, &TForm1::FileSaveAs2Accept);
  // Each edit command acts on whichever widget has the focus, so one action serves both line
  // editors and the rich-text editor; the slots are invoked by name.
  const auto edit = [this](QAction* action, void (*command)(QWidget*)) {
    connect(action, &QAction::triggered, this, [this, command] { EditCommand(command); });
  };
  edit(ui->EditCopy1, [](QWidget* w) { QMetaObject::invokeMethod(w, "copy"); });
  edit(ui->EditCut1, [](QWidget* w) { QMetaObject::invokeMethod(w, "cut"); });
  edit(ui->EditPaste1, [](QWidget* w) { QMetaObject::invokeMethod(w, "paste"); });
  edit(ui->EditUndo1, [](QWidget* w) { QMetaObject::invokeMethod(w, "undo"); });
  edit(ui->EditSelectAll1, [](QWidget* w) { QMetaObject::invokeMethod(w, "selectAll"); });
  // In a text edit only the selection is removed; in a line edit del() removes the selection or
  // the character after the cursor.
  edit(ui->EditDelete1, [](QWidget* w) {
    if (auto* text = qobject_cast<QTextEdit*>(w)) text->textCursor().removeSelectedText();
    else if (auto* line = qobject_cast<QLineEdit*>(w)) line->del();
  });
  for (QAction* style : {ui->RichEditBold1, ui->RichEditItalic1, ui->RichEditUnderline1,
                         ui->RichEditStrikeOut1})
    connect(style, &QAction::triggered, this, [this, style] { RichEditStyle(style); });
  connect(ui->RichEditFontSizeUp, &QAction::triggered, this, &TForm1::RichEditFontSizeUpExecute);
  connect(ui->RichEditFontSizeDown, &QAction::triggered, this,
          &TForm1::RichEditFontSizeDownExecute);
  connect(ui->RichEditAlignCenter1, &QAction::triggered, this,
          [this] { RichEditAlign(Qt::AlignHCenter); });
  connect(ui->RichEditAlignLeft1, &QAction::triggered, this,
          [this] { RichEditAlign(Qt::AlignLeft); });
  connect(ui->RichEditAlignRight1, &QAction::triggered, this,
          [this] { RichEditAlign(Qt::AlignRight); });
  connect(ui->RichEditBullets1, &QAction::triggered, this, &TForm1::RichEditBullets);
  connect(ui->RichEditDefaultProperties, &QAction::triggered, this,
          &TForm1::RichEditDefaultPropertiesExecute);
  connect(ui->RichEditInsertPicture, &QAction::triggered, this,
          &TForm1::RichEditInsertPictureExecute);
  connect(ui->AdvOfficeFontSelector1, &QFontComboBox::currentFontChanged, this,
          &TForm1::AdvOfficeFontSelector1SelectFontName);
  connect(ui->AdvOfficeFontSizeSelector1, &QComboBox::textActivated, this,
          &TForm1::AdvOfficeFontSizeSelector1SelectFontSize);
  connect(ui->AdvOfficeColorSelector1, &TColorButton::SelectColor, this,
          &TForm1::AdvOfficeColorSelector1SelectColor);
}

void TForm1::ConnectNavigator() {
  // Prior and Next step from the grid's current row. Navigate ignores a row outside the table, so
  // Prior on the first row and Next on the last only post.
  const auto current = [this] { return ui->cxGrid1DBTableView1->currentIndex().row(); };
  connect(ui->nbFirst, &QAction::triggered, this, [this] { Navigate(0); });
  connect(ui->nbPrior, &QAction::triggered, this, [this, current] { Navigate(current() - 1); });
  connect(ui->nbNext, &QAction::triggered, this, [this, current] { Navigate(current() + 1); });
  // On an empty table this asks for row -1, which Navigate ignores.
  connect(ui->nbLast, &QAction::triggered, this,
          [this] { Navigate(FTable.RowCount() - 1); });
  connect(ui->nbInsert, &QAction::triggered, this, &TForm1::InsertRecord);
  connect(ui->nbDelete, &QAction::triggered, this, &TForm1::DeleteRecord);
  connect(ui->nbPost, &QAction::triggered, this, &TForm1::PostRecord);
  connect(ui->nbCancel, &QAction::triggered, this, &TForm1::CancelRecord);
}

void TForm1::NotifyCaptionsChanged() {
  // Each change of the table or the defaults hands listeners the table with the current defaults.
  // Any warning built from the rows the table reports as cut is then shown.
  emit CaptionsChanged(FTable, DefaultProperties());
  if (const QString warning = CutRowsWarning(FTable.TakeCutRows()); !warning.isEmpty())
    ShowError(warning);
}

void TForm1::ShowError(const QString& error) {
  QMessageBox::warning(this, windowTitle(), error);
}

void TForm1::FitRows() {
  // Above kFitRowsUpTo rows, for example 501, the rows keep their default height.
  if (FTable.RowCount() <= kFitRowsUpTo) ui->cxGrid1DBTableView1->resizeRowsToContents();
}

void TForm1::done(int result) {
  // The open editor is committed before Post, so its text is part of the posted row.
  ui->cxGrid1DBTableView1->FinishEditing(true);
  FModel->Post();
  QDialog::done(result);
}

void TForm1::hideEvent(QHideEvent* event) {
  // Saving on hide covers accept, reject and closing the window alike.
  SaveFormBounds(*this, kSection);
  QDialog::hideEvent(event);
}

// ---- Records ----

void TForm1::Navigate(int row) {
  TCaptionGridView* grid = ui->cxGrid1DBTableView1;
  // The pending edit is committed and posted before the range check, so even an ignored move saves
  // the row.
  grid->FinishEditing(true);
  FModel->Post();
  if (row < 0 || row >= FTable.RowCount()) return;
  // The column is kept when moving between rows; with no current cell the Line column is used.
  const int column = grid->currentIndex().isValid() ? grid->currentIndex().column() : colLine;
  grid->setCurrentIndex(FModel->index(row, column));
}

void TForm1::dxMemData1BeforeInsert() {
  const QModelIndex current = ui->cxGrid1DBTableView1->currentIndex();
  // PrevRow holds the RecId of the current row, or 0 when no cell is current, and InsertRow
  // receives it.
  PrevRow = current.isValid() ? FTable.Row(current.row()).RecId : 0;
}

void TForm1::InsertRecord() {
  TCaptionGridView* grid = ui->cxGrid1DBTableView1;
  grid->FinishEditing(true);
  dxMemData1BeforeInsert();
  const QModelIndex current = grid->currentIndex();
  // With no current cell the new row goes at index 0; the row InsertRow returns becomes current in
  // the Line column.
  const int row = FModel->InsertRow(current.isValid() ? current.row() : 0, PrevRow);
  grid->setCurrentIndex(FModel->index(row, colLine));
}

void TForm1::DeleteRecord() {
  TCaptionGridView* grid = ui->cxGrid1DBTableView1;
  // The open editor's typing is discarded rather than committed, as its row is about to be
  // deleted.
  grid->FinishEditing(false);
  const QModelIndex current = grid->currentIndex();
  if (current.isValid()) FModel->DeleteRow(current.row());
}

void TForm1::PostRecord() {
  ui->cxGrid1DBTableView1->FinishEditing(true);
  FModel->Post();
}

void TForm1::CancelRecord() {
  // The editor's text is dropped first, then the model drops its pending changes.
  ui->cxGrid1DBTableView1->FinishEditing(false);
  FModel->Cancel();
}

// ---- Files ----

void TForm1::FileOpenDataAccept() {
  QFileDialog dialog(this, QString(), QString(),
                     "All Types (*.pictext *.srt *.sub);;Subtitles Srt (*.srt);;"
                     "Subtitles Sub (*.sub);;PicText Data (*.pictext)");
  dialog.setFileMode(QFileDialog::ExistingFile);
  if (dialog.exec() == QDialog::Accepted) OpenDataFile(dialog.selectedFiles().value(0));
}

void TForm1::FileSaveAs2Accept() {
  QFileDialog dialog(this, QString(), QString(), "PicText Data (*.pictext)");
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setDefaultSuffix("pictext");
  if (dialog.exec() == QDialog::Accepted) SaveDataFile(dialog.selectedFiles().value(0));
}

bool TForm1::OpenDataFile(const QString& fileName) {
  // An unknown extension returns false before any edit is finished or any message shown.
  if (CaptionFileKind(fileName) == TCaptionFileKind::None) return false;
  ui->cxGrid1DBTableView1->FinishEditing(true);
  FModel->Post();
  // Read into a copy: the grid keeps painting the rows it has while the label repaints.
  TCaptionTable loaded = FTable;
  int subtitles = 0;
  QString lastStatus;
  // The callback runs once per subtitle and keeps the latest status. It repaints the label only on
  // every kProgressEvery-th call (the 200th, the 400th and so on), and processEvents lets the
  // label and grid repaint mid-import.
  const TImportProgress progress = [&](const QString& status) {
    lastStatus = status;
    if (++subtitles % kProgressEvery != 0) return;
    ui->Label1->setText(status);
    QCoreApplication::processEvents();
  };
  QString error;
  // The dialog is disabled during the read, so the events processed by the progress callback
  // cannot edit the table.
  setEnabled(false);
  const bool ok = OpenCaptionFile(loaded, fileName, error, progress);
  setEnabled(true);
  // The last status is shown even when it fell between two repaints.
  ui->Label1->setText(lastStatus);
  if (!ok) {
    // The copy took the failure; the user's rows stay, unsaved ones included.
    if (!error.isEmpty()) ShowError(error);
    return false;
  }
  // BeginReplace and EndReplace bracket the swap so the view drops its rows and reads the new
  // table; the swap happens only after a successful read.
  FModel->BeginReplace();
  FTable = std::move(loaded);
  FModel->EndReplace();
  FitRows();
  // The first row's Line cell becomes current after a load.
  ui->cxGrid1DBTableView1->setCurrentIndex(FModel->index(0, colLine));
  return true;
}

bool TForm1::SaveDataFile(const QString& fileName) {
  ui->cxGrid1DBTableView1->FinishEditing(true);
  FModel->Post();
  QString error;
  if (SaveCaptionData(FTable, fileName, error)) return true;
  ShowError(error);
  return false;
}

// ---- The rich-text editor ----

void TForm1::cxGrid1DBTableView1InitEditValue(QTextEdit* editor) {
  // Clearing PrevRichEdit makes the next GetRichEdit prepare this new editor. FOpenRichEdit is a
  // QPointer, so it becomes null once the editor is destroyed.
  PrevRichEdit = nullptr;
  FOpenRichEdit = editor;
  // Both a format change and a cursor move refresh the tool bar's states.
  connect(editor, &QTextEdit::currentCharFormatChanged, this, &TForm1::cxRichEdit1SelectionChange);
  connect(editor, &QTextEdit::cursorPositionChanged, this, &TForm1::cxRichEdit1SelectionChange);
  if (auto* caption = qobject_cast<TCaptionTextEdit*>(editor))
    connect(caption, &TCaptionTextEdit::PictureRefused, this, &TForm1::ShowError);
}

void TForm1::RichEditInsertPictureExecute() {
  if (!GetRichEdit()) return;
  const QString fileName =
      QFileDialog::getOpenFileName(this, QStringLiteral("Insert Picture"), QString(),
                                   QStringLiteral("Pictures (*.png *.jpg *.jpeg);;All Files (*)"));
  if (!fileName.isEmpty()) InsertPictureFile(fileName);
}

bool TForm1::InsertPictureFile(const QString& fileName) {
  auto* edit = qobject_cast<TCaptionTextEdit*>(GetRichEdit());
  if (!edit) return false;
  const bool inserted = edit->InsertPictureFile(fileName);
  edit->setFocus();
  return inserted;
}

// Returns nullptr unless an editor exists and the grid is editing. On the first call for an
// editor, all its text gets the forced properties, then the document goes out as RTF, through
// CaptionToRichText and back in. Later calls return at once because PrevRichEdit matches. The
// document is marked modified so setModelData writes the forced formats back.
QTextEdit* TForm1::GetRichEdit() {
  QTextEdit* edit = FOpenRichEdit;
  if (!edit || !ui->cxGrid1DBTableView1->IsEditing()) return nullptr;
  if (edit == PrevRichEdit) return edit;
  QTextCursor cursor = edit->textCursor();
  const int anchor = cursor.anchor(), position = cursor.position();
  QTextCursor all(edit->document());
  all.select(QTextCursor::Document);
  FProperties->SetRichEditProperties(all);
  QString rtf = DocumentToRtf(*edit->document());
  CaptionToRichText(rtf, DefaultProperties());
  RtfToDocument(rtf, *edit->document());
  edit->document()->setModified(true);
  // Forcing changes formats only, so the user's selection still fits the text.
  const int end = edit->document()->characterCount() - 1;
  cursor = QTextCursor(edit->document());
  cursor.setPosition(std::min(anchor, end));
  cursor.setPosition(std::min(position, end), QTextCursor::KeepAnchor);
  edit->setTextCursor(cursor);
  PrevRichEdit = edit;
  return edit;
}

void TForm1::MergeFormat(const QTextCharFormat& format) {
  QTextEdit* edit = GetRichEdit();
  if (!edit) return;
  // The format merges into the selection, or into the typing format when nothing is selected, and
  // focus returns to the editor.
  edit->mergeCurrentCharFormat(format);
  edit->setFocus();
}

void TForm1::RichEditStyle(QAction* action) {
  QTextCharFormat format;
  // The action is checkable and already toggled when triggered, so its checked state is the style
  // to apply.
  const bool on = action->isChecked();
  if (action == ui->RichEditBold1) format.setFontWeight(on ? QFont::Bold : QFont::Normal);
  else if (action == ui->RichEditItalic1) format.setFontItalic(on);
  else if (action == ui->RichEditUnderline1) format.setFontUnderline(on);
  else format.setFontStrikeOut(on);
  MergeFormat(format);
}

void TForm1::StepFontSize(int step) {
  QTextEdit* edit = GetRichEdit();
  if (!edit) return;
  const qreal size = edit->currentCharFormat().font().pointSizeF();
  QTextCharFormat format;
  // The size never falls below 1 point, so stepping down from 1 stays at 1.
  format.setFontPointSize(std::max<qreal>(1, size + step));
  MergeFormat(format);
}

void TForm1::RichEditFontSizeUpExecute() { StepFontSize(+1); }
void TForm1::RichEditFontSizeDownExecute() { StepFontSize(-1); }

void TForm1::AdvOfficeFontSelector1SelectFontName(const QFont& font) {
  // The selector shows its own text in the chosen family at its current size.
  ui->AdvOfficeFontSelector1->setFont(QFont(font.family(), ui->AdvOfficeFontSelector1->font().pointSize()));
  QTextCharFormat format;
  format.setFontFamilies({font.family()});
  MergeFormat(format);
}

void TForm1::AdvOfficeFontSizeSelector1SelectFontSize(const QString& size) {
  bool ok = false;
  const int points = size.trimmed().toInt(&ok);
  // Text that is not a positive whole number is ignored.
  if (!ok || points <= 0) return;
  QTextCharFormat format;
  format.setFontPointSize(points);
  MergeFormat(format);
}

void TForm1::AdvOfficeColorSelector1SelectColor(const QColor& color) {
  QTextCharFormat format;
  format.setForeground(color);
  MergeFormat(format);
}

void TForm1::RichEditAlign(Qt::Alignment alignment) {
  if (QTextEdit* edit = GetRichEdit()) {
    edit->setAlignment(alignment);
    edit->setFocus();
  }
}

void TForm1::RichEditBullets(bool on) {
  QTextEdit* edit = GetRichEdit();
  if (!edit) return;
  QTextCursor cursor = edit->textCursor();
  // Turning bullets on adds a disc list only when the paragraph is not in one already. Turning
  // them off takes the paragraph out of its list and sets its indent to 0.
  if (on && !cursor.currentList()) {
    cursor.createList(QTextListFormat::ListDisc);
  } else if (!on) {
    if (QTextList* list = cursor.currentList()) {
      list->remove(cursor.block());
      QTextBlockFormat block = cursor.blockFormat();
      block.setIndent(0);
      cursor.setBlockFormat(block);
    }
  }
  edit->setFocus();
}

// Mirrors the format at the cursor onto the tool bar so the toggles show the current state; the
// colour button changes only when the format sets a colour.
void TForm1::cxRichEdit1SelectionChange() {
  QTextEdit* edit = FOpenRichEdit;
  if (!edit) return;
  const QTextCharFormat format = edit->currentCharFormat();
  ui->RichEditBold1->setChecked(format.fontWeight() >= QFont::Bold);
  ui->RichEditItalic1->setChecked(format.fontItalic());
  ui->RichEditUnderline1->setChecked(format.fontUnderline());
  ui->RichEditStrikeOut1->setChecked(format.fontStrikeOut());
  if (format.hasProperty(QTextFormat::ForegroundBrush))
    ui->AdvOfficeColorSelector1->SetColor(format.foreground().color());
  const Qt::Alignment alignment = edit->alignment();
  // Centre is tested first, then right, since these are separate bits; any other alignment shows
  // as left.
  if (alignment & Qt::AlignHCenter) ui->RichEditAlignCenter1->setChecked(true);
  else if (alignment & Qt::AlignRight) ui->RichEditAlignRight1->setChecked(true);
  else ui->RichEditAlignLeft1->setChecked(true);
  ui->RichEditBullets1->setChecked(edit->textCursor().currentList() != nullptr);
}

void TForm1::RichEditDefaultPropertiesExecute() {
  // After the properties dialog closes, the grid repaints with the new defaults and listeners
  // receive them through CaptionsChanged.
  FProperties->exec();
  ui->cxGrid1DBTableView1->viewport()->update();
  NotifyCaptionsChanged();
}

void TForm1::EditCommand(void (*command)(QWidget*)) {
  QWidget* focus = QApplication::focusWidget();
  // A text edit is tried first, then a line edit; a focus widget of neither type is left alone.
  if (!Apply<QTextEdit>(focus, command)) Apply<QLineEdit>(focus, command);
}

}  // namespace kino::app
