// -attach: files carried as attachment streams of the output; and the codec "flags" option for
// streams that are copied or attached rather than encoded.
#include <climits>
#include <cstring>

#include "media/options/ffmpeg_opt.h"
#include "media/options/format_text.h"
#include "media/support/entry_tables.h"

namespace kino {
namespace {

struct AVIOReadCloser {
  void operator()(AVIOContext* p) const { av::avio_closep(&p); }
};

// The part after the last "/", else after the last "\", else the whole name.
std::string AttachmentTagName(const std::string& name) {
  size_t cut = name.rfind('/');
  if (cut == std::string::npos) cut = name.rfind('\\');
  return cut == std::string::npos ? name : name.substr(cut + 1);
}

}  // namespace

int TCustomFFmpegOpt::AddAttachments(TFileOptionSet* o, AVFormatContext* oc) {
  for (const std::string& name : o->attachments) {
    const int ret = AddAttachment(o, oc, name);
    if (ret < 0) return ret;
  }
  return 0;
}

int TCustomFFmpegOpt::AddAttachment(TFileOptionSet* o, AVFormatContext* oc,
                                    const std::string& name) {
  FLastRead = Now();
  AVIOContext* raw = nullptr;
  if (av::avio_open2(&raw, name.c_str(), AVIO_FLAG_READ, &FReadCallback, nullptr) < 0)
    return FailOutput(FormatText("Could not open attachment file %s.", name.c_str()));
  const std::unique_ptr<AVIOContext, AVIOReadCloser> pb(raw);
  const std::int64_t size = av::avio_size(pb.get());
  if (size <= 0)
    return FailOutput(FormatText("Could not get size of the attachment %s.", name.c_str()));
  std::uint8_t* data = nullptr;
  if (size <= INT_MAX - AV_INPUT_BUFFER_PADDING_SIZE)
    data = static_cast<std::uint8_t*>(
        av::av_mallocz(static_cast<size_t>(size) + AV_INPUT_BUFFER_PADDING_SIZE));
  if (!data)
    return FailOutput(FormatText("Attachment %s too large to fit into memory.", name.c_str()));
  const int read = av::avio_read(pb.get(), data, static_cast<int>(size));
  if (read <= 0) {
    av::av_free(data);
    return FailOutput(FormatText("Could not open attachment file %s.", name.c_str()));
  }
  TOutputStream* ost = NewAttachmentStream(o, oc, -1);
  ost->stream_copy = 0;
  ost->finished = 1;
  ost->attachment_filename = name;
  AVCodecParameters* par = ost->st->codecpar;
  av::av_freep(&par->extradata);
  par->extradata = data;
  par->extradata_size = read;
  av::av_dict_set(&ost->st->metadata, "filename", AttachmentTagName(name).c_str(),
                  AV_DICT_DONT_OVERWRITE);
  return 0;
}

// The first "flags" or "flags:<specifier>" entry of the codec options, set on every new stream
// that is copied or attached and that its specifier (if any) matches.
int TCustomFFmpegOpt::SetCopiedStreamFlags(TFileOptionSet* o, AVFormatContext* oc,
                                           int firstStream) {
  const AVDictionaryEntry* e = nullptr;
  while ((e = av::av_dict_get(o->g->codec_opts.get(), "flags", e, AV_DICT_IGNORE_SUFFIX)))
    if (e->key[5] == '\0' || e->key[5] == ':') break;
  if (!e) return 0;
  for (size_t i = static_cast<size_t>(firstStream); i < Foutput_streams.size(); ++i) {
    TOutputStream& ost = *Foutput_streams[i];
    if (!ost.stream_copy && ost.st->codecpar->codec_type != AVMEDIA_TYPE_ATTACHMENT) continue;
    if (e->key[5] == ':' && match_stream_specifier(oc, ost.st, e->key + 6) <= 0) continue;
    if (!ost.enc_ctx || av::av_opt_set(ost.enc_ctx.get(), "flags", e->value, 0) < 0)
      return FailOutput("failed to set flags");
  }
  return 0;
}

}  // namespace kino
