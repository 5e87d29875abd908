// SubRip (.srt) and MicroDVD (.sub) import into the caption table. The table is emptied first;
// each subtitle becomes a record of a tab-separated text in a private temporary file, which the
// table's text import reads and which is always removed. A failure leaves the table empty and
// `error` naming the bad value.
#pragma once

#include <QByteArray>
#include <QString>
#include <functional>

#include "captions/caption_table.h"

namespace kino::app {

// Called with "Loading Subtitle No: <n>" after each subtitle.
using TImportProgress = std::function<void(const QString& status)>;

inline constexpr qint64 kSubtitleFileMaxBytes = 256LL * 1024 * 1024;

bool ImportSrt(TCaptionTable& table, const QString& fileName, QString& error,
               const TImportProgress& progress = {});
bool ImportSub(TCaptionTable& table, const QString& fileName, QString& error,
               const TImportProgress& progress = {});

// The same from the file's bytes.
bool ImportSrtBytes(TCaptionTable& table, const QByteArray& bytes, QString& error,
                    const TImportProgress& progress = {});
bool ImportSubBytes(TCaptionTable& table, const QByteArray& bytes, QString& error,
                    const TImportProgress& progress = {});

}  // namespace kino::app
