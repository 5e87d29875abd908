// Metadata and chapters of an output: -map_metadata, -map_chapters, the default copies from the
// inputs, and -metadata.
#include <algorithm>
#include <climits>
#include <cstdlib>

#include "media/options/ffmpeg_opt.h"
#include "media/options/format_text.h"
#include "media/support/entry_tables.h"
#include "media/support/logger.h"

namespace kino {

// Reads a metadata specifier: "" or "g"; "s" or "s:<stream specifier>"; "c"/"p" with an
// optional ":<index>". False with LastErrMsg set (logged at llFatal) when it is not one.
bool TCustomFFmpegOpt::ParseMetadataSpecifier(const std::string& text, TMetadataSpecifier& spec) {
  // spec is reset first, so fields the text does not name keep their default values.
  spec = TMetadataSpecifier();
  if (text.empty()) return true;
  spec.type = text[0];
  const std::string rest = text.substr(1);
  switch (spec.type) {
    case 'g': return true;
    case 's':
      // 's' must stand alone or be followed by ':'. "s:a:0" gives the stream specifier "a:0",
      // while "sa" fails.
      if (!rest.empty() && rest[0] != ':') {
        return Failed(FormatText("Invalid metadata specifier %s.", rest.c_str()), llFatal);
      }
      spec.stream = rest.empty() ? "" : rest.substr(1);
      return true;
    case 'c':
    case 'p':
      // An index is read only after ':'. "c:2" gives 2, "c2" keeps the default index, and atoi
      // turns a non-number after ':' into 0.
      if (!rest.empty() && rest[0] == ':') spec.index = std::atoi(rest.c_str() + 1);
      return true;
    default:
      return Failed(FormatText("Invalid metadata type %s.", text.c_str()), llFatal);
  }
}

// 'p' marks nothing. These flags stop CopyDefaultMetadata and the chapter-metadata copy in
// MapChapters from overwriting what the maps set.
void TCustomFFmpegOpt::MarkMetadataManual(TFileOptionSet* o, char type) {
  if (type == 'g') o->metadata_global_manual = 1;
  if (type == 's') o->metadata_streams_manual = 1;
  if (type == 'c') o->metadata_chapters_manual = 1;
}

int TCustomFFmpegOpt::ApplyMetadataMaps(TFileOptionSet* o, AVFormatContext* oc) {
  for (const TSpecifierValue<std::string>& pair : o->metadata_map) {
    char* rest = nullptr;
    const long index = std::strtol(pair.u.c_str(), &rest, 0);
    // Only the upper bound is checked. Any negative index, such as -1, selects no input, and
    // CopyMetadata then only marks the output kind as manual.
    if (index >= static_cast<long>(Finput_files.size()))
      return FailOutput(FormatText("Invalid input file index %d while processing metadata maps",
                                   static_cast<int>(index)));
    if (*rest) ++rest;
    AVFormatContext* ic = index >= 0 ? Finput_files[static_cast<size_t>(index)]->ctx.get() : nullptr;
    if (CopyMetadata(o, pair.specifier, rest, oc, ic) < 0) return -1;
  }
  return 0;
}

// Copies one kind of metadata of the input into the output (never replacing keys). Without an
// input (-1) it only marks the output kind as set by hand; an empty output specifier then
// counts for all three kinds.
int TCustomFFmpegOpt::CopyMetadata(TFileOptionSet* o, const std::string& outspec,
                                   const std::string& inspec, AVFormatContext* oc,
                                   AVFormatContext* ic) {
  TMetadataSpecifier out;
  TMetadataSpecifier in;
  // The output specifier is validated even when no input is given.
  if (!ParseMetadataSpecifier(outspec, out)) return -1;
  if (!ic) {
    if (outspec.empty()) {
      for (char type : {'g', 's', 'c'}) MarkMetadataManual(o, type);
    } else {
      MarkMetadataManual(o, out.type);
    }
    return 0;
  }
  if (!ParseMetadataSpecifier(inspec, in)) return -1;
  // Both kinds are marked manual, so the default copies leave them alone.
  MarkMetadataManual(o, in.type);
  MarkMetadataManual(o, out.type);
  AVDictionary* source = nullptr;
  if (!InputMetadata(ic, in, source)) return -1;
  std::vector<AVDictionary**> targets;
  if (!OutputMetadata(oc, out, targets)) return -1;
  // AV_DICT_DONT_OVERWRITE keeps keys a target already has, so for a key set by two maps the
  // earlier one stays.
  for (AVDictionary** target : targets) av::av_dict_copy(target, source, AV_DICT_DONT_OVERWRITE);
  return 0;
}

bool TCustomFFmpegOpt::InputMetadata(AVFormatContext* ic, const TMetadataSpecifier& in,
                                     AVDictionary*& dict) {
  // A stream specifier takes only the first matching input stream. An error from
  // match_stream_specifier, or no match at all, is a failure.
  if (in.type == 's') {
    for (unsigned i = 0; i < ic->nb_streams; ++i) {
      const int ret = match_stream_specifier(ic, ic->streams[i], in.stream);
      if (ret < 0) return Failed(error_text("check_stream_specifier", ret));
      if (ret > 0) {
        dict = ic->streams[i]->metadata;
        return true;
      }
    }
    return Failed(FormatText("Stream specifier %s does not match  any streams.",
                                 in.stream.c_str()));
  }
  AVDictionary** found = nullptr;
  if (!IndexedMetadata(ic, in, found)) return false;
  dict = *found;
  return true;
}

bool TCustomFFmpegOpt::OutputMetadata(AVFormatContext* oc, const TMetadataSpecifier& out,
                                      std::vector<AVDictionary**>& dicts) {
  // Every matching output stream becomes a target. No match leaves the list empty, which still
  // counts as success.
  if (out.type == 's') {
    for (unsigned i = 0; i < oc->nb_streams; ++i) {
      const int ret = match_stream_specifier(oc, oc->streams[i], out.stream);
      if (ret < 0) return Failed(error_text("check_stream_specifier", ret));
      if (ret > 0) dicts.push_back(&oc->streams[i]->metadata);
    }
    return true;
  }
  AVDictionary** found = nullptr;
  if (!IndexedMetadata(oc, out, found)) return false;
  dicts.push_back(found);
  return true;
}

// The container's ("g"), a chapter's ("c") or a program's ("p") dictionary.
bool TCustomFFmpegOpt::IndexedMetadata(AVFormatContext* s, const TMetadataSpecifier& spec,
                                       AVDictionary**& dict) {
  if (spec.type == 'g') {
    dict = &s->metadata;
    return true;
  }
  // Any type other than 'g' and 'c' is looked up among the programs.
  const bool chapter = spec.type == 'c';
  const unsigned count = chapter ? s->nb_chapters : s->nb_programs;
  // The index must lie in [0, count); with 3 chapters, "c:3" fails.
  if (spec.index < 0 || static_cast<unsigned>(spec.index) >= count)
    return Failed(FormatText("Invalid %s index %d while processing metadata maps.",
                                 chapter ? "chapter" : "program", spec.index));
  dict = chapter ? &s->chapters[spec.index]->metadata : &s->programs[spec.index]->metadata;
  return true;
}

// -map_chapters, or else the first input that has chapters.
int TCustomFFmpegOpt::MapChapters(TFileOptionSet* o, TOutputFile& of) {
  const int inputs = static_cast<int>(Finput_files.size());
  // An index at or past the input count is an error unless it is INT_MAX, which asks for the first
  // input with chapters. A negative index copies no chapters.
  if (o->chapters_input_file >= inputs) {
    if (o->chapters_input_file != INT_MAX)
      return FailOutput(FormatText("Invalid input file index %d in chapter mapping.",
                                   o->chapters_input_file));
    o->chapters_input_file = -1;
    // The loop stops at the first input with a nonzero chapter count. If there is none, the index
    // stays -1 and nothing is copied.
    for (int i = 0; i < inputs && o->chapters_input_file < 0; ++i)
      if (Finput_files[static_cast<size_t>(i)]->ctx->nb_chapters) o->chapters_input_file = i;
  }
  if (o->chapters_input_file < 0) return 0;
  // Chapter metadata comes along only when no metadata map has marked chapters as manual.
  const int ret = CopyChapters(*Finput_files[static_cast<size_t>(o->chapters_input_file)], of,
                               !o->metadata_chapters_manual);
  if (ret < 0) return FailOutput(error_text(ret));
  return 0;
}

// The input's chapters that fall inside the output's -ss/-t window, shifted to its start.
int TCustomFFmpegOpt::CopyChapters(const TInputFile& ifile, TOutputFile& of, bool copyMetadata) {
  AVFormatContext* is = ifile.ctx.get();
  AVFormatContext* os = of.ctx.get();
  // offset is in AV_TIME_BASE units: the output start (0 when unset) minus the input's ts_offset.
  // Each chapter rescales it to its own time base.
  const std::int64_t offset = (of.start_time == AV_NOPTS_VALUE ? 0 : of.start_time) - ifile.ts_offset;
  for (unsigned i = 0; i < is->nb_chapters; ++i) {
    const AVChapter* in = is->chapters[i];
    const std::int64_t off = av::av_rescale_q(offset, AV_TIME_BASE_Q, in->time_base);
    const std::int64_t limit = of.recording_time == kInt64Max
                                   ? kInt64Max
                                   : av::av_rescale_q(of.recording_time, AV_TIME_BASE_Q, in->time_base);
    // Chapters ending before the window are skipped. The break at the first chapter starting after
    // the window's end relies on chapters being in start order.
    if (in->end < off) continue;
    if (limit != kInt64Max && in->start > limit + off) break;
    auto* out = static_cast<AVChapter*>(av::av_mallocz(sizeof(AVChapter)));
    if (!out) return AVERROR(ENOMEM);
    out->id = in->id;
    out->time_base = in->time_base;
    // Example: time base 1/1000, output start 10 s and ts_offset 0 give off 10000, so chapter
    // 5000–20000 becomes 0–10000. With a 5 s recording time, limit is 5000 and the chapter ends at
    // 5000.
    out->start = std::max<std::int64_t>(0, in->start - off);
    out->end = std::min(limit, in->end - off);
    if (copyMetadata) av::av_dict_copy(&out->metadata, in->metadata, 0);
    // When av_dynarray_add fails it frees the array and leaves it null. The new chapter is in no
    // list then, so it is freed here and the count reset.
    av::av_dynarray_add(&os->chapters, reinterpret_cast<int*>(&os->nb_chapters), out);
    if (!os->chapters) {
      av::av_dict_free(&out->metadata);
      av::av_free(out);
      os->nb_chapters = 0;
      return AVERROR(ENOMEM);
    }
  }
  return 0;
}

// The first input's container metadata and each source stream's metadata, unless set by hand.
void TCustomFFmpegOpt::CopyDefaultMetadata(TFileOptionSet* o, TOutputFile& of) {
  AVFormatContext* oc = of.ctx.get();
  if (!o->metadata_global_manual && !Finput_files.empty()) {
    // Only the first input's container metadata is copied, and keys the output already has are
    // kept.
    av::av_dict_copy(&oc->metadata, Finput_files[0]->ctx->metadata, AV_DICT_DONT_OVERWRITE);
    // A time limit makes the output shorter than the input, so the copied duration is dropped;
    // creation_time is dropped in every case.
    if (o->recording_time != kInt64Max) av::av_dict_set(&oc->metadata, "duration", nullptr, 0);
    av::av_dict_set(&oc->metadata, "creation_time", nullptr, 0);
  }
  if (o->metadata_streams_manual) return;
  // Streams from of.ost_index onward belong to this output. Those with a negative source_index
  // have no input stream to copy from.
  for (size_t i = static_cast<size_t>(of.ost_index); i < Foutput_streams.size(); ++i) {
    TOutputStream& ost = *Foutput_streams[i];
    if (ost.source_index < 0) continue;
    const AVStream* source = Finput_streams[static_cast<size_t>(ost.source_index)]->st;
    av::av_dict_copy(&ost.st->metadata, source->metadata, AV_DICT_DONT_OVERWRITE);
  }
}

// -metadata[:specifier] key=value; an empty value deletes the key.
int TCustomFFmpegOpt::ApplyMetadataOptions(TFileOptionSet* o, AVFormatContext* oc) {
  for (const TSpecifierValue<std::string>& pair : o->metadata) {
    // The text is split at the first '=', so the value may itself contain '='. "k=" passes a null
    // value, which makes av_dict_set delete k.
    const size_t equals = pair.u.find('=');
    if (equals == std::string::npos)
      return FailOutput(FormatText("No \"=\" character in metadata string %s.", pair.u.c_str()));
    const std::string key = pair.u.substr(0, equals);
    const std::string value = pair.u.substr(equals + 1);
    const char* setting = value.empty() ? nullptr : value.c_str();
    TMetadataSpecifier spec;
    if (!ParseMetadataSpecifier(pair.specifier, spec)) return -1;
    std::vector<AVDictionary**> targets;
    // No branch handles programs, so a 'p' specifier is rejected. Chapter indexes are checked
    // against the output's own chapters.
    if (spec.type == 's') {
      if (!OutputMetadata(oc, spec, targets)) return -1;
    } else if (spec.type == 'c') {
      if (spec.index < 0 || static_cast<unsigned>(spec.index) >= oc->nb_chapters)
        return FailOutput(FormatText("Invalid chapter index %d in metadata specifier.", spec.index));
      targets.push_back(&oc->chapters[spec.index]->metadata);
    } else if (spec.type == 'g') {
      targets.push_back(&oc->metadata);
    } else {
      return FailOutput(FormatText("Invalid metadata specifier %s.", pair.specifier.c_str()));
    }
    for (AVDictionary** target : targets) av::av_dict_set(target, key.c_str(), setting, 0);
  }
  return 0;
}

}  // namespace kino
