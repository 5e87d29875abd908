#include "media/encoder/ffmpeg_list.h"

#include "media/options/format_text.h"
#include "media/support/errors.h"

namespace kino {

void TFFmpegList::CheckIndex(int Index) const {
  if (Index < 0 || Index >= static_cast<int>(FList.size()))
    throw EComponentError(FormatText("List index out of bounds (%d)", Index));
}

int TFFmpegList::Add(TTask task) {
  std::lock_guard lock(FLock);
  FList.push_back(std::move(task));
  return static_cast<int>(FList.size()) - 1;
}

void TFFmpegList::Clear() {
  std::vector<TTask> gone;
  {
    std::lock_guard lock(FLock);
    gone.swap(FList);
  }
  gone.clear();  // task destructors may wait; never under the lock
}

void TFFmpegList::Delete(int Index) {
  TTask gone;
  {
    std::lock_guard lock(FLock);
    CheckIndex(Index);
    gone = std::move(FList[static_cast<size_t>(Index)]);
    FList.erase(FList.begin() + Index);
  }
}

void TFFmpegList::Exchange(int Index1, int Index2) {
  std::lock_guard lock(FLock);
  CheckIndex(Index1);
  CheckIndex(Index2);
  std::swap(FList[static_cast<size_t>(Index1)], FList[static_cast<size_t>(Index2)]);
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
  for (size_t i = 0; i < FList.size(); ++i)
    if (FList[i].get() == task) return static_cast<int>(i);
  return -1;
}

int TFFmpegList::Count() const {
  std::lock_guard lock(FLock);
  return static_cast<int>(FList.size());
}

void TFFmpegList::ItemDestroyed(const TFFmpeg* task) {
  TTask gone;
  {
    std::lock_guard lock(FLock);
    for (TTask& slot : FList)
      if (slot.get() == task) gone = std::move(slot);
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
