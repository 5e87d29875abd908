// What a failed task leaves behind: a partial output that cannot be read back as media (an MP4
// without its index) is removed; one that can is kept, and the failure message says so.
#include <algorithm>

#include "media/support/entry_tables.h"
#include "media/support/file_names.h"
#include "media/support/local_file.h"
#include "media/support/logger.h"
#include "media/transcoder/custom_ffmpeg.h"

namespace kino {
namespace {

bool ReadsAsMedia(const std::string& path) {
  AVFormatContext* ic = nullptr;
  if (av::avformat_open_input(&ic, path.c_str(), nullptr, nullptr) < 0) return false;
  const bool ok = av::avformat_find_stream_info(ic, nullptr) >= 0 && ic->nb_streams > 0;
  av::avformat_close_input(&ic);
  return ok;
}

}  // namespace

std::vector<std::string> TCustomFFmpeg::LocalOutputFiles() const {
  std::vector<std::string> files;
  for (const std::unique_ptr<TOutputFile>& of : Foutput_files) {
    const AVFormatContext* oc = of->ctx.get();
    // A file the task never opened was not written by it; one it found is not its own.
    if (!oc || !oc->url || !oc->pb || (oc->oformat->flags & AVFMT_NOFILE)) continue;
    const std::string path = LocalFilePath(oc->url);
    if (!path.empty() && FFileGate.WasCreated(path) &&
        std::find(files.begin(), files.end(), path) == files.end())
      files.push_back(path);
  }
  return files;
}

void TCustomFFmpeg::SettlePartialOutputs(const std::vector<std::string>& files) {
  for (const std::string& path : files) {
    if (!FFileGate.WasCreated(path)) continue;
    const std::string name = FileNameFromLibrary(path.c_str());
    if (ReadsAsMedia(path)) {
      FFatalMessage += " The partial output \"" + name + "\" was kept.";
    } else if (FFileGate.RemoveCreated(path)) {
      GlobalLogger()->Log(this, llInfo, "Removed the unreadable partial output \"" + name + "\".");
    }
  }
}

}  // namespace kino
