// Codec options of a file that no stream took: a warning, or a failure when the option is not
// one for this direction (a decoding option given for an output, and the reverse).
#include <cstring>

#include "media/options/ffmpeg_opt.h"
#include "media/options/format_text.h"
#include "media/support/entry_tables.h"
#include "media/support/logger.h"

namespace kino {
namespace {

// The file group's codec options with every key cut at its first ":", less the keys a stream
// took.
AVDict UnusedCodecOptions(const AVDictionary* codecOpts,
                          const std::vector<const AVDictionary*>& used) {
  AVDict unused;
  const AVDictionaryEntry* e = nullptr;
  while ((e = av::av_dict_get(codecOpts, "", e, AV_DICT_IGNORE_SUFFIX))) {
    const std::string key(e->key, std::strcspn(e->key, ":"));
    av::av_dict_set(unused.address(), key.c_str(), e->value, 0);
  }
  for (const AVDictionary* dict : used) {
    e = nullptr;
    while ((e = av::av_dict_get(dict, "", e, AV_DICT_IGNORE_SUFFIX)))
      av::av_dict_set(unused.address(), e->key, nullptr, 0);
  }
  return unused;
}

}  // namespace

int TCustomFFmpegOpt::CheckUnusedCodecOptions(TFileOptionSet* o,
                                              const std::vector<const AVDictionary*>& used,
                                              bool output, int fileIndex,
                                              const std::string& fileName) {
  const AVDict unused = UnusedCodecOptions(o->g->codec_opts.get(), used);
  const AVClass* cls = av::avcodec_get_class();
  const char* file = output ? "output" : "input";
  const char* coder = output ? "encoder" : "decoder";
  const AVDictionaryEntry* e = nullptr;
  while ((e = av::av_dict_get(unused.get(), "", e, AV_DICT_IGNORE_SUFFIX))) {
    const AVOption* option = av::av_opt_find(&cls, e->key, nullptr, 0,
                                             AV_OPT_SEARCH_CHILDREN | AV_OPT_SEARCH_FAKE_OBJ);
    if (!option) continue;
    const char* help = option->help ? option->help : "";
    const int wanted = output ? AV_OPT_FLAG_ENCODING_PARAM : AV_OPT_FLAG_DECODING_PARAM;
    if (!(option->flags & wanted)) {
      FLastErrMsg = FormatText("Codec AVOption %s (%s) specified for %s file #%d (%s) is not %s option.",
                               e->key, help, file, fileIndex, fileName.c_str(),
                               output ? "an encoding" : "a decoding");
      GlobalLogger()->Log(this, llError, FLastErrMsg);
      return output ? -1 : AVERROR(EINVAL);
    }
    if (output && std::strcmp(e->key, "gop_timecode") == 0) continue;
    GlobalLogger()->LogFmt(
        this, llWarning,
        "Codec AVOption %s (%s) specified for %s file #%d (%s) has not been used for any stream. "
        "The most likely reason is either wrong type (e.g. a video option with no video streams) "
        "or that it is a private option of some %s which was not actually used for any stream.",
        e->key, help, file, fileIndex, fileName.c_str(), coder);
  }
  return 0;
}

}  // namespace kino
