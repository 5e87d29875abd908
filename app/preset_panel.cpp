/*
 * Shows the preset store's saved presets in a list beside four buttons, with the store's reports
 * of skipped files under it. Every action builds a fresh store on the preset folder, acts through
 * it and then re-reads the list, keeping the selection by name. Saving and renaming share one
 * path: the typed name is checked, the write is tried without replacing, and only on an "exists"
 * answer is the user asked before a second, replacing try. Applying loads the selected preset and
 * hands it to the apply callback.
 */
#include "app/preset_panel.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "model/preset_name.h"
#include "model/preset_store.h"

namespace kino::app {
namespace {

// A new store per call, so no listing is kept between actions.
TPresetStore Store() { return TPresetStore(PresetFolder()); }

QString Q(const std::string& text) { return QString::fromStdString(text); }

QPushButton* Button(const QString& text, const char* name, QWidget* parent) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(name);
  // Not auto-default, so a focused preset button does not become the default button that Enter
  // presses in the dialog.
  button->setAutoDefault(false);
  return button;
}

}  // namespace

TPresetPanel::TPresetPanel(std::function<TOutputSettings()> current,
                           std::function<void(const TOutputSettings&)> apply, QWidget* parent)
    : QGroupBox("Presets", parent), FCurrent(std::move(current)), FApply(std::move(apply)) {
  setObjectName("grpPresets");
  FList = new QListWidget(this);
  FList->setObjectName("lstPresets");
  FList->setAccessibleName("Presets");
  // As tall as the buttons beside it, and taller when the dialog has room to spare.
  FList->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Ignored);
  // At least three text lines tall, since the Ignored vertical policy would otherwise let the
  // layout squeeze it away.
  FList->setMinimumHeight(fontMetrics().height() * 3);
  FProblems = new QLabel(this);
  FProblems->setObjectName("lblPresetProblems");
  FProblems->setWordWrap(true);
  FProblems->setTextFormat(Qt::PlainText);
  FProblems->setVisible(false);
  FApplyButton = Button("&Apply", "btnApplyPreset", this);
  FSave = Button("Sa&ve as Preset\u2026", "btnSavePreset", this);
  FRename = Button("Rena&me\u2026", "btnRenamePreset", this);
  FDelete = Button("&Delete", "btnDeletePreset", this);
  // Beside the list, two rows: the group stays short enough for a laptop screen. Read in
  // rows, the order is also the tab order.
  auto* buttons = new QGridLayout;
  buttons->addWidget(FApplyButton, 0, 0);
  buttons->addWidget(FSave, 0, 1);
  buttons->addWidget(FRename, 1, 0);
  buttons->addWidget(FDelete, 1, 1);
  // The empty third row takes the spare height, keeping both button rows together at the top.
  buttons->setRowStretch(2, 1);
  auto* listRow = new QHBoxLayout;
  listRow->addWidget(FList, 1);
  listRow->addLayout(buttons);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(listRow);
  layout->addWidget(FProblems);

  connect(FSave, &QPushButton::clicked, this, &TPresetPanel::SaveAsPreset);
  connect(FApplyButton, &QPushButton::clicked, this, &TPresetPanel::ApplyPreset);
  connect(FRename, &QPushButton::clicked, this, &TPresetPanel::RenamePreset);
  connect(FDelete, &QPushButton::clicked, this, &TPresetPanel::DeletePreset);
  connect(FList, &QListWidget::itemDoubleClicked, this, &TPresetPanel::ApplyPreset);
  connect(FList, &QListWidget::itemSelectionChanged, this, &TPresetPanel::UpdateButtons);
  Reload();
}

QList<QWidget*> TPresetPanel::TabOrder() const {
  return {FList, FApplyButton, FSave, FRename, FDelete};
}

void TPresetPanel::showEvent(QShowEvent* event) {
  Reload();  // the command line or another window may have changed the files
  QGroupBox::showEvent(event);
}

void TPresetPanel::Reload() {
  // The selected name is kept across clear() so it can be chosen again if still listed; a preset
  // gone from the folder leaves nothing selected.
  const QString selected = Selected();
  const TPresetList list = Store().List();
  FList->clear();
  for (const std::string& name : list.Names) {
    FList->addItem(Q(name));
    FList->item(FList->count() - 1)->setToolTip(Q(name));  // the narrow list may cut it
  }
  QStringList problems;
  for (const std::string& problem : list.Problems) problems << Q(problem);
  FProblems->setText(problems.join('\n'));
  FProblems->setVisible(!problems.isEmpty());
  Select(selected);
  UpdateButtons();
}

void TPresetPanel::UpdateButtons() {
  const bool chosen = !Selected().isEmpty();
  // Save stays enabled with no selection: it saves the current settings and only proposes the
  // selected name.
  for (QPushButton* button : {FApplyButton, FRename, FDelete}) button->setEnabled(chosen);
}

QString TPresetPanel::Selected() const {
  const QList<QListWidgetItem*> items = FList->selectedItems();
  return items.isEmpty() ? QString() : items.front()->text();
}

void TPresetPanel::Select(const QString& name) {
  const QList<QListWidgetItem*> found = FList->findItems(name, Qt::MatchExactly);
  // An empty name, or one not in the list, leaves the selection as it is.
  if (!name.isEmpty() && !found.isEmpty()) FList->setCurrentItem(found.front());
}

QString TPresetPanel::AskName(const QString& title, const QString& proposed) {
  QString name = proposed;
  // Asks until the name passes PresetNameProblem or the user cancels; each rejected name is warned
  // about and offered again for editing.
  for (;;) {
    bool ok = false;
    name = QInputDialog::getText(this, title, "Preset name:", QLineEdit::Normal, name, &ok);
    if (!ok) return {};
    const std::string problem = PresetNameProblem(name.toStdString());
    if (problem.empty()) return name;
    Warn(problem);
  }
}

bool TPresetPanel::AskReplace(const QString& name) {
  return QMessageBox::question(this, QApplication::applicationName(),
                               QString("A preset named \"%1\" exists already. Replace it?")
                                   .arg(name)) == QMessageBox::Yes;
}

void TPresetPanel::Warn(const std::string& message) {
  QMessageBox::warning(this, QApplication::applicationName(), Q(message));
}

// A preset of that name is replaced only when the user says so; false when they keep it.
bool TPresetPanel::WriteAsking(const QString& name, const TWriteAs& write) {
  std::string error;
  TPresetStore::TWrite result = write(false, error);
  // Example: saving "Web" when Web exists makes the first write answer Exists; Yes repeats it with
  // replace true, while No returns false so the caller neither reloads nor reselects.
  if (result == TPresetStore::TWrite::Exists) {
    if (!AskReplace(name)) return false;
    result = write(true, error);
  }
  // Any other failure, on either try, is warned about but still returns true, so the caller
  // re-reads the list.
  if (result != TPresetStore::TWrite::Done) Warn(error);
  return true;
}

void TPresetPanel::SaveAsPreset() {
  const QString name = AskName("Save as Preset", Selected());
  if (name.isEmpty()) return;
  const TPresetStore store = Store();
  // Taken once, before any question, so the replacing try writes the same values as the first.
  const TOutputSettings settings = FCurrent();
  if (!WriteAsking(name, [&](bool replace, std::string& error) {
        return store.Save(name.toStdString(), settings, replace, error);
      }))
    return;
  Reload();
  Select(name);
}

void TPresetPanel::ApplyPreset() {
  const QString name = Selected();
  if (name.isEmpty()) return;
  std::string error;
  const auto settings = Store().Load(name.toStdString(), error);
  // A preset that fails to load is reported and the list re-read to match the folder.
  if (!settings) {
    Warn(error);
    Reload();
    return;
  }
  FApply(*settings);
}

void TPresetPanel::RenamePreset() {
  const QString from = Selected();
  if (from.isEmpty()) return;
  const QString to = AskName("Rename Preset", from);
  if (to.isEmpty() || to == from) return;
  const TPresetStore store = Store();
  if (!WriteAsking(to, [&](bool replace, std::string& error) {
        return store.Rename(from.toStdString(), to.toStdString(), replace, error);
      }))
    return;
  Reload();
  Select(to);
}

void TPresetPanel::DeletePreset() {
  const QString name = Selected();
  if (name.isEmpty()) return;
  if (QMessageBox::question(this, QApplication::applicationName(),
                            QString("Delete the preset \"%1\"?").arg(name)) != QMessageBox::Yes)
    return;
  std::string error;
  // The list is re-read even when deleting failed, so it shows what the folder holds.
  if (!Store().Delete(name.toStdString(), error)) Warn(error);
  Reload();
}

}  // namespace kino::app
