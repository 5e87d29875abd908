// The loader of the media libraries: one per process (FFLoader()). Loads libraries singly or as
// sets, binds their entry tables and runs the after-load hooks (log callback, lock manager,
// file-name protocol). Loading and unloading are serialised by the loader's lock. Components
// (between their LoadAVLib and UnloadAVLib) and tasks (while they live) are counted as users: a
// component's unload leaves the libraries loaded while another user holds one of them.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "media/support/libraries.h"

namespace kino {

class TFFLoader {
 public:
  TFFLoader();
  ~TFFLoader();
  TFFLoader(const TFFLoader&) = delete;
  TFFLoader& operator=(const TFFLoader&) = delete;

  bool Load(TLibrary lib);
  // Loads in table order; when one fails, the whole set is unloaded and the result is false.
  bool Load(TLibraries libs);
  void Unload(TLibrary lib);
  void Unload(TLibraries libs);
  bool Loaded(TLibrary lib) const;
  bool Loaded(TLibraries libs) const;
  // ---- Users ----
  // Loads the set (as Load) and counts user as holding it.
  bool Acquire(const void* user, TLibraries libs);
  // Counts user (a task) as holding what is loaded of the set; nothing is loaded.
  void Hold(const void* user, TLibraries libs);
  // Forgets user without unloading anything.
  void Drop(const void* user);
  // Forgets user and unloads the set (beforeUnload first, under the loader's lock), unless
  // another user holds one of its libraries: then nothing is unloaded, false with LastErrMsg.
  bool Release(const void* user, TLibraries libs,
               const std::function<void()>& beforeUnload = nullptr);
  int UserCount() const;

  // Raises EComponentError "Library <base> not loaded." for the first library not loaded.
  void CheckLibAV(TLibraries libs) const;

  // The explicit file name (which may hold a directory), else the default file name.
  std::string LibraryNames(TLibrary lib) const;
  void SetLibraryNames(TLibrary lib, const std::string& name);
  const std::string& LibraryPath() const { return FLibraryPath; }
  void SetLibraryPath(const std::string& path) { FLibraryPath = path; }
  const std::string& LastErrMsg() const { return FLastErrMsg; }
  bool InstallLogger() const { return FInstallLogger; }
  void SetInstallLogger(bool value) { FInstallLogger = value; }

  // The file the module of a loaded library came from (empty when not loaded).
  std::string LoadedFileName(TLibrary lib) const;

 private:
  bool LoadModule(TLibrary lib);
  void AfterLoad(TLibrary lib);

  mutable std::recursive_mutex FLock;  // loading, unloading, the users
  std::map<const void*, TLibraries> FUsers;
  std::string FLibraryPath;
  std::string FLastErrMsg;
  bool FInstallLogger = true;
};

TFFLoader& FFLoader();

// The "LibAV" folder beside the running program, with a trailing delimiter: where the front ends
// point LibraryPath so that a bundled set of libraries is found first.
std::string DefaultLibraryFolder();

}  // namespace kino
