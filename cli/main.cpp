// kinorama-cli: the command-line front end. For now it inspects files; converting comes with the
// encoder component.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <iostream>

#include "media/decoder/decoder_tool.h"
#include "media/support/entry_tables.h"
#include "media/support/loader.h"

namespace {

void PrintVersion(const char* name, unsigned version) {
  std::printf("%-14s %u.%u.%u\n", name, version >> 16, (version >> 8) & 0xff, version & 0xff);
}

int PrintLibraryVersions() {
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

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Kinorama: converts video and audio files in batches."};
  std::string infoFile, frameFile, frameOut;
  double frameAt = 0;
  bool versions = false;
  app.add_option("--info", infoFile, "Print the information text of FILE")->type_name("FILE");
  auto* frame = app.add_option("--frame", frameFile, "Write the picture of FILE shown at --at")
                    ->type_name("FILE");
  app.add_option("--at", frameAt, "Time in seconds for --frame")->needs(frame);
  app.add_option("--frame-out", frameOut, "The BMP file --frame writes")->needs(frame);
  app.add_flag("--versions", versions, "Print the versions of the loaded media libraries");
  frame->needs("--frame-out");
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e) == 0 ? 0 : 2;
  }
  if (!infoFile.empty()) return kino::PrintFileInfo(infoFile, std::cout, std::cerr);
  if (!frameFile.empty()) return kino::ExtractFrame(frameFile, frameAt, frameOut, std::cerr);
  if (versions) return PrintLibraryVersions();
  std::cout << app.help();
  return 0;
}
