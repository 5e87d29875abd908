// The loader of the media libraries: one per process (FFLoader()). Loads libraries singly or as
// sets, binds their entry tables and runs the after-load hooks (log callback, lock manager,
// file-name protocol). Loading happens on the main thread; the loader has no lock.
#pragma once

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

  std::string FLibraryPath;
  std::string FLastErrMsg;
  bool FInstallLogger = true;
};

TFFLoader& FFLoader();

// The "LibAV" folder beside the running program, with a trailing delimiter: where the front ends
// point LibraryPath so that a bundled set of libraries is found first.
std::string DefaultLibraryFolder();

}  // namespace kino
