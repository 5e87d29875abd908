/*
 * Holds one row per TLibrary, in enum order, giving its base name, a system flag and its major
 * version, and builds default file names from it. TLibraries::Members walks the set's bits in that
 * same order.
 */
#include "media/support/libraries.h"

#include "media/support/ffmpeg.h"

namespace kino {
namespace {

constexpr TLibraryInfo kLibraryTable[kLibraryCount] = {
    {"avcodec", false, LIBAVCODEC_VERSION_MAJOR},
    {"avdevice", false, LIBAVDEVICE_VERSION_MAJOR},
    {"avfilter", false, LIBAVFILTER_VERSION_MAJOR},
    {"avformat", false, LIBAVFORMAT_VERSION_MAJOR},
    {"avutil", false, LIBAVUTIL_VERSION_MAJOR},
    {"swresample", false, LIBSWRESAMPLE_VERSION_MAJOR},
    {"swscale", false, LIBSWSCALE_VERSION_MAJOR},
    {"c", true, 6},
    {"SoundTouchDll", false, -1},
};

}  // namespace

const TLibraryInfo& LibraryInfo(TLibrary lib) { return kLibraryTable[lib]; }

std::string DefaultLibraryFileName(TLibrary lib) {
  const TLibraryInfo& info = LibraryInfo(lib);
  std::string name = std::string("lib") + info.BaseName + ".so";
  // A major of -1 adds no suffix. So avcodec gives libavcodec.so.<major>, SoundTouchDll gives
  // libSoundTouchDll.so, and the C library gives libc.so.6.
  if (info.MajorVersion >= 0) name += "." + std::to_string(info.MajorVersion);
  return name;
}

std::vector<TLibrary> TLibraries::Members() const {
  std::vector<TLibrary> libs;
  for (int i = 0; i < kLibraryCount; ++i)
    if (Contains(static_cast<TLibrary>(i))) libs.push_back(static_cast<TLibrary>(i));
  return libs;
}

}  // namespace kino
