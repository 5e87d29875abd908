// The presets of the output options dialog: the saved presets as a list to apply, rename or
// delete, and the dialog's settings saved under a new name. The files are the preset store's
// (model/preset_store.h), read again whenever the list is shown or changed.
#pragma once

#include <QGroupBox>

#include <functional>

#include "model/output_settings.h"
#include "model/preset_store.h"

class QLabel;
class QListWidget;
class QPushButton;

namespace kino::app {


class TPresetPanel : public QGroupBox {
  Q_OBJECT
 public:
  // current: the dialog's settings now; apply: sets every control as they hold.
  TPresetPanel(std::function<TOutputSettings()> current,
               std::function<void(const TOutputSettings&)> apply, QWidget* parent = nullptr);

  // Reads the folder again; skipped files are named under the list.
  void Reload();
  // The controls in the order the keyboard takes them.
  QList<QWidget*> TabOrder() const;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void SaveAsPreset();
  void ApplyPreset();
  void RenamePreset();
  void DeletePreset();
  void UpdateButtons();
  QString Selected() const;
  void Select(const QString& name);
  // A name typed by the user that a preset may have, or empty when the user gives up.
  QString AskName(const QString& title, const QString& proposed);
  bool AskReplace(const QString& name);
  using TWriteAs = std::function<TPresetStore::TWrite(bool replace, std::string& error)>;
  bool WriteAsking(const QString& name, const TWriteAs& write);
  void Warn(const std::string& message);

  std::function<TOutputSettings()> FCurrent;
  std::function<void(const TOutputSettings&)> FApply;
  QListWidget* FList;
  QLabel* FProblems;
  QPushButton *FSave, *FApplyButton, *FRename, *FDelete;
};

}  // namespace kino::app
