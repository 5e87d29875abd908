// The checks shared by the subtitle import fuzz targets.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdlib>

#include "captions/caption_table.h"

namespace kino::app {

// A failed import leaves the table empty and says why; a good one gives placed rows.
template <typename Import>
void CheckImport(Import import, const std::uint8_t* data, std::size_t size) {
  TCaptionTable table;
  table.Open();
  QString error;
  const bool imported =
      import(table, QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)), error, {});
  if (!imported && (table.RowCount() != 0 || error.isEmpty())) std::abort();
  if (imported && !error.isEmpty()) std::abort();
  for (const TCaptionRow& row : table.Rows())
    if (row.OntopImage != kInSide || row.LineVAlign != kBottom) std::abort();
}

}  // namespace kino::app
