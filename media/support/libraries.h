// The media libraries the loader knows, and sets of them.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace kino {

enum TLibrary : int {
  avCodec,
  avDevice,
  avFilter,
  avFormat,
  avUtil,
  swResample,
  swScale,
  myUtil,  // the C run-time library; its table is empty on this platform
  libSoundTouch,
};
constexpr int kLibraryCount = libSoundTouch + 1;

struct TLibraryInfo {
  const char* BaseName;
  bool SystemLibrary;  // never looked for in LibraryPath
  int MajorVersion;    // -1: the file name carries no version
};
const TLibraryInfo& LibraryInfo(TLibrary lib);
// lib<base>.so.<major>, or lib<base>.so without a version.
std::string DefaultLibraryFileName(TLibrary lib);

class TLibraries {
 public:
  constexpr TLibraries() = default;
  constexpr TLibraries(std::initializer_list<TLibrary> libs) {
    for (TLibrary lib : libs) bits_ |= Bit(lib);
  }
  static constexpr TLibraries All() { return FromBits((1u << kLibraryCount) - 1); }
  constexpr bool Contains(TLibrary lib) const { return (bits_ & Bit(lib)) != 0; }
  constexpr bool Empty() const { return bits_ == 0; }
  constexpr TLibraries operator+(TLibraries other) const { return FromBits(bits_ | other.bits_); }
  constexpr TLibraries operator-(TLibraries other) const { return FromBits(bits_ & ~other.bits_); }
  constexpr bool operator==(const TLibraries&) const = default;
  // The members in table order.
  std::vector<TLibrary> Members() const;

 private:
  static constexpr std::uint32_t Bit(TLibrary lib) { return 1u << static_cast<int>(lib); }
  static constexpr TLibraries FromBits(std::uint32_t bits) {
    TLibraries set;
    set.bits_ = bits;
    return set;
  }
  std::uint32_t bits_ = 0;
};

// The sets other components load.
inline constexpr TLibraries kDecoderLibraries{avCodec, avFormat, avUtil, swResample, swScale, myUtil};
inline constexpr TLibraries kEncoderLibraries{avCodec,    avDevice, avFilter, avFormat,
                                              avUtil,     swResample, swScale, myUtil};

}  // namespace kino
