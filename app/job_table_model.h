// The job list's rows as an item model for the main window's list view.
#pragma once

#include <QAbstractTableModel>

#include "model/job_list.h"

namespace kino::app {

class TJobTableModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  explicit TJobTableModel(const TJobList& jobs, QObject* parent = nullptr);
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  // The job list changed under the model: one row added at the end, one removed, all gone, or
  // the cells of one row changed.
  void RowAdded();
  void RowRemoved(int row);
  void Reset();
  void RowChanged(int row);

  static constexpr int kColumnWidths[kJobColumns] = {100, 65, 70, 150, 60, 40, 80, 70, 70, 160};

 private:
  const TJobList& FJobs;
};

}  // namespace kino::app
