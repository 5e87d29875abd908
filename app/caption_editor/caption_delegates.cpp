/*
 * Provides the caption grid's cell delegates: a line edit for times of day, a combo box over a
 * fixed list of choices, and a rich-text delegate for captions. The rich-text delegate turns each
 * stored caption into a QTextDocument through LoadCaption for painting, sizing and editing. It
 * writes the document back as RTF only when it was modified. It announces each new editor through
 * EditorOpened so the owning form can connect its formatting tools to it.
 */
#include "app/caption_editor/caption_delegates.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QComboBox>
#include <QPainter>
#include <QTextDocument>
#include <QTextEdit>
#include <QLineEdit>
#include <QRegularExpressionValidator>

#include "app/caption_editor/caption_text_edit.h"
#include "captions/caption_tab_text.h"
#include "captions/rtf_codec.h"

#include <algorithm>

namespace kino::app {

QWidget* TTimeDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                     const QModelIndex&) const {
  // A line edit, not a time edit: a time edit always holds a time, so passing through an empty
  // cell wrote midnight into it and a time could never be emptied again.
  auto* editor = new QLineEdit(parent);
  // Every group is optional and each part may hold fewer digits, so each prefix of hh:mm:ss.zzz,
  // such as "1" or "12:3", passes while typing; whether the text is a full time is decided only in
  // setModelData. The static pattern is compiled once and shared by all editors.
  static const QRegularExpression partialTime(
      QStringLiteral("[0-9]{0,2}(:[0-9]{0,2}(:[0-9]{0,2}(\\.[0-9]{0,3})?)?)?"));
  // The validator is parented to the editor, so it is deleted with it.
  editor->setValidator(new QRegularExpressionValidator(partialTime, editor));
  editor->setPlaceholderText(QStringLiteral("hh:mm:ss.zzz"));
  editor->setAccessibleName("Time");
  return editor;
}

void TTimeDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
  const QTime time = index.data(Qt::EditRole).toTime();
  // A null or invalid time, as in an empty cell, shows as empty text, so the placeholder appears.
  static_cast<QLineEdit*>(editor)->setText(time.isValid() ? FormatTimeOfDay(time) : QString());
}

// Empty text empties the field; text that is not a whole time leaves the field as it was.
void TTimeDelegate::setModelData(QWidget* editor, QAbstractItemModel* model,
                                 const QModelIndex& index) const {
  const QString text = static_cast<QLineEdit*>(editor)->text().trimmed();
  if (text.isEmpty()) {
    model->setData(index, QVariant(), Qt::EditRole);
  } else if (const std::optional<QTime> time = ParseTimeOfDay(text)) {
    model->setData(index, *time, Qt::EditRole);
  }
}

TChoiceDelegate::TChoiceDelegate(QStringList choices, QObject* parent)
    : QStyledItemDelegate(parent), FChoices(std::move(choices)) {}

QWidget* TChoiceDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                       const QModelIndex& index) const {
  auto* editor = new QComboBox(parent);
  editor->addItems(FChoices);
  // The combo box takes the column's header text as its accessible name, so assistive tools say
  // which field it edits.
  editor->setAccessibleName(index.model()->headerData(index.column(), Qt::Horizontal).toString());
  return editor;
}

void TChoiceDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
  // setCurrentText only selects an existing item, so a value not among the choices leaves the
  // first item current, and that item is what setModelData then writes.
  static_cast<QComboBox*>(editor)->setCurrentText(index.data(Qt::EditRole).toString());
}

void TChoiceDelegate::setModelData(QWidget* editor, QAbstractItemModel* model,
                                   const QModelIndex& index) const {
  model->setData(index, static_cast<QComboBox*>(editor)->currentText(), Qt::EditRole);
}

TRichTextDelegate::TRichTextDelegate(TProperties properties, QObject* parent)
    : QStyledItemDelegate(parent), FProperties(std::move(properties)) {}

// The forced properties are read through the callback on each call, so changed defaults show on
// the next paint. Text that starts with "{\rtf" after CaptionToRichText is parsed as RTF; anything
// else is shown as plain text.
void TRichTextDelegate::LoadCaption(const QString& caption, QTextDocument& document) const {
  QString text = caption;
  CaptionToRichText(text, FProperties());
  if (text.startsWith(QStringLiteral("{\\rtf"))) RtfToDocument(text, document);
  else document.setPlainText(text);
}

QWidget* TRichTextDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                         const QModelIndex&) const {
  auto* editor = new TCaptionTextEdit(parent);
  editor->setAcceptRichText(true);
  // Both scroll bars stay visible and lines do not wrap, so long caption lines scroll sideways
  // instead of breaking.
  editor->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  editor->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  editor->setLineWrapMode(QTextEdit::NoWrap);
  editor->setAccessibleName("Line");
  // Emitting from a const method compiles because the signal itself is declared const.
  emit EditorOpened(editor);
  return editor;
}

void TRichTextDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
  auto* edit = static_cast<QTextEdit*>(editor);
  // The view sets the data again when the row changes under an open editor; keep the typing.
  if (edit->document()->isModified()) return;
  LoadCaption(index.data(Qt::EditRole).toString(), *edit->document());
  // Clearing the flag after loading marks the document as unchanged, so setModelData writes
  // nothing back unless the user types or formats.
  edit->document()->setModified(false);
  edit->moveCursor(QTextCursor::End);
}

void TRichTextDelegate::setModelData(QWidget* editor, QAbstractItemModel* model,
                                     const QModelIndex& index) const {
  auto* edit = static_cast<QTextEdit*>(editor);
  if (!edit->document()->isModified()) return;
  // An emptied document stores an empty string rather than the RTF of an empty document.
  const QString rtf = edit->document()->isEmpty() ? QString() : DocumentToRtf(*edit->document());
  model->setData(index, rtf, Qt::EditRole);
  // Resetting the flag lets a later setEditorData load from the model again.
  edit->document()->setModified(false);
}

void TRichTextDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
  QStyleOptionViewItem cell = option;
  initStyleOption(&cell, index);
  // The item text is cleared so the style draws only background, selection and focus, and the
  // document draws the caption on top.
  cell.text.clear();
  const QStyle* style = cell.widget ? cell.widget->style() : QApplication::style();
  style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, cell.widget);
  QTextDocument document;
  LoadCaption(index.data(Qt::EditRole).toString(), document);
  painter->save();
  // The document paints at its own origin, so the painter is moved to the cell and clipped to its
  // size; save and restore keep this from reaching the next cell.
  painter->translate(option.rect.topLeft());
  painter->setClipRect(QRect(QPoint(0, 0), option.rect.size()));
  document.drawContents(painter);
  painter->restore();
}

QSize TRichTextDelegate::sizeHint(const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const {
  QTextDocument document;
  LoadCaption(index.data(Qt::EditRole).toString(), document);
  // The row is as tall as the laid-out caption but never smaller than the default item size.
  const QSize text = document.size().toSize();
  return text.expandedTo(QStyledItemDelegate::sizeHint(option, index));
}

// A one-line row leaves no room between the scroll bars: the editor overlaps the rows below.
void TRichTextDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                             const QModelIndex&) const {
  // For example, a cell 30 pixels high gets an editor 96 pixels high that starts at the cell's
  // top.
  constexpr int kEditorMinHeight = 96;
  QRect bounds = option.rect;
  bounds.setHeight(std::max(bounds.height(), kEditorMinHeight));
  editor->setGeometry(bounds);
}

bool TRichTextDelegate::eventFilter(QObject* object, QEvent* event) {
  // A focus-out from the text editor returns false before the base class sees it, because the base
  // class would commit and close the editor when focus moves to a formatting tool.
  if (event->type() == QEvent::FocusOut && qobject_cast<QTextEdit*>(object)) return false;
  return QStyledItemDelegate::eventFilter(object, event);
}

}  // namespace kino::app
