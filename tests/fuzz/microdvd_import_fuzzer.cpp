// Fuzz entry point for the MicroDVD import.
#include <cstddef>
#include <cstdint>

#include "captions/subtitle_import.h"
#include "tests/fuzz/caption_import_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kino::app::CheckImport(kino::app::ImportSubBytes, data, size);
  return 0;
}
