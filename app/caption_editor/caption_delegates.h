// The caption grid's cell editors: times of day, a fixed choice, and rich text in RTF.
#pragma once

#include <QStringList>
#include <QStyledItemDelegate>

#include <functional>

#include "captions/caption_text.h"

class QTextDocument;
class QTextEdit;

namespace kino::app {

class TTimeDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                        const QModelIndex& index) const override;
  void setEditorData(QWidget* editor, const QModelIndex& index) const override;
  void setModelData(QWidget* editor, QAbstractItemModel* model,
                    const QModelIndex& index) const override;
};

class TChoiceDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  TChoiceDelegate(QStringList choices, QObject* parent);
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                        const QModelIndex& index) const override;
  void setEditorData(QWidget* editor, const QModelIndex& index) const override;
  void setModelData(QWidget* editor, QAbstractItemModel* model,
                    const QModelIndex& index) const override;

 private:
  QStringList FChoices;
};

// The Line column: shown and edited as the caption's rich text with the forced properties; the
// editor writes RTF back. The editor stays open while the formatting tools have the focus.
class TRichTextDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  using TProperties = std::function<TCaptionProperties()>;
  TRichTextDelegate(TProperties properties, QObject* parent);

  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                        const QModelIndex& index) const override;
  void setEditorData(QWidget* editor, const QModelIndex& index) const override;
  void setModelData(QWidget* editor, QAbstractItemModel* model,
                    const QModelIndex& index) const override;
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const override;

  // The caption as the grid shows it.
  void LoadCaption(const QString& caption, QTextDocument& document) const;

 signals:
  void EditorOpened(QTextEdit* editor) const;

 protected:
  bool eventFilter(QObject* object, QEvent* event) override;

 private:
  TProperties FProperties;
};

}  // namespace kino::app
