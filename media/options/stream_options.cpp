// Codec options per stream.
#include "media/options/option_parser.h"
#include "media/support/entry_tables.h"

namespace kino {
namespace {

// AV_OPT_SEARCH_FAKE_OBJ lets the address of a class pointer stand in for an object, so options
// are looked up without allocating a context.
const AVOption* FindCodecOption(const AVClass* const* cls, const char* name, int flags) {
  return av::av_opt_find(const_cast<const AVClass**>(cls), name, nullptr, flags,
                         AV_OPT_SEARCH_FAKE_OBJ);
}

}  // namespace

// Greater than 0 on a match, 0 on none, negative for a specifier the library refuses.
int match_stream_specifier(AVFormatContext* s, AVStream* st, const std::string& spec) {
  return av::avformat_match_stream_specifier(s, st, spec.c_str());
}

// Keeps the entries that apply to st: a key "name:spec" only when spec matches, and a name only
// when it is a generic or the codec's private option for this direction and media type; with a
// media prefix, "ab" on an audio stream is kept as "b".
AVDict filter_codec_options(const AVDictionary* opts, AVCodecID codec_id, AVFormatContext* s,
                            AVStream* st, const AVCodec* codec) {
  AVDict result;
  const AVClass* cc = av::avcodec_get_class();
  // An output format marks a muxer, so encoder options are wanted; otherwise decoder options.
  const bool encoding = s->oformat != nullptr;
  if (!codec) codec = encoding ? av::avcodec_find_encoder(codec_id) : av::avcodec_find_decoder(codec_id);
  int flags = encoding ? AV_OPT_FLAG_ENCODING_PARAM : AV_OPT_FLAG_DECODING_PARAM;
  char prefix = 0;
  switch (st->codecpar->codec_type) {
    case AVMEDIA_TYPE_VIDEO: prefix = 'v'; flags |= AV_OPT_FLAG_VIDEO_PARAM; break;
    case AVMEDIA_TYPE_AUDIO: prefix = 'a'; flags |= AV_OPT_FLAG_AUDIO_PARAM; break;
    case AVMEDIA_TYPE_SUBTITLE: prefix = 's'; flags |= AV_OPT_FLAG_SUBTITLE_PARAM; break;
    default: break;
  }
  const AVDictionaryEntry* t = nullptr;
  while ((t = av::av_dict_get(opts, "", t, AV_DICT_IGNORE_SUFFIX))) {
    std::string key = t->key;
    const size_t colon = key.find(':');
    if (colon != std::string::npos) {
      const int match = match_stream_specifier(s, st, key.substr(colon + 1));
      // An invalid specifier discards everything gathered so far, not just this entry.
      if (match < 0) return AVDict();
      if (match == 0) continue;
      key.resize(colon);
    }
    if (FindCodecOption(&cc, key.c_str(), flags) ||
        (codec && codec->priv_class && FindCodecOption(&codec->priv_class, key.c_str(), flags)))
      av::av_dict_set(result.address(), key.c_str(), t->value, 0);
    else if (prefix && key[0] == prefix && FindCodecOption(&cc, key.c_str() + 1, flags))
      av::av_dict_set(result.address(), key.c_str() + 1, t->value, 0);
  }
  return result;
}

TStreamInfoOptions::~TStreamInfoOptions() { clear(); }

TStreamInfoOptions::TStreamInfoOptions(TStreamInfoOptions&& other) noexcept
    : dicts_(std::move(other.dicts_)) {
  // Clearing the source leaves its destructor nothing to free twice.
  other.dicts_.clear();
}

TStreamInfoOptions& TStreamInfoOptions::operator=(TStreamInfoOptions&& other) noexcept {
  if (this != &other) {
    clear();
    dicts_ = std::move(other.dicts_);
    other.dicts_.clear();
  }
  return *this;
}

void TStreamInfoOptions::clear() {
  for (AVDictionary*& dict : dicts_) av::av_dict_free(&dict);
  dicts_.clear();
}

TStreamInfoOptions stream_info_options(AVFormatContext* s, const AVDictionary* codec_opts) {
  TStreamInfoOptions result;
  if (s->nb_streams == 0) return result;
  // A failed allocation logs and returns an empty set; the partly filled result frees its
  // dictionaries as it is destroyed.
  try {
    for (unsigned i = 0; i < s->nb_streams; ++i)
      result.push_back(filter_codec_options(codec_opts, s->streams[i]->codecpar->codec_id, s,
                                            s->streams[i], nullptr));
  } catch (const std::bad_alloc&) {
    av::av_log(nullptr, AV_LOG_ERROR, "Could not alloc memory for stream options.\n");
    return TStreamInfoOptions();
  }
  return result;
}

}  // namespace kino
