/*
 * Gives each named action of the caption editor a desktop-theme icon, falling back to one of the
 * current style's standard icons. Actions are found by object name among the form's children. A
 * name with no matching child is skipped, so the table can list actions the form does not have.
 */
#include "app/caption_editor/caption_icons.h"

#include <QAction>
#include <QApplication>
#include <QStyle>
#include <QWidget>

namespace kino::app {

void SetCaptionEditorIcons(QWidget& form) {
  // Action object name, freedesktop icon-theme name, and the style pixmap used when the theme has
  // no such icon.
  const struct {
    const char* action;
    const char* theme;
    QStyle::StandardPixmap fallback;
  } icons[] = {
      {"FileOpenData", "document-open", QStyle::SP_DialogOpenButton},
      {"FileSaveAs2", "document-save-as", QStyle::SP_DialogSaveButton},
      {"EditCut1", "edit-cut", QStyle::SP_DialogDiscardButton},
      {"EditCopy1", "edit-copy", QStyle::SP_FileIcon},
      {"EditPaste1", "edit-paste", QStyle::SP_DialogApplyButton},
      {"EditUndo1", "edit-undo", QStyle::SP_ArrowBack},
      {"AddPicturesToBatch", "insert-image", QStyle::SP_FileDialogContentsView},
      {"RichEditInsertPicture", "insert-image", QStyle::SP_FileDialogContentsView},
      {"RichEditBold1", "format-text-bold", QStyle::SP_TitleBarShadeButton},
      {"RichEditItalic1", "format-text-italic", QStyle::SP_TitleBarUnshadeButton},
      {"RichEditUnderline1", "format-text-underline", QStyle::SP_ToolBarHorizontalExtensionButton},
      {"RichEditStrikeOut1", "format-text-strikethrough", QStyle::SP_LineEditClearButton},
      {"RichEditFontSizeUp", "zoom-in", QStyle::SP_ArrowUp},
      {"RichEditFontSizeDown", "zoom-out", QStyle::SP_ArrowDown},
      {"RichEditAlignCenter1", "format-justify-center", QStyle::SP_TitleBarNormalButton},
      {"RichEditAlignLeft1", "format-justify-left", QStyle::SP_ArrowLeft},
      {"RichEditAlignRight1", "format-justify-right", QStyle::SP_ArrowRight},
      {"RichEditBullets1", "format-list-unordered", QStyle::SP_FileDialogListView},
      {"nbFirst", "go-first", QStyle::SP_MediaSkipBackward},
      {"nbPrior", "go-previous", QStyle::SP_MediaSeekBackward},
      {"nbNext", "go-next", QStyle::SP_MediaSeekForward},
      {"nbLast", "go-last", QStyle::SP_MediaSkipForward},
      {"nbInsert", "list-add", QStyle::SP_FileDialogNewFolder},
      {"nbDelete", "list-remove", QStyle::SP_TrashIcon},
      {"nbPost", "document-save", QStyle::SP_DialogApplyButton},
      {"nbCancel", "edit-undo", QStyle::SP_DialogCancelButton},
  };
  // The application style supplies the fallbacks, so they match the rest of the widgets.
  QStyle* style = QApplication::style();
  for (const auto& i : icons)
    if (auto* action = form.findChild<QAction*>(i.action)) {
      // The style's icon is built for every entry, even when the theme icon wins.
      action->setIcon(QIcon::fromTheme(i.theme, style->standardIcon(i.fallback)));
      // The words stay for screen readers and as the tip.
      if (action->toolTip().isEmpty() || action->toolTip() == action->text())
        action->setToolTip(QString(action->text()).remove('&'));
    }
}

}  // namespace kino::app
