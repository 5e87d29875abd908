// Binding and unbinding the entry tables of one library.
#pragma once

#include <span>
#include <string>

#include "media/support/libraries.h"

namespace kino {

struct TEntry {
  const char* Name;
  void** Slot;
  bool Optional;
};

std::span<const TEntry> EntriesOf(TLibrary lib);

// Looks every entry up in the module. A missing mandatory entry raises EComponentError
// "Load function <name>@<fileName> error: <dlerror text>" and leaves the table empty.
void BindEntries(TLibrary lib, void* handle, const std::string& fileName);
void UnbindEntries(TLibrary lib);

}  // namespace kino
