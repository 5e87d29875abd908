// Fuzz entry point for the RTF reader: any source reads, and what the writer makes of the result
// reads back to the same source.
#include <QGuiApplication>
#include <QTextDocument>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "captions/rtf_codec.h"

namespace {

QGuiApplication& Application() {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "rtf_reader_fuzzer";
  static char* argv[] = {name, nullptr};
  static QGuiApplication app(argc, argv);
  return app;
}

QString Normalised(const QString& rtf) {
  QTextDocument document;
  kino::app::RtfToDocument(rtf, document);
  return kino::app::DocumentToRtf(document);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static QGuiApplication& app = Application();
  (void)app;
  // Odd first byte: the rest as Latin-1 (a file's bytes), else as UTF-8 (a caption's text).
  if (size == 0) return 0;
  const char* text = reinterpret_cast<const char*>(data + 1);
  const qsizetype length = qsizetype(size - 1);
  const QString source =
      data[0] & 1 ? QString::fromLatin1(text, length) : QString::fromUtf8(text, length);
  const QString once = Normalised(source);
  if (Normalised(once) != once) std::abort();
  return 0;
}
