// Fuzz entry point for the SubRip import: any bytes, the table and the temporary file after it.
#include <cstddef>
#include <cstdint>

#include "captions/subtitle_import.h"
#include "tests/fuzz/caption_import_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kino::app::CheckImport(kino::app::ImportSrtBytes, data, size);
  return 0;
}
