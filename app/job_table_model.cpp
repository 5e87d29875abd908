#include "app/job_table_model.h"

namespace kino::app {

namespace {
const char* const kHeaders[kJobColumns] = {"Input", "Total Time", "File Size", "Output",
                                           "Progress", "FPS", "Current Time", "File Size",
                                           "Remaining", "Result"};
}

TJobTableModel::TJobTableModel(const TJobList& jobs, QObject* parent)
    : QAbstractTableModel(parent), FJobs(jobs) {}

int TJobTableModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : FJobs.Count();
}

int TJobTableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kJobColumns;
}

QVariant TJobTableModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= FJobs.Count()) return {};
  if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
    return QString::fromStdString(FJobs.Row(index.row()).Cells[index.column()]);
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

void TJobTableModel::RowAdded() {
  const int row = FJobs.Count() - 1;
  beginInsertRows({}, row, row);
  endInsertRows();
}

void TJobTableModel::RowRemoved(int row) {
  beginRemoveRows({}, row, row);
  endRemoveRows();
}

void TJobTableModel::Reset() {
  beginResetModel();
  endResetModel();
}

void TJobTableModel::RowChanged(int row) {
  emit dataChanged(index(row, 0), index(row, kJobColumns - 1), {Qt::DisplayRole});
}

}  // namespace kino::app
