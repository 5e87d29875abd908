/*
 * Ends the open cell editor on request, optionally writing its value to the model first; it does
 * nothing when no editor is open.
 */
#include "app/caption_editor/caption_grid_view.h"

namespace kino::app {

void TCaptionGridView::FinishEditing(bool commit) {
  QWidget* editor = indexWidget(currentIndex());
  if (!editor || state() != EditingState) return;
  if (commit) commitData(editor);
  closeEditor(editor, QAbstractItemDelegate::NoHint);
}

}  // namespace kino::app
