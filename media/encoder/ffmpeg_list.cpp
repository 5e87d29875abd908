/*
 * Keeps tasks in a vector of shared references plus a map from each present task's address to its
 * slot, both changed only under FLock, so IndexOf is a lookup rather than a scan. Add, Delete and
 * Exchange rewrite the map entries of the slots they move. ItemDestroyed empties a slot without
 * moving the others. Removed tasks are moved into a local that dies after the lock is released,
 * and the bulk calls act on a Snapshot copy outside the lock, so no task code runs while FLock is
 * held.
 */
#include "media/encoder/ffmpeg_list.h"

#include "media/options/format_text.h"
#include "media/support/errors.h"

namespace kino {

void TFFmpegList::CheckIndex(int Index) const {
  if (Index < 0 || Index >= static_cast<int>(FList.size()))
    throw EComponentError(FormatText("List index out of bounds (%d)", Index));
}

// Empty slots get no map entry, so IndexOf never finds an emptied task.
void TFFmpegList::Reindex(size_t from) {
  for (size_t i = from; i < FList.size(); ++i)
    if (FList[i]) FIndex[FList[i].get()] = i;
}

int TFFmpegList::Add(TTask task) {
  std::lock_guard lock(FLock);
  FList.push_back(std::move(task));
  Reindex(FList.size() - 1);
  return static_cast<int>(FList.size()) - 1;
}

void TFFmpegList::Clear() {
  std::vector<TTask> gone;
  {
    std::lock_guard lock(FLock);
    gone.swap(FList);
    FIndex.clear();
  }
  gone.clear();  // task destructors may wait; never under the lock
}

void TFFmpegList::Delete(int Index) {
  TTask gone;
  {
    std::lock_guard lock(FLock);
    CheckIndex(Index);
    gone = std::move(FList[static_cast<size_t>(Index)]);
    FIndex.erase(gone.get());
    // Erasing shifts the later slots down: deleting slot 1 of 4 moves the tasks at 2 and 3 to 1
    // and 2, and Reindex(1) rewrites their entries.
    FList.erase(FList.begin() + Index);
    Reindex(static_cast<size_t>(Index));
  }
}

void TFFmpegList::Exchange(int Index1, int Index2) {
  std::lock_guard lock(FLock);
  CheckIndex(Index1);
  CheckIndex(Index2);
  const auto first = static_cast<size_t>(Index1), second = static_cast<size_t>(Index2);
  std::swap(FList[first], FList[second]);
  if (FList[first]) FIndex[FList[first].get()] = first;
  if (FList[second]) FIndex[FList[second].get()] = second;
}

TFFmpegList::TTask TFFmpegList::Get(int Index) const {
  std::lock_guard lock(FLock);
  CheckIndex(Index);
  return FList[static_cast<size_t>(Index)];
}

TFFmpegList::TTask TFFmpegList::TryGet(int Index) const {
  std::lock_guard lock(FLock);
  if (Index < 0 || Index >= static_cast<int>(FList.size())) return nullptr;
  return FList[static_cast<size_t>(Index)];
}

int TFFmpegList::IndexOf(const TFFmpeg* task) const {
  std::lock_guard lock(FLock);
  const auto found = FIndex.find(task);
  return found == FIndex.end() ? -1 : static_cast<int>(found->second);
}

int TFFmpegList::Count() const {
  std::lock_guard lock(FLock);
  return static_cast<int>(FList.size());
}

void TFFmpegList::ItemDestroyed(const TFFmpeg* task) {
  TTask gone;
  {
    std::lock_guard lock(FLock);
    const auto found = FIndex.find(task);
    // A task that was already emptied, or never added, is ignored.
    if (found == FIndex.end()) return;
    gone = std::move(FList[found->second]);
    FIndex.erase(found);
  }
}

std::vector<TFFmpegList::TTask> TFFmpegList::Snapshot() const {
  std::vector<TTask> tasks;
  std::lock_guard lock(FLock);
  for (const TTask& slot : FList)
    if (slot) tasks.push_back(slot);
  return tasks;
}

void TFFmpegList::PauseAll() {
  for (const TTask& task : Snapshot()) task->Pause();
}

void TFFmpegList::ResumeAll() {
  for (const TTask& task : Snapshot()) task->Resume();
}

void TFFmpegList::StopAll(bool AWaitForStop) {
  for (const TTask& task : Snapshot()) task->StopOrTerminate(AWaitForStop);
}

void TFFmpegList::SetPostHook(TPostHook hook, bool on) {
  for (const TTask& task : Snapshot()) task->SetPostHook(hook, on);
}

}  // namespace kino
