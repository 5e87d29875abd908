#include "media/support/loader.h"

#include <dlfcn.h>
#include <link.h>

#include <cfenv>
#include <filesystem>
#include <vector>

#include "media/support/entry_binding.h"
#include "media/support/entry_tables.h"
#include "media/support/errors.h"
#include "media/support/file_names.h"
#include "media/support/lock_manager.h"
#include "media/support/logger.h"
#include "media/support/utils.h"

namespace kino {
namespace {

namespace fs = std::filesystem;

struct TLibraryStatus {
  std::string Name;        // explicit file name, empty for the default
  void* Handle = nullptr;  // module handle
  bool Fixuped = false;    // entry table bound
  std::string FileName;    // what was loaded, for messages
  std::vector<void*> Preloaded;  // bundled siblings loaded before this library
};

TLibraryStatus gStatus[kLibraryCount];

// FFmpeg libraries that others depend on, dependencies first. Loading a library from a folder
// first loads the earlier ones found there, so a bundled set resolves to itself.
constexpr const char* kBundleOrder[] = {"libavutil.so.57",   "libswresample.so.4",
                                        "libswscale.so.6",   "libpostproc.so.56",
                                        "libavcodec.so.59",  "libavformat.so.59",
                                        "libavfilter.so.8",  "libavdevice.so.59"};

// Modules stay mapped after their last close: the media libraries keep process-lifetime state
// (and may keep threads) that unmapping would cut off. Unloading empties the tables as before.
// Local scope: a library's dependencies that are already loaded are matched by their names all
// the same (so a bundled set still resolves to itself), and the dynamic linker does not search
// every loaded library for every symbol of the next one (a third of a conversion's start-up).
void* OpenModule(const std::string& path) {
  return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
}

std::vector<void*> PreloadSiblings(const fs::path& dir, const std::string& fileName) {
  std::vector<void*> handles;
  for (const char* sibling : kBundleOrder) {
    if (fileName == sibling) break;
    std::error_code ec;
    const fs::path path = dir / sibling;
    if (!fs::exists(path, ec)) continue;
    if (void* h = OpenModule(path.string())) handles.push_back(h);
  }
  return handles;
}

// Mask every floating-point exception for the libraries and restore the caller's setting at exit;
// at exit also unload everything in the specified order.
struct ProcessLifetime {
  std::fenv_t saved{};
  ProcessLifetime() {
    std::fegetenv(&saved);
    std::feholdexcept(&saved);
    std::fesetround(FE_TONEAREST);
  }
  ~ProcessLifetime() {
    std::fesetenv(&saved);
    LockManagerShutdown();
    FFLoader().Unload(TLibraries::All());
    LockManagerFreeRecords();
  }
};

}  // namespace

TFFLoader& FFLoader() {
  static TFFLoader loader;
  return loader;
}

namespace {
ProcessLifetime& Lifetime() {
  static ProcessLifetime lifetime;
  return lifetime;
}
// Created after the loader, so destroyed before it.
[[maybe_unused]] const bool kLifetimeStarted = (FFLoader(), Lifetime(), true);
}  // namespace

TFFLoader::TFFLoader() = default;
TFFLoader::~TFFLoader() = default;

std::string DefaultLibraryFolder() { return ProgramDirectory() + "LibAV/"; }

std::string TFFLoader::LibraryNames(TLibrary lib) const {
  const std::string& name = gStatus[lib].Name;
  return name.empty() ? DefaultLibraryFileName(lib) : name;
}

void TFFLoader::SetLibraryNames(TLibrary lib, const std::string& name) {
  Unload(lib);
  gStatus[lib].Name = name;
}

std::string TFFLoader::LoadedFileName(TLibrary lib) const {
  return gStatus[lib].Handle ? gStatus[lib].FileName : std::string();
}

bool TFFLoader::LoadModule(TLibrary lib) {
  const fs::path name(LibraryNames(lib));
  std::string dir = name.parent_path().string();
  if (!dir.empty()) dir += '/';
  if (dir.empty() && !FLibraryPath.empty() && !LibraryInfo(lib).SystemLibrary) {
    dir = FLibraryPath;
    if (dir.back() != '/') dir += '/';
  }
  const std::string fileName = name.filename().string();
  TLibraryStatus& status = gStatus[lib];
  std::error_code ec;
  const bool inFolder = !dir.empty() && fs::exists(dir + fileName, ec);
  if (inFolder) {
    status.Preloaded = PreloadSiblings(dir, fileName);
    status.FileName = dir + fileName;
  } else {
    status.FileName = fileName;
  }
  status.Handle = OpenModule(status.FileName);
  if (status.Handle) return true;
  const char* reason = dlerror();
  FLastErrMsg = "Load library " + dir + fileName + " error: " + (reason ? reason : "unknown");
  for (void* h : status.Preloaded) dlclose(h);
  status.Preloaded.clear();
  return false;
}

bool TFFLoader::Load(TLibrary lib) {
  std::lock_guard lock(FLock);
  TLibraryStatus& status = gStatus[lib];
  if (!status.Handle && !LoadModule(lib)) return false;
  if (!status.Fixuped) {
    try {
      BindEntries(lib, status.Handle, status.FileName);
      status.Fixuped = true;
    } catch (const EComponentError& e) {
      FLastErrMsg = e.what();
    }
  }
  if (!status.Fixuped) {
    Unload(lib);
    return false;
  }
  AfterLoad(lib);
  return true;
}

void TFFLoader::AfterLoad(TLibrary lib) {
  switch (lib) {
    case avCodec:
      // 5.1 no longer asks for a lock manager; register only where the library still has it.
      if (av::av_lockmgr_register) av::av_lockmgr_register(LockManagerCallback);
      break;
    case avDevice:
      av::avdevice_register_all();
      break;
    case avFormat:
      av::avformat_network_init();
      RegisterUnicodeProtocol();
      break;
    case avUtil:
      if (FInstallLogger) GlobalLogger()->InstallAVLogCallback();
      break;
    default:
      break;
  }
}

bool TFFLoader::Load(TLibraries libs) {
  Check(!libs.Empty());
  std::lock_guard lock(FLock);
  for (TLibrary lib : libs.Members()) {
    if (!Load(lib)) {
      const std::string reason = FLastErrMsg;
      Unload(libs);
      FLastErrMsg = reason;
      return false;
    }
  }
  return true;
}

void TFFLoader::Unload(TLibrary lib) {
  std::lock_guard lock(FLock);
  TLibraryStatus& status = gStatus[lib];
  if (status.Fixuped) {
    if (lib == avCodec && av::av_lockmgr_register) av::av_lockmgr_register(nullptr);
    if (lib == avFormat && av::avformat_network_deinit) av::avformat_network_deinit();
    UnbindEntries(lib);
    status.Fixuped = false;
  }
  if (status.Handle) {
    dlclose(status.Handle);
    status.Handle = nullptr;
  }
  for (void* h : status.Preloaded) dlclose(h);
  status.Preloaded.clear();
}

void TFFLoader::Unload(TLibraries libs) {
  Check(!libs.Empty());
  std::lock_guard lock(FLock);
  for (TLibrary lib : libs.Members()) Unload(lib);
}

bool TFFLoader::Loaded(TLibrary lib) const {
  std::lock_guard lock(FLock);
  return gStatus[lib].Handle && gStatus[lib].Fixuped;
}

bool TFFLoader::Loaded(TLibraries libs) const {
  Check(!libs.Empty());
  for (TLibrary lib : libs.Members())
    if (!Loaded(lib)) return false;
  return true;
}

bool TFFLoader::Acquire(const void* user, TLibraries libs) {
  std::lock_guard lock(FLock);
  if (!Load(libs)) return false;
  FUsers[user] = FUsers[user] + libs;
  return true;
}

void TFFLoader::Hold(const void* user, TLibraries libs) {
  std::lock_guard lock(FLock);
  FUsers[user] = FUsers[user] + libs;
}

void TFFLoader::Drop(const void* user) {
  std::lock_guard lock(FLock);
  FUsers.erase(user);
}

bool TFFLoader::Release(const void* user, TLibraries libs,
                        const std::function<void()>& beforeUnload) {
  std::lock_guard lock(FLock);
  FUsers.erase(user);
  for (const auto& [other, held] : FUsers) {
    if ((libs - (libs - held)).Empty()) continue;
    FLastErrMsg = "The media libraries stay loaded: another component or a task still uses them.";
    GlobalLogger()->Log(nullptr, llWarning, FLastErrMsg);
    return false;
  }
  if (beforeUnload) beforeUnload();
  Unload(libs);
  return true;
}

int TFFLoader::UserCount() const {
  std::lock_guard lock(FLock);
  return static_cast<int>(FUsers.size());
}

void TFFLoader::CheckLibAV(TLibraries libs) const {
  for (TLibrary lib : libs.Members())
    if (!Loaded(lib))
      throw EComponentError(std::string("Library ") + LibraryInfo(lib).BaseName + " not loaded.");
}

}  // namespace kino
