// The caption grid: a table view that can end its open cell editor on the navigator's command.
#pragma once

#include <QTableView>

namespace kino::app {

class TCaptionGridView : public QTableView {
  Q_OBJECT
 public:
  using QTableView::QTableView;
  // Writes the open editor's value to the model (when `commit`) and closes it.
  void FinishEditing(bool commit);
  bool IsEditing() const { return state() == EditingState; }
};

}  // namespace kino::app
