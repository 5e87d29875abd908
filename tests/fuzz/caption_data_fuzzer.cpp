// Fuzz entry point for the caption data file reader: whatever it accepts must write back to the
// same bytes' rows.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "captions/caption_data_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kino::app;
  const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
  QString error;
  const auto rows = ParseCaptionData(bytes, QStringLiteral("fuzz.pictext"), error);
  if (!rows) {
    if (error.isEmpty()) std::abort();
    return 0;
  }
  const auto again = ParseCaptionData(SerializeCaptionData(*rows), QString(), error);
  if (!again || *again != *rows) std::abort();
  return 0;
}
