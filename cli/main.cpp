// Until the encoder component exists: load the media libraries and report their versions.
#include <cstdio>

#include "media/support/entry_tables.h"
#include "media/support/loader.h"

namespace {

void PrintVersion(const char* name, unsigned version) {
  std::printf("%-12s %u.%u.%u\n", name, version >> 16, (version >> 8) & 0xff, version & 0xff);
}

}  // namespace

int main() {
  kino::TFFLoader& loader = kino::FFLoader();
  loader.SetLibraryPath(kino::DefaultLibraryFolder());
  if (!loader.Load(kino::kEncoderLibraries)) {
    std::fprintf(stderr, "%s\n", loader.LastErrMsg().c_str());
    return 1;
  }
  PrintVersion("libavutil", av::avutil_version());
  PrintVersion("libavcodec", av::avcodec_version());
  PrintVersion("libavformat", av::avformat_version());
  PrintVersion("libavfilter", av::avfilter_version());
  PrintVersion("libavdevice", av::avdevice_version());
  PrintVersion("libswscale", av::swscale_version());
  PrintVersion("libswresample", av::swresample_version());
  return 0;
}
