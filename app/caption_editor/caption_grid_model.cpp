/*
 * Adapts a TCaptionTable to Qt's table-model interface and adds data-set record states on top of
 * it. An edit through setData first calls BeginEdit, which snapshots the row, and then writes the
 * changed row straight into the table. Post forgets the snapshot and announces TableChanged.
 * Cancel puts the snapshot back, or removes the row if it was newly inserted. At most one row is
 * pending at a time. Starting work on another row (edit, insert or delete) posts the pending one
 * first. BeginReplace and EndReplace bracket whole-table loads and drop any pending state.
 */
#include "app/caption_editor/caption_grid_model.h"

#include <QTime>

#include "captions/caption_tab_text.h"

namespace kino::app {
namespace {

// Header texts in TCaptionColumn order, indexed directly by the column number in headerData.
const char* const kColumnNames[kCaptionColumnCount] = {
    "FromFrame", "ToFrame", "FromPTS", "ToPTS", "Line", "LineVAlign", "RecId", "OntopImage"};

// An empty optional becomes a null QVariant, so an unset frame or time shows as a blank cell
// rather than 0.
template <class T>
QVariant Optional(const std::optional<T>& value) {
  return value ? QVariant::fromValue(*value) : QVariant();
}

// Blank text or text that is not a whole number gives nullopt. Clearing a frame cell, or typing
// "abc" into it, therefore unsets the frame instead of storing 0.
std::optional<qint64> FrameValue(const QVariant& value) {
  bool ok = false;
  const qint64 frame = value.toLongLong(&ok);
  if (value.isNull() || value.toString().trimmed().isEmpty() || !ok) return std::nullopt;
  return frame;
}

// A QTime value from a time editor is used as it is (an invalid one unsets the field). Anything
// else is read as text and handed to ParseTimeOfDay, whose result is stored unchanged.
std::optional<QTime> TimeValue(const QVariant& value) {
  if (value.isNull()) return std::nullopt;
  if (value.metaType().id() == QMetaType::QTime) {
    const QTime time = value.toTime();
    return time.isValid() ? std::optional(time) : std::nullopt;
  }
  return ParseTimeOfDay(value.toString().trimmed());
}

}  // namespace

// Keeps a reference only: the table must outlive the model, and every change made through the
// model lands in that table at once.
TCaptionGridModel::TCaptionGridModel(TCaptionTable& table, QObject* parent)
    : QAbstractTableModel(parent), FTable(table) {}

// A flat table: only the invisible root has rows, and any valid parent has none.
int TCaptionGridModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : FTable.RowCount();
}

int TCaptionGridModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kCaptionColumnCount;
}

// Only display and edit roles carry data. The PTS columns give formatted text for display but the
// QTime itself for editing, so an editor receives a time value and setData gets one back.
QVariant TCaptionGridModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole)) return {};
  const TCaptionRow& row = FTable.Row(index.row());
  switch (index.column()) {
    case colFromFrame: return Optional(row.FromFrame);
    case colToFrame: return Optional(row.ToFrame);
    case colFromPTS:
      if (role == Qt::DisplayRole) return row.FromPTS ? FormatTimeOfDay(*row.FromPTS) : QVariant();
      return Optional(row.FromPTS);
    case colToPTS:
      if (role == Qt::DisplayRole) return row.ToPTS ? FormatTimeOfDay(*row.ToPTS) : QVariant();
      return Optional(row.ToPTS);
    case colLine: return row.Line;
    case colLineVAlign: return row.LineVAlign;
    case colRecId: return row.RecId;
    case colOntopImage: return row.OntopImage;
    default: return {};
  }
}

// Vertical headers count from 1: row 0 is labelled 1.
QVariant TCaptionGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole) return {};
  if (orientation == Qt::Vertical) return section + 1;
  return section >= 0 && section < kCaptionColumnCount ? QString(kColumnNames[section])
                                                       : QVariant();
}

// RecId is shown but never editable; setData refuses it as well.
Qt::ItemFlags TCaptionGridModel::flags(const QModelIndex& index) const {
  Qt::ItemFlags flags = QAbstractTableModel::flags(index);
  if (index.isValid() && index.column() != colRecId) flags |= Qt::ItemIsEditable;
  return flags;
}

// A second call for the row already pending keeps the first snapshot, so Cancel returns the row to
// how it was before the first change. A different pending row is posted first, which is how moving
// to another row posts.
void TCaptionGridModel::BeginEdit(int row) {
  if (FPending && FPending->Row == row) return;
  Post();
  // Copy of the row as it stands before this edit, restored by Cancel.
  FPending = TPending{row, false, FTable.Row(row)};
}

bool TCaptionGridModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!index.isValid() || role != Qt::EditRole || index.column() == colRecId) return false;
  BeginEdit(index.row());
  // Works on a copy so it can be compared with the stored row before anything is written.
  TCaptionRow row = FTable.Row(index.row());
  switch (index.column()) {
    case colFromFrame: row.FromFrame = FrameValue(value); break;
    case colToFrame: row.ToFrame = FrameValue(value); break;
    case colFromPTS: row.FromPTS = TimeValue(value); break;
    case colToPTS: row.ToPTS = TimeValue(value); break;
    case colLine: row.Line = value.toString(); break;
    case colLineVAlign: row.LineVAlign = value.toString(); break;
    case colOntopImage: row.OntopImage = value.toString(); break;
    default: return false;
  }
  // An unchanged value writes nothing and signals nothing, but BeginEdit has already made the row
  // pending, so it still needs Post or Cancel.
  if (row == FTable.Row(index.row())) return true;
  FTable.SetRow(index.row(), std::move(row));
  // The whole row is reported changed, from column 0 to the last.
  emit dataChanged(this->index(index.row(), 0), this->index(index.row(), kCaptionColumnCount - 1));
  return true;
}

// The row number is clamped before inserting. With 5 rows, -3 inserts at 0 and 99 inserts at 5,
// which appends.
int TCaptionGridModel::InsertRow(int row, int currentRecId) {
  Post();
  row = std::clamp(row, 0, FTable.RowCount());
  beginInsertRows({}, row, row);
  FTable.Insert(row, currentRecId);
  endInsertRows();
  // The new row's own contents are the snapshot; Inserted tells Cancel to remove the row rather
  // than restore it.
  FPending = TPending{row, true, FTable.Row(row)};
  return row;
}

// Out-of-range rows are ignored. Deleting the pending row discards its edit without posting;
// deleting another row posts the pending one first. TableChanged follows in both cases.
void TCaptionGridModel::DeleteRow(int row) {
  if (row < 0 || row >= FTable.RowCount()) return;
  if (FPending && FPending->Row == row) FPending.reset();
  else Post();
  beginRemoveRows({}, row, row);
  FTable.Delete(row);
  endRemoveRows();
  emit TableChanged();
}

// The edits are already in the table, so posting only forgets the snapshot. TableChanged is
// emitted only when something was pending.
bool TCaptionGridModel::Post() {
  if (!FPending) return false;
  FPending.reset();
  emit TableChanged();
  return true;
}

bool TCaptionGridModel::Cancel() {
  if (!FPending) return false;
  // Copied out before the reset, which destroys the optional's contents.
  const TPending pending = *FPending;
  FPending.reset();
  if (pending.Inserted) {
    beginRemoveRows({}, pending.Row, pending.Row);
    FTable.Delete(pending.Row);
    endRemoveRows();
  } else {
    FTable.SetRow(pending.Row, pending.Original);
    emit dataChanged(index(pending.Row, 0), index(pending.Row, kCaptionColumnCount - 1));
  }
  return true;
}

// The pending edit is dropped without posting or restoring, since the whole table is about to be
// replaced.
void TCaptionGridModel::BeginReplace() {
  FPending.reset();
  beginResetModel();
}

void TCaptionGridModel::EndReplace() {
  endResetModel();
  emit TableChanged();
}

}  // namespace kino::app
