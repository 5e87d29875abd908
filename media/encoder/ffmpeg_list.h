// The encoder's task list. A slot holds a task or is empty (its task was released when its end
// had been reported); the indexes of the other tasks never change during a run. FLock guards
// the slots; workers empty slots and read them while the main thread reads the list, so every
// access takes it, and tasks are used through the shared references it hands out (a worker
// keeps its task alive until it is done with it).
#pragma once

#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "media/encoder/ffmpeg_task.h"

namespace kino {

class TFFmpegList {
 public:
  using TTask = std::shared_ptr<TFFmpeg>;
  ~TFFmpegList() { Clear(); }

  // Appends; the new slot's index.
  int Add(TTask task);
  // Drops every task, then empties the list.
  void Clear();
  // Removes the slot (later tasks move down by one).
  void Delete(int Index);
  void Exchange(int Index1, int Index2);
  // The task of a slot (null for an empty one); an index outside the list raises
  // EComponentError "List index out of bounds (%d)".
  TTask Get(int Index) const;
  // The same, null outside the list.
  TTask TryGet(int Index) const;
  int IndexOf(const TFFmpeg* task) const;
  int Count() const;
  // Empties the task's slot, keeping the slot.
  void ItemDestroyed(const TFFmpeg* task);

  // Applied to every task present, in list order, outside the list lock.
  void PauseAll();
  void ResumeAll();
  void StopAll(bool AWaitForStop);
  void SetPostHook(TPostHook hook, bool on);
  std::vector<TTask> Snapshot() const;

 private:
  void CheckIndex(int Index) const;
  // Under FLock: FIndex of the slots from `from` on.
  void Reindex(size_t from);

  mutable std::mutex FLock;
  std::vector<TTask> FList;
  // The slot of each task present: every end of a task looks its own up, and a linear search
  // made the stop of a long queue quadratic.
  std::unordered_map<const TFFmpeg*, size_t> FIndex;
};

}  // namespace kino
