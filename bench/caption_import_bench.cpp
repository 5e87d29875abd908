// Subtitle import of 100,000 subtitles (SubRip and MicroDVD, from files, with the status callback)
// and the RTF codec on a 256,000-character caption. Prints the median of a few runs.
//   caption_import_bench [runs]
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTextDocument>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include "captions/caption_tab_text.h"
#include "captions/rtf_codec.h"
#include "captions/subtitle_import.h"

namespace {

using namespace kino::app;

constexpr int kSubtitles = 100000;

// Entry i + 1 runs 0.7 s from i * 0.8 s, with commas before the milliseconds as SubRip writes
// them. For example, entry 3 runs from 1.6 s to 2.3 s. Its second line carries italic tags and a
// non-ASCII letter.
QByteArray SubRip() {
  QByteArray text;
  for (int i = 0; i < kSubtitles; ++i) {
    const QTime from = QTime(0, 0).addMSecs(i * 800);
    text += QByteArray::number(i + 1) + "\r\n" + FormatTimeOfDay(from).replace('.', ',').toUtf8() +
            " --> " + FormatTimeOfDay(from.addMSecs(700)).replace('.', ',').toUtf8() +
            "\r\nSubtitle line number " + QByteArray::number(i) +
            "\r\nsecond line <i>é</i>\r\n\r\n";
  }
  return text;
}

// Subtitle i spans frames 20i to 20i+18 (i = 3 gives {60}{78}), and '|' splits its two lines.
QByteArray MicroDVD() {
  QByteArray text;
  for (int i = 0; i < kSubtitles; ++i)
    text += "{" + QByteArray::number(i * 20) + "}{" + QByteArray::number(i * 20 + 18) +
            "}Subtitle line number " + QByteArray::number(i) + "|second line é\r\n";
  return text;
}

// Sorts the times and takes the middle one, or the upper of the two middles for an even count (4
// runs pick index 2).
double MedianMs(int runs, const std::function<void()>& work) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    QElapsedTimer timer;
    timer.start();
    work();
    times.push_back(timer.nsecsElapsed() / 1e6);
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

// Writes the bytes once, outside the timing, then imports the file runs times into the same table
// object. The printed row count is the table's after the last run. The report count covers the
// last run alone, since it is reset each run.
void ImportFile(const char* name, const QString& path, const QByteArray& bytes, int runs,
                bool (*import)(TCaptionTable&, const QString&, QString&, const TImportProgress&)) {
  QFile file(path);
  file.open(QIODevice::WriteOnly);
  file.write(bytes);
  file.close();
  int reports = 0;
  TCaptionTable table;
  const double ms = MedianMs(runs, [&] {
    QString error;
    reports = 0;
    if (!import(table, path, error, [&](const QString&) { ++reports; }))
      std::printf("%s failed: %s\n", name, qPrintable(error));
  });
  std::printf("%-28s %8.1f ms  (%d rows, %d status reports, %.1f MB)\n", name, ms, table.RowCount(),
              reports, bytes.size() / 1e6);
}

void RichText(int runs) {
  QTextDocument document;
  QString text;
  for (int i = 0; text.size() < kLineMaxChars; ++i) text += QStringLiteral("word%1 é ").arg(i);
  document.setPlainText(text.left(kLineMaxChars));
  QString rtf;
  // Each read run parses the RTF from the last write run into a fresh document.
  const double writeMs = MedianMs(runs, [&] { rtf = DocumentToRtf(document); });
  const double readMs = MedianMs(runs, [&] {
    QTextDocument read;
    RtfToDocument(rtf, read);
  });
  std::printf("%-28s %8.1f ms\n%-28s %8.1f ms\n", "RTF write, 256,000 chars", writeMs,
              "RTF read, 256,000 chars", readMs);
}

}  // namespace

int main(int argc, char** argv) {
  // Forces the offscreen platform whatever the environment says, before the application object
  // reads it.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  // A run count below 1 becomes 1, so MedianMs always has a time to pick.
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  // The directory and both files written into it are removed when main returns.
  QTemporaryDir dir;
  ImportFile("SubRip, 100,000 subtitles", dir.filePath("big.srt"), SubRip(), runs, ImportSrt);
  ImportFile("MicroDVD, 100,000 subtitles", dir.filePath("big.sub"), MicroDVD(), runs, ImportSub);
  RichText(runs);
  return 0;
}
