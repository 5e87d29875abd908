// Entry tables of the media libraries. Each entry is a function pointer named like the library
// function and typed from its real declaration, so a changed signature is a compile error.
// Calls read av::avcodec_open2(...). The loader binds the tables (loader.cpp); an unbound entry
// is null. The lists live in entries/*.inc, one per library: add a line there to use a function.
#pragma once

#include "media/support/ffmpeg.h"

namespace av {

#define KR_ENTRY(name) inline decltype(&::name) name = nullptr;
#include "media/support/entries/avcodec.inc"
#include "media/support/entries/avdevice.inc"
#include "media/support/entries/avfilter.inc"
#include "media/support/entries/avformat.inc"
#include "media/support/entries/avutil.inc"
#include "media/support/entries/swresample.inc"
#include "media/support/entries/swscale.inc"
#undef KR_ENTRY

// Optional entries that the 5.1 libraries no longer export. They keep their old shapes so the
// after-load hooks can test for them; on 5.1 they stay null.
enum LegacyLockOp { kLockCreate = 0, kLockObtain = 1, kLockRelease = 2, kLockDestroy = 3 };
using LockManagerCallback = int (*)(void** mutex, int op);
inline int (*av_lockmgr_register)(LockManagerCallback cb) = nullptr;
inline void* (*ffurl_protocol_next)(const void* prev) = nullptr;
inline int (*ffurl_register_protocol)(void* protocol, int size) = nullptr;
inline int (*ff_guess_image2_codec)(const char* filename) = nullptr;

}  // namespace av

// The C interface of the SoundTouch library. Kept for completeness: bound only by an explicit
// Load(libSoundTouch), called by nothing.
namespace soundtouch {
using Handle = void*;
inline Handle (*soundtouch_createInstance)() = nullptr;
inline void (*soundtouch_destroyInstance)(Handle) = nullptr;
inline const char* (*soundtouch_getVersionString)() = nullptr;
inline void (*soundtouch_getVersionString2)(char*, int) = nullptr;
inline unsigned (*soundtouch_getVersionId)() = nullptr;
inline void (*soundtouch_setRate)(Handle, float) = nullptr;
inline void (*soundtouch_setTempo)(Handle, float) = nullptr;
inline void (*soundtouch_setRateChange)(Handle, float) = nullptr;
inline void (*soundtouch_setTempoChange)(Handle, float) = nullptr;
inline void (*soundtouch_setPitch)(Handle, float) = nullptr;
inline void (*soundtouch_setPitchOctaves)(Handle, float) = nullptr;
inline void (*soundtouch_setPitchSemiTones)(Handle, float) = nullptr;
inline void (*soundtouch_setChannels)(Handle, unsigned) = nullptr;
inline void (*soundtouch_setSampleRate)(Handle, unsigned) = nullptr;
inline void (*soundtouch_flush)(Handle) = nullptr;
inline void (*soundtouch_putSamples)(Handle, const float*, unsigned) = nullptr;
inline void (*soundtouch_clear)(Handle) = nullptr;
inline int (*soundtouch_setSetting)(Handle, int, int) = nullptr;
inline int (*soundtouch_getSetting)(Handle, int) = nullptr;
inline unsigned (*soundtouch_numUnprocessedSamples)(Handle) = nullptr;
inline unsigned (*soundtouch_receiveSamples)(Handle, float*, unsigned) = nullptr;
inline unsigned (*soundtouch_numSamples)(Handle) = nullptr;
inline int (*soundtouch_isEmpty)(Handle) = nullptr;
}  // namespace soundtouch
