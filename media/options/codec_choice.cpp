// Finding codecs by name and choosing the decoder of an input stream.
#include "media/options/ffmpeg_opt.h"
#include "media/support/entry_tables.h"
#include "media/support/logger.h"

namespace kino {

// Looks the name up as a codec first, then as a descriptor name, taking the default encoder or
// decoder of that id. An unknown name, or one of another media type such as an audio codec for a
// video stream, goes to FatalErrorFmt.
const AVCodec* TCustomFFmpegOpt::FindCodecOrFail(const std::string& name, AVMediaType type,
                                                 bool encoder) {
  const char* kind = encoder ? "encoder" : "decoder";
  const AVCodec* codec = encoder ? av::avcodec_find_encoder_by_name(name.c_str())
                                 : av::avcodec_find_decoder_by_name(name.c_str());
  if (!codec) {
    if (const AVCodecDescriptor* desc = av::avcodec_descriptor_get_by_name(name.c_str())) {
      codec = encoder ? av::avcodec_find_encoder(desc->id) : av::avcodec_find_decoder(desc->id);
      if (codec)
        GlobalLogger()->LogFmt(this, llVerbose, "Matched %s \"%s\" for codec \"%s\".", kind,
                               codec->name, desc->name);
    }
  }
  if (!codec) FatalErrorFmt("Unknown %s \"%s\"", kind, name.c_str());
  if (codec->type != type) FatalErrorFmt("Invalid %s type \"%s\"", kind, name.c_str());
  return codec;
}

const AVCodec* TCustomFFmpegOpt::ChooseDecoder(TFileOptionSet* o, AVFormatContext* s,
                                               AVStream* st) {
  std::string name;
  MatchPerStreamOption(o->codec_names, s, st, name);
  // With no name for this stream, the default decoder of its codec id is used, and it may be null.
  if (name.empty()) return av::avcodec_find_decoder(st->codecpar->codec_id);
  const AVCodec* codec = FindCodecOrFail(name, st->codecpar->codec_type, false);
  // The stream's codec id follows the forced decoder, so later steps see the same codec.
  st->codecpar->codec_id = codec->id;
  return codec;
}

}  // namespace kino
