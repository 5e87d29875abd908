// Leak checking settings for the test programs under AddressSanitizer.
//
// Loading the media libraries and their dependencies grows the dynamic linker's table of
// thread-local storage; the leak checker of this toolchain then walks a stale table and crashes
// at exit. Thread-local storage is therefore not taken as a root (which can only add reports,
// never hide one), and the few blocks the dynamic linker and the desktop libraries pulled in by
// libavdevice keep for the process's lifetime are not reported. libx264 loses its copied
// parameter strings when it refuses to open (an odd picture size); the ffmpeg program loses the
// same 166 bytes under valgrind.
extern "C" {

const char* __lsan_default_options() { return "use_tls=0"; }

const char* __lsan_default_suppressions() {
  return "leak:add_to_global_resize\n"
         "leak:_dl_resize_dtv\n"
         "leak:_dl_map_object_deps\n"
         "leak:libglib-2.0.so\n"
         "leak:libx264.so\n";
}

}  // extern "C"

// Thread checking: the media libraries are not instrumented. Their worker threads (slice
// threads of the encoders and decoders) hand jobs over with atomic counters the checker cannot
// see, so their memset calls on per-slice buffers look like races between frames. Reports with
// a frame in those libraries are dropped; the project's own code is checked in full. Qt is not
// instrumented either and locks its event queue with futexes the checker cannot see: an event
// posted by one of Qt's own threads (the file dialog's file information gatherer) and freed by
// the main thread looks like a race.
extern "C" const char* __tsan_default_suppressions() {
  return "race:libavcodec.so\n"
         "race:libavutil.so\n"
         "race:libavfilter.so\n"
         "race:libswscale.so\n"
         "race:libQt6Core.so\n";
}

// The widget tests make their clips with QProcess, whose child runs Qt code before it starts the
// program; the thread checker would end that child instead of letting it start ffmpeg.
extern "C" const char* __tsan_default_options() { return "die_after_fork=0"; }
