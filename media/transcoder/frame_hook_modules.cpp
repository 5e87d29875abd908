// Loading frame-hook modules. dlopen is used here (and in the media-library loader) only.
#include "media/transcoder/frame_hook_modules.h"

#include <dlfcn.h>

#include <cstddef>
#include <map>
#include <mutex>

#include "media/options/engine_records.h"
#include "media/support/entry_tables.h"
#include "media/support/logger.h"
#include "media/transcoder/custom_ffmpeg.h"

namespace kino {
namespace {

// The module sees the task's picture record as its own C struct.
static_assert(sizeof(KrHookPicture) == sizeof(TAVPicture));
static_assert(offsetof(KrHookPicture, data) == offsetof(TAVPicture, data));
static_assert(offsetof(KrHookPicture, linesize) == offsetof(TAVPicture, linesize));
static_assert(AV_NUM_DATA_POINTERS == 8);

// Name as written -> library handle, for the whole process. Libraries stay loaded until the
// process ends: a module may have left threads or exit handlers behind, and the next task that
// names it finds it here.
std::mutex& ModuleListLock() {
  static std::mutex lock;
  return lock;
}

std::map<std::string, void*>& ModuleList() {
  static auto* modules = new std::map<std::string, void*>;
  return *modules;
}

void* LoadModule(const std::string& name) {
  std::lock_guard lock(ModuleListLock());
  auto found = ModuleList().find(name);
  if (found != ModuleList().end()) return found->second;
  void* handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* reason = dlerror();
    av::av_log(nullptr, AV_LOG_ERROR, "%s\n", reason ? reason : "cannot load the module");
    return nullptr;
  }
  ModuleList().emplace(name, handle);
  return handle;
}

template <typename Fn>
Fn Symbol(void* handle, const char* name) {
  return reinterpret_cast<Fn>(dlsym(handle, name));
}

}  // namespace

int TFrameHookChain::Add(const std::vector<std::string>& words) {
  if (words.empty()) return AVERROR(EINVAL);
  const char* name = words[0].c_str();
  void* handle = LoadModule(words[0]);
  if (!handle) return -1;
  TFrameHookEntry entry;
  entry.Configure = Symbol<KrHookConfigureFn>(handle, "Configure");
  entry.Process = Symbol<KrHookProcessFn>(handle, "Process");
  entry.Release = Symbol<KrHookReleaseFn>(handle, "Release");
  if (!entry.Process) {
    av::av_log(nullptr, AV_LOG_ERROR, "Failed to find Process entrypoint in %s\n", name);
    return -2;
  }
  if (!entry.Configure && words.size() > 1) {
    av::av_log(nullptr, AV_LOG_ERROR, "Failed to find Configure entrypoint in %s\n", name);
    return -2;
  }
  if (entry.Configure) {
    // Modules get writable copies, as a C program's argv would be.
    std::vector<std::string> copies = words;
    std::vector<char*> argv;
    for (std::string& word : copies) argv.push_back(word.data());
    argv.push_back(nullptr);
    if (entry.Configure(&entry.ctx, static_cast<int>(words.size()), argv.data()) != 0) {
      av::av_log(nullptr, AV_LOG_ERROR, "Failed to Configure %s\n", name);
      return AVERROR(EINVAL);
    }
  }
  FEntries.push_back(entry);
  return 0;
}

void TFrameHookChain::Process(TAVPicture& picture, int pixFmt, int width, int height,
                              std::int64_t pts) const {
  auto* shared = reinterpret_cast<KrHookPicture*>(&picture);
  for (const TFrameHookEntry& entry : FEntries)
    entry.Process(entry.ctx, shared, pixFmt, width, height, pts);
}

void TFrameHookChain::Release() noexcept {
  for (TFrameHookEntry& entry : FEntries)
    if (entry.Release) entry.Release(entry.ctx);
  FEntries.clear();
}

// ---- The task's side ----

int TCustomFFmpeg::AddVideoHook(const std::vector<std::string>& words) {
  const int ret = FFrameHooks.Add(words);
  if (ret < 0) return ret;
  TCustomFFmpegOpt::AddVideoHook(words);
  Fusing_vhook = true;
  return 0;
}

void TCustomFFmpeg::ProcessFrameHookModules(TAVPicture& picture, int pixFmt, int width,
                                            int height, std::int64_t pts) {
  FFrameHooks.Process(picture, pixFmt, width, height, pts);
}

void TCustomFFmpeg::ReleaseFrameHookModules() noexcept {
  FFrameHooks.Release();
  Fusing_vhook = false;
}

}  // namespace kino
