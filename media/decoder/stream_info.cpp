// The information records of TCustomDecoder: file, streams, programs, and the codec name rule.
#include <cctype>
#include <cstdlib>

#include "media/decoder/codec_name.h"
#include "media/decoder/custom_decoder.h"
#include "media/decoder/file_info_text.h"
#include "media/decoder/str_format.h"
#include "media/support/entry_tables.h"

namespace kino {
namespace {

// An absent key gives an empty string; with flags 0 av_dict_get matches the key without regard to
// case.
std::string Tag(const AVDictionary* dict, const char* key) {
  const AVDictionaryEntry* entry = av::av_dict_get(dict, key, nullptr, 0);
  return entry ? entry->value : "";
}

// The whole tag as a decimal integer, else 0.
int TagNumber(const AVDictionary* dict, const char* key) {
  // Only text that strtol consumes entirely counts: "2004" gives 2004, while "2004/2005", " 2004"
  // (strtol would skip the space) or an empty tag give 0.
  const std::string text = Tag(dict, key);
  if (text.empty()) return 0;
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 10);
  if (*end != '\0' || std::isspace(static_cast<unsigned char>(text[0]))) return 0;
  return static_cast<int>(value);
}

// The library's values are 64-bit while the records hold int; a value outside that range is held
// at its nearest end instead of wrapping.
int ClampToInt(std::int64_t value) {
  return value > INT32_MAX ? INT32_MAX : value < INT32_MIN ? INT32_MIN : static_cast<int>(value);
}

// A zero denominator is replaced by the numerator, or by 1 when that is zero too.
void RepairTimeBase(AVStream* st) {
  // Example: 1/0 becomes 1/1 and 0/0 becomes 0/1, so the rescaling in FillTiming never divides by
  // zero; the stream itself is changed.
  if (st->time_base.den != 0) return;
  st->time_base.den = st->time_base.num != 0 ? st->time_base.num : 1;
}

// Used for both video and audio records. The raw stamps stay in the stream's time base, while the
// scaled ones are microseconds, for example start_time 3003 in 1/30000 gives 100100, and keep
// their defaults when the stream has no stamp.
template <typename Info>
void FillTiming(Info& info, AVStream* st) {
  RepairTimeBase(st);
  info.StartTime = st->start_time;
  info.Duration = st->duration;
  const AVRational us{1, 1000000};
  if (st->start_time != AV_NOPTS_VALUE)
    info.StartTimeScaled = av::av_rescale_q(st->start_time, st->time_base, us);
  if (st->duration != AV_NOPTS_VALUE)
    info.DurationScaled = av::av_rescale_q(st->duration, st->time_base, us);
  info.BitRate = ClampToInt(st->codecpar->bit_rate);
}

}  // namespace

// Gives a default record when no file is loaded; every value comes from the container's context
// and its tags, none from a stream.
TFileStreamInfo TCustomDecoder::FileStreamInfo() {
  TFileStreamInfo info;
  if (!CheckFileLoaded()) return info;
  const AVFormatContext* ic = FileHandle();
  info.StartTime = ic->start_time;
  // The container's times are already in microseconds (AV_TIME_BASE); an unknown duration is
  // reported as -1 instead of AV_NOPTS_VALUE.
  info.Duration = ic->duration == AV_NOPTS_VALUE ? -1 : ic->duration;
  info.BitRate = ClampToInt(ic->bit_rate);
  // Year and track must be whole numbers; a track tag such as "3/12" gives 0.
  info.Year = TagNumber(ic->metadata, "year");
  info.Track = TagNumber(ic->metadata, "track");
  info.Title = Tag(ic->metadata, "title");
  info.Author = Tag(ic->metadata, "author");
  info.Copyright = Tag(ic->metadata, "copyright");
  info.Comment = Tag(ic->metadata, "comment");
  info.Album = Tag(ic->metadata, "album");
  info.Genre = Tag(ic->metadata, "genre");
  return info;
}

// Resolves the stream for the info calls: a negative Index asks for `first`, the caller's first
// stream of the type, and reports `none` when that is negative; otherwise the index must exist and
// have the type, and `other` is a format taking the index as its one %d. Each failure returns a
// negative value.
int TCustomDecoder::StreamOfType(int Index, AVMediaType type, int first, const char* none,
                                 const char* other) {
  if (!CheckFileLoaded()) return -1;
  if (Index < 0) {
    if (first < 0) Fail(llError, none);
    return first;
  }
  if (Index >= StreamCount()) {
    Fail(llError, StrFormat("stream index #%d is invalid.", Index));
    return -1;
  }
  if (FileHandle()->streams[Index]->codecpar->codec_type != type) {
    Fail(llError, StrFormat(other, Index));
    return -1;
  }
  return Index;
}

TVideoStreamInfo TCustomDecoder::VideoStreamInfos(int Index) {
  TVideoStreamInfo info;
  const int index = StreamOfType(Index, AVMEDIA_TYPE_VIDEO, FirstVideoStreamIndex(),
                                 "no video stream.", "stream #%d is not video stream.");
  if (index < 0) return info;
  AVStream* st = FileHandle()->streams[index];
  const AVCodecParameters* par = st->codecpar;
  info.Language = Tag(st->metadata, "language");
  info.CodecName = CodecNameText(par);
  FillTiming(info, st);
  info.Height = par->height;
  info.Width = par->width;
  // The stream's ratio is used unless its numerator is 0, then the codec's; SampleAspectRatio
  // stays 0 when the chosen denominator is 0.
  info.SAR = st->sample_aspect_ratio.num != 0 ? st->sample_aspect_ratio : par->sample_aspect_ratio;
  info.SampleAspectRatio = info.SAR.den != 0 ? static_cast<float>(info.SAR.num) / info.SAR.den : 0;
  // With no known sample aspect, DAR and DisplayAspectRatio keep their defaults.
  if (info.SAR.num != 0) {
    info.DAR = DisplayAspect(info.Width, info.Height, info.SAR);
    info.DisplayAspectRatio = info.DAR.den != 0 ? static_cast<float>(info.DAR.num) / info.DAR.den : 0;
  }
  info.PixFmt = par->format;
  info.FrameRate = StreamFrameRate(st);
  return info;
}

TAudioStreamInfo TCustomDecoder::AudioStreamInfos(int Index) {
  TAudioStreamInfo info;
  const int index = StreamOfType(Index, AVMEDIA_TYPE_AUDIO, FirstAudioStreamIndex(),
                                 "no audio stream.", "stream #%d is not audio stream.");
  if (index < 0) return info;
  AVStream* st = FileHandle()->streams[index];
  const AVCodecParameters* par = st->codecpar;
  info.Language = Tag(st->metadata, "language");
  info.CodecName = CodecNameText(par);
  FillTiming(info, st);
  info.Channels = par->ch_layout.nb_channels;
  info.SampleRate = par->sample_rate;
  info.SampleFormat = par->format;
  return info;
}

TSubtitleStreamInfo TCustomDecoder::SubtitleStreamInfos(int Index) {
  TSubtitleStreamInfo info;
  const int index = StreamOfType(Index, AVMEDIA_TYPE_SUBTITLE, FirstSubtitleStreamIndex(),
                                 "no subtitle stream.", "stream #%d is not subtitle stream.");
  if (index < 0) return info;
  // A subtitle record holds only the language and codec name, so no timing is read and the
  // stream's time base is left as it is.
  const AVStream* st = FileHandle()->streams[index];
  info.Language = Tag(st->metadata, "language");
  info.CodecName = CodecNameText(st->codecpar);
  return info;
}

TAVProgram TCustomDecoder::Programs(int Index) {
  TAVProgram program;
  if (!CheckFileLoaded()) return program;
  // Unlike the stream calls, a negative index is not read as a request for the first program: no
  // programs and an out-of-range index each fail with their own message.
  if (ProgramCount() <= 0) {
    Fail(llError, "no program found.");
    return program;
  }
  if (Index < 0 || Index >= ProgramCount()) {
    Fail(llError, StrFormat("program index #%d is invalid.", Index));
    return program;
  }
  const AVProgram* p = FileHandle()->programs[Index];
  program.id = p->id;
  program.flags = p->flags;
  program.discard = p->discard;
  // The index list is copied into the record's own vector, and nb_stream_indexes repeats its
  // length.
  program.stream_index.assign(p->stream_index, p->stream_index + p->nb_stream_indexes);
  program.nb_stream_indexes = p->nb_stream_indexes;
  const AVDictionaryEntry* entry = nullptr;
  // An empty key with AV_DICT_IGNORE_SUFFIX matches every entry, and passing the previous entry
  // back continues the walk, so all tags are copied in dictionary order.
  while ((entry = av::av_dict_get(p->metadata, "", entry, AV_DICT_IGNORE_SUFFIX)))
    program.metadata.emplace_back(entry->key, entry->value);
  program.program_num = p->program_num;
  program.pmt_pid = p->pmt_pid;
  program.pcr_pid = p->pcr_pid;
  program.pmt_version = p->pmt_version;
  program.start_time = p->start_time;
  program.end_time = p->end_time;
  return program;
}

// Unlike StreamOfType, a negative index is an error here, not a request for the first stream of
// the type.
bool TCustomDecoder::IsStreamOfType(int AStreamIndex, AVMediaType type) {
  if (!CheckFileLoaded()) return false;
  if (AStreamIndex < 0 || AStreamIndex >= StreamCount()) {
    Fail(llError, StrFormat("stream index #%d is invalid.", AStreamIndex));
    return false;
  }
  return FileHandle()->streams[AStreamIndex]->codecpar->codec_type == type;
}

// The three checks differ only in the type passed on; each returns false for an unloaded file or a
// bad index.
bool TCustomDecoder::IsAudioStream(int AStreamIndex) {
  return IsStreamOfType(AStreamIndex, AVMEDIA_TYPE_AUDIO);
}

bool TCustomDecoder::IsVideoStream(int AStreamIndex) {
  return IsStreamOfType(AStreamIndex, AVMEDIA_TYPE_VIDEO);
}

bool TCustomDecoder::IsSubtitleStream(int AStreamIndex) {
  return IsStreamOfType(AStreamIndex, AVMEDIA_TYPE_SUBTITLE);
}

}  // namespace kino
