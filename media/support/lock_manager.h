// The codec lock manager: answers a media library's requests to create, obtain, release and
// destroy mutexes. FFmpeg 5.1 no longer asks for one (the loader registers it only where the
// library still has the registration entry), so it is exercised directly.
#pragma once

namespace kino {

// The library's operations: 0 create, 1 obtain, 2 release, 3 destroy. Returns 0 or -1.
int LockManagerCallback(void** mutex, int op);
// Process end: from now on every request is answered with 0 and changes nothing.
void LockManagerShutdown();
// After the libraries are unloaded: frees every remaining record and its mutex, leaving the
// slots (which belonged to the library) alone.
void LockManagerFreeRecords();
// For tests: the number of records in the list, and leaving the shut-down state.
int LockManagerRecordCount();
void LockManagerRestart();

}  // namespace kino
