/*
 * Lists, for each library, a TEntry per function: its name, the address of the matching av:: or
 * soundtouch:: pointer, and whether it is optional. The .inc lists are read twice in the program:
 * once in entry_tables.h to declare the pointers, and once here, with KR_ENTRY redefined, to list
 * them, so the two cannot drift apart. BindEntries fills those pointers from a module handle. For
 * mandatory entries it is all or nothing, and UnbindEntries nulls them again.
 */
#include "media/support/entry_binding.h"

#include <dlfcn.h>

#include "media/support/entry_tables.h"
#include "media/support/errors.h"

namespace kino {
namespace {

template <typename Fn>
void** SlotOf(Fn*& entry) {
  // dlsym returns a void*, so each typed function pointer's storage is addressed as a void* slot.
  return reinterpret_cast<void**>(&entry);
}

#define KR_ENTRY(name) {#name, SlotOf(av::name), false},
#define KR_OPTIONAL(name) {#name, SlotOf(av::name), true},

// Optional entries are appended after the generated list; BindEntries accepts a null lookup for
// them and leaves the pointer null.
const TEntry kAvCodec[] = {
#include "media/support/entries/avcodec.inc"
    KR_OPTIONAL(av_lockmgr_register)};
const TEntry kAvDevice[] = {
#include "media/support/entries/avdevice.inc"
};
const TEntry kAvFilter[] = {
#include "media/support/entries/avfilter.inc"
};
const TEntry kAvFormat[] = {
#include "media/support/entries/avformat.inc"
    KR_OPTIONAL(ff_guess_image2_codec) KR_OPTIONAL(ffurl_protocol_next)
        KR_OPTIONAL(ffurl_register_protocol)};
const TEntry kAvUtil[] = {
#include "media/support/entries/avutil.inc"
};
const TEntry kSwResample[] = {
#include "media/support/entries/swresample.inc"
};
const TEntry kSwScale[] = {
#include "media/support/entries/swscale.inc"
};
#undef KR_ENTRY
#undef KR_OPTIONAL

#define KR_SOUNDTOUCH(name) {#name, SlotOf(soundtouch::name), false},
const TEntry kSoundTouch[] = {
    KR_SOUNDTOUCH(soundtouch_createInstance) KR_SOUNDTOUCH(soundtouch_destroyInstance)
    KR_SOUNDTOUCH(soundtouch_getVersionString) KR_SOUNDTOUCH(soundtouch_getVersionString2)
    KR_SOUNDTOUCH(soundtouch_getVersionId) KR_SOUNDTOUCH(soundtouch_setRate)
    KR_SOUNDTOUCH(soundtouch_setTempo) KR_SOUNDTOUCH(soundtouch_setRateChange)
    KR_SOUNDTOUCH(soundtouch_setTempoChange) KR_SOUNDTOUCH(soundtouch_setPitch)
    KR_SOUNDTOUCH(soundtouch_setPitchOctaves) KR_SOUNDTOUCH(soundtouch_setPitchSemiTones)
    KR_SOUNDTOUCH(soundtouch_setChannels) KR_SOUNDTOUCH(soundtouch_setSampleRate)
    KR_SOUNDTOUCH(soundtouch_flush) KR_SOUNDTOUCH(soundtouch_putSamples)
    KR_SOUNDTOUCH(soundtouch_clear) KR_SOUNDTOUCH(soundtouch_setSetting)
    KR_SOUNDTOUCH(soundtouch_getSetting) KR_SOUNDTOUCH(soundtouch_numUnprocessedSamples)
    KR_SOUNDTOUCH(soundtouch_receiveSamples) KR_SOUNDTOUCH(soundtouch_numSamples)
    KR_SOUNDTOUCH(soundtouch_isEmpty)};
#undef KR_SOUNDTOUCH

}  // namespace

std::span<const TEntry> EntriesOf(TLibrary lib) {
  switch (lib) {
    case avCodec: return kAvCodec;
    case avDevice: return kAvDevice;
    case avFilter: return kAvFilter;
    case avFormat: return kAvFormat;
    case avUtil: return kAvUtil;
    case swResample: return kSwResample;
    case swScale: return kSwScale;
    case myUtil: return {};  // the platform's C library is linked normally
    case libSoundTouch: return kSoundTouch;
  }
  // Reached only for a value outside the enum, which then binds nothing.
  return {};
}

void BindEntries(TLibrary lib, void* handle, const std::string& fileName) {
  for (const TEntry& entry : EntriesOf(lib)) {
    // Clears any earlier error, so the dlerror read after a null lookup belongs to this symbol.
    dlerror();
    *entry.Slot = dlsym(handle, entry.Name);
    if (*entry.Slot || entry.Optional) continue;
    const char* reason = dlerror();
    const std::string message = std::string("Load function ") + entry.Name + "@" + fileName +
                                " error: " + (reason ? reason : "symbol not found");
    // Nulls the entries bound so far, so no pointer of a library that failed to bind stays usable.
    UnbindEntries(lib);
    throw EComponentError(message);
  }
}

void UnbindEntries(TLibrary lib) {
  for (const TEntry& entry : EntriesOf(lib)) *entry.Slot = nullptr;
}

}  // namespace kino
