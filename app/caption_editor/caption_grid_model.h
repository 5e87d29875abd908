// The caption table as the editor's grid sees it, with the record states of a data set: a row is
// edited or inserted, then posted or cancelled; moving to another row posts.
#pragma once

#include <QAbstractTableModel>

#include <optional>

#include "captions/caption_table.h"

namespace kino::app {

enum TCaptionColumn {
  colFromFrame,
  colToFrame,
  colFromPTS,
  colToPTS,
  colLine,
  colLineVAlign,
  colRecId,
  colOntopImage,
  kCaptionColumnCount
};

class TCaptionGridModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  explicit TCaptionGridModel(TCaptionTable& table, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;

  const TCaptionTable& Table() const { return FTable; }
  // A new row before `row` (the end when `row` is the row count), being inserted until posted.
  int InsertRow(int row, int currentRecId);
  void DeleteRow(int row);
  // Keeps the pending edit or insertion; false when nothing was pending.
  bool Post();
  // Drops the pending edit; a pending new row goes away. False when nothing was pending.
  bool Cancel();
  bool Editing() const { return FPending.has_value(); }
  int PendingRow() const { return FPending ? FPending->Row : -1; }
  // Around a change of the whole table (loads and imports): pending edits are dropped first.
  void BeginReplace();
  void EndReplace();

 signals:
  // The table's rows changed for good (posted, deleted, replaced).
  void TableChanged();

 private:
  struct TPending {
    int Row;
    bool Inserted;
    TCaptionRow Original;
  };
  void BeginEdit(int row);

  TCaptionTable& FTable;
  std::optional<TPending> FPending;
};

}  // namespace kino::app
