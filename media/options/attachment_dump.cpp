// -dump_attachment: writing attachment streams of an input to files, and the overwrite check it
// shares with other writers.
#include "media/options/ffmpeg_opt.h"
#include "media/options/format_text.h"
#include "media/support/entry_tables.h"
#include "media/support/local_file.h"
#include "media/support/logger.h"

namespace kino {
namespace {

// The file part of a name the input file itself suggests, so a tag can never direct the dump
// into another folder or to another protocol.
std::string SafeTagFileName(const std::string& tag) {
  // Example: the tag "../x/a:b.ttf" keeps "a:b.ttf" and becomes "file:a:b.ttf", so the colon is
  // not read as a protocol; "." and ".." give an empty name, which the caller reports as missing.
  const size_t slash = tag.find_last_of("/\\");
  std::string name = slash == std::string::npos ? tag : tag.substr(slash + 1);
  if (name == "." || name == "..") name.clear();
  if (!name.empty() && name.find(':') != std::string::npos) name = "file:" + name;
  return name;
}

}  // namespace

// Without -y, an existing local file is never overwritten or asked about: a warning is logged and
// kept in FLastErrMsg, and false skips the write. Names with a protocol prefix are not checked.
bool TCustomFFmpegOpt::CheckOverwrite(const std::string& libraryName) {
  if (Ffile_overwrite && Fno_file_overwrite) FatalError("Error, both -y and -n supplied.");
  if (Ffile_overwrite) return true;
  if (HasProtocolPrefix(libraryName)) return true;
  // avio_check with no flags gives 0 only for an existing resource, and any other result counts as
  // free to write.
  if (av::avio_check(libraryName.c_str(), 0) != 0) return true;
  FLastErrMsg = FormatText("File \"%s\" already exists. Ignore.", libraryName.c_str());
  GlobalLogger()->Log(this, llWarning, FLastErrMsg);
  return false;
}

void TCustomFFmpegOpt::DumpAttachments(TFileOptionSet* o, int fileIndex) {
  AVFormatContext* ic = Finput_files[static_cast<size_t>(fileIndex)]->ctx.get();
  // This flag is set on any request, even one that no stream matches, and CanReleaseBuilt then
  // keeps the task's built state.
  if (!o->dump_attachment.empty()) FBuildingLeftTraces = true;
  // A stream matching several specifiers is written once per match; a negative (error) result from
  // the matcher counts as no match.
  for (const TSpecifierValue<std::string>& pair : o->dump_attachment)
    for (unsigned i = 0; i < ic->nb_streams; ++i)
      if (match_stream_specifier(ic, ic->streams[i], pair.specifier) == 1)
        DumpAttachment(ic->streams[i], fileIndex, pair.u);
}

void TCustomFFmpegOpt::DumpAttachment(AVStream* st, int fileIndex, const std::string& name) {
  const AVCodecParameters* par = st->codecpar;
  // The attachment's bytes are the stream's extradata.
  if (!par->extradata || par->extradata_size <= 0) {
    GlobalLogger()->LogFmt(this, llWarning, "No extradata to dump in stream #%d:%d.", fileIndex,
                           st->index);
    return;
  }
  std::string target = name;
  if (target.empty()) {
    const AVDictionaryEntry* tag = av::av_dict_get(st->metadata, "filename", nullptr, 0);
    if (tag) target = SafeTagFileName(tag->value);
  }
  if (target.empty()) {
    GlobalLogger()->LogFmt(this, llError,
                           "No filename specified and no \"filename\" tag in stream #%d:%d.",
                           fileIndex, st->index);
    return;
  }
  if (!CheckOverwrite(target)) return;
  FLastWrite = Now();
  AVIOContext* out = nullptr;
  // FWriteCallback goes in as the interrupt callback of the open.
  if (av::avio_open2(&out, target.c_str(), AVIO_FLAG_WRITE, &FWriteCallback, nullptr) < 0) {
    GlobalLogger()->LogFmt(this, llError, "Could not open file %s for writing.", target.c_str());
    return;
  }
  FLastWrite = Now();
  av::avio_write(out, par->extradata, par->extradata_size);
  av::avio_flush(out);
  av::avio_closep(&out);
}

}  // namespace kino
