/*
 * Presents the job list read-only to the main window's list view. The model holds only a reference
 * to the list and never changes it. Its owner changes the list and then calls RowAdded,
 * RowRemoved, Reset or RowChanged, so views learn of the change afterwards. Cell text comes from
 * each row's stored cells, except the two size columns, which are formatted from byte counts.
 */
#include "app/job_table_model.h"

#include <QApplication>
#include <QLocale>
#include <QStyle>

namespace kino::app {

namespace {
// Column titles in the order of the job-column numbers.
const char* const kHeaders[kJobColumns] = {"Input", "Total Time", "Input Size", "Output",
                                           "Progress", "FPS", "Current Time", "Output Size",
                                           "Remaining", "Result"};

// A negative byte count means the size is not known, and the cell stays blank. Otherwise it shows
// one decimal in 1024-based units: 1536 bytes gives 1.5 KB.
QString SizeText(std::int64_t bytes) {
  if (bytes < 0) return {};
  return QLocale().formattedDataSize(bytes, 1, QLocale::DataSizeTraditionalFormat);
}

QString CellText(const TJobRow& row, int column) {
  switch (column) {
    case colFileSize: return SizeText(row.InputSize);
    case colOutFileSize: return SizeText(row.OutputSize);
    // All other columns show the text the job list already holds for the row.
    default: return QString::fromStdString(row.Cells[column]);
  }
}

}  // namespace

// Only a reference is kept: the list must outlive the model.
TJobTableModel::TJobTableModel(const TJobList& jobs, QObject* parent)
    : QAbstractTableModel(parent), FJobs(jobs) {}

int TJobTableModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : FJobs.Count();
}

int TJobTableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kJobColumns;
}

QVariant TJobTableModel::data(const QModelIndex& index, int role) const {
  // Rows past the list's end give nothing, covering the moment between a change to the list and
  // the model's notice of it.
  if (!index.isValid() || index.row() >= FJobs.Count()) return {};
  const TJobRow& row = FJobs.Row(index.row());
  if (role == Qt::DisplayRole) return CellText(row, index.column());
  // A failed row's whole reason wherever the pointer rests on it.
  if (role == Qt::ToolTipRole)
    return row.Failed() ? QString::fromStdString(row.Job.Message) : CellText(row, index.column());
  // A failed job shows a warning icon in its Progress cell.
  if (role == Qt::DecorationRole && index.column() == colProgress && row.Failed())
    return QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning);
  // Every column except Input, Output and Result holds a number or a time and is right-aligned.
  if (role == Qt::TextAlignmentRole && index.column() != colInput && index.column() != colOutput &&
      index.column() != colResult)
    return int(Qt::AlignRight | Qt::AlignVCenter);
  return {};
}

QVariant TJobTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
      section >= kJobColumns)
    return {};
  return QString::fromLatin1(kHeaders[section]);
}

// Called after the list has grown. It assumes the new row is the last one, and the empty begin/end
// pair only tells the views.
void TJobTableModel::RowAdded() {
  const int row = FJobs.Count() - 1;
  beginInsertRows({}, row, row);
  endInsertRows();
}

// Called after the row has already left the list; nothing happens between begin and end.
void TJobTableModel::RowRemoved(int row) {
  beginRemoveRows({}, row, row);
  endRemoveRows();
}

void TJobTableModel::Reset() {
  beginResetModel();
  endResetModel();
}

void TJobTableModel::RowChanged(int row) {
  // Only the display role is announced as changed.
  emit dataChanged(index(row, 0), index(row, kJobColumns - 1), {Qt::DisplayRole});
}

}  // namespace kino::app
