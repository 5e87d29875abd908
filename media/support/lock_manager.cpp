/*
 * Keeps one record per mutex slot the library hands in, linked into one list under a list lock,
 * and runs create, obtain, release and destroy on the std::mutex each record owns. The slot points
 * at its record, so lookup needs no search; RemoveRecord unlinks the record and clears the slot.
 * After LockManagerShutdown requests return 0 untouched, and LockManagerFreeRecords deletes what
 * remains.
 */
#include "media/support/lock_manager.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

#include "media/support/errors.h"
#include "media/support/logger.h"

namespace kino {
namespace {

struct TMutexRecord {
  void** Owner = nullptr;
  std::mutex* Mutex = nullptr;
  TMutexRecord* Next = nullptr;
};

struct LockManagerState {
  std::mutex listLock;
  TMutexRecord* head = nullptr;
  std::atomic<bool> shuttingDown{false};
};

LockManagerState& State() {
  // Never deleted, so it stays usable from static destructors at process end.
  static LockManagerState* state = new LockManagerState;  // outlives every library
  return *state;
}

void Report(TLogLevel level, const char* format, const void* mutex = nullptr,
            const char* reason = nullptr) {
  char text[256];
  // "%d" of the messages is the identity of the mutex object.
  const int identity = static_cast<int>(reinterpret_cast<std::uintptr_t>(mutex));
  if (reason)
    std::snprintf(text, sizeof text, format, identity, reason);
  else
    std::snprintf(text, sizeof text, format, identity);
  GlobalLogger()->Log(nullptr, level, text);
}

TMutexRecord* FindOrCreateRecord(void** slot) {
  LockManagerState& s = State();
  std::lock_guard lock(s.listLock);
  // A non-null slot is taken to hold this manager's record; the Check below confirms its Owner
  // points back at the slot.
  auto* record = static_cast<TMutexRecord*>(*slot);
  if (!record) {
    // New records go to the head and hold no mutex until operation 0 creates one.
    record = new TMutexRecord{slot, nullptr, s.head};
    s.head = record;
    *slot = record;
  }
  Check(record->Owner == slot);
  return record;
}

void RemoveRecord(TMutexRecord* record) {
  LockManagerState& s = State();
  {
    std::lock_guard lock(s.listLock);
    Check(s.head != nullptr);
    TMutexRecord** link = &s.head;
    while (*link && *link != record) link = &(*link)->Next;
    Check(*link == record);
    *link = record->Next;
  }
  *record->Owner = nullptr;
  delete record;
}

int NotAvailable() {
  Report(llError, "[lock manager] error, mutex not available.");
  return -1;
}

}  // namespace

int LockManagerCallback(void** mutex, int op) {
  // Returns before touching the slot, so requests after shutdown create no records.
  if (State().shuttingDown) return 0;
  TMutexRecord* record = FindOrCreateRecord(mutex);
  switch (op) {
    case 0:  // create
      if (record->Mutex) {
        Report(llError, "[lock manager] error, mutex [%d] already exist.", record->Mutex);
        return -1;
      }
      try {
        record->Mutex = new std::mutex;
      } catch (const std::exception& e) {
        Report(llError, "[lock manager] error, failed to create mutex: %s.", nullptr, e.what());
        return -1;
      }
      Report(llDebug, "[lock manager] mutex [%d] created.", record->Mutex);
      return 0;
    case 1:  // obtain: waits outside the list lock
      if (!record->Mutex) return NotAvailable();
      try {
        record->Mutex->lock();
      } catch (const std::system_error& e) {
        Report(llError, "[lock manager] error, could not wait on mutex [%d]: %s.", record->Mutex,
               e.what());
        return -1;
      }
      Report(llDebug, "[lock manager] mutex [%d] obtained.", record->Mutex);
      return 0;
    case 2:  // release
      if (!record->Mutex) return NotAvailable();
      record->Mutex->unlock();
      Report(llDebug, "[lock manager] mutex [%d] release.", record->Mutex);
      return 0;
    case 3: {  // destroy
      int result = 0;
      // A destroy without a mutex still reports an error but removes the record, so the slot is
      // cleared either way.
      if (record->Mutex) {
        Report(llDebug, "[lock manager] mutex [%d] destroyed.", record->Mutex);
        delete record->Mutex;
      } else {
        result = NotAvailable();
      }
      RemoveRecord(record);
      return result;
    }
    default: {
      char text[96];
      std::snprintf(text, sizeof text, "[lock manager] error, invalid mutex operation %d.", op);
      GlobalLogger()->Log(nullptr, llError, text);
      return -1;
    }
  }
}

void LockManagerShutdown() { State().shuttingDown = true; }

void LockManagerFreeRecords() {
  LockManagerState& s = State();
  std::lock_guard lock(s.listLock);
  while (TMutexRecord* record = s.head) {
    s.head = record->Next;
    // Deleting a null Mutex does nothing, so records whose create never ran are freed too.
    delete record->Mutex;
    delete record;
  }
}

int LockManagerRecordCount() {
  LockManagerState& s = State();
  std::lock_guard lock(s.listLock);
  int count = 0;
  for (TMutexRecord* r = s.head; r; r = r->Next) ++count;
  return count;
}

void LockManagerRestart() { State().shuttingDown = false; }

}  // namespace kino
