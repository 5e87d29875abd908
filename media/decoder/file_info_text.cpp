/*
 * Builds the readable description of an open input from its format context alone: name, format,
 * size, file tags, a duration line, chapters, then the streams of each program and finally every
 * stream no program listed. Each piece appends strings to one line vector, and FileInfoText joins
 * them with CR LF. Metadata blocks leave out the "language" tag, which the stream line shows
 * instead. Tag values are split at control characters, and each run of text is cut to kMaxPiece
 * characters.
 */
#include "media/decoder/file_info_text.h"

#include <cinttypes>
#include <cmath>
#include <cstdlib>

#include "media/decoder/str_format.h"
#include "media/support/entry_tables.h"
#include "media/support/ffmpeg_ptr.h"
#include "media/support/file_names.h"
#include "media/support/utils.h"

namespace kino {
namespace {

// Longest run of tag text kept between two control characters; anything beyond is dropped.
constexpr size_t kMaxPiece = 255;

const char* Tag(const AVDictionary* dict, const char* key) {
  const AVDictionaryEntry* entry = av::av_dict_get(dict, key, nullptr, 0);
  return entry ? entry->value : nullptr;
}

// The key is padded to 16 columns after the indent and two spaces, so a continuation line (empty
// key) starts its value under the first line's value.
std::string TagPrefix(const std::string& indent, const char* key) {
  return StrFormat("%s  %-16s: ", indent.c_str(), key);
}

// Control characters cut the value: CR becomes a space, LF starts a continuation line.
void AppendTagLines(std::vector<std::string>& lines, const std::string& indent,
                    const AVDictionaryEntry* entry) {
  // Example: value "a\r\nb" gives "…: a " (CR flushed "a" and added a space, LF pushed the line),
  // then a continuation line "…: b".
  std::string line = TagPrefix(indent, entry->key);
  std::string piece;
  auto flush = [&] {
    line += piece.substr(0, kMaxPiece);
    piece.clear();
  };
  for (const char* p = entry->value; *p; ++p) {
    const char c = *p;
    // Backspace, LF, VT, FF and CR end a piece; BS, VT and FF leave nothing in the text, while
    // tabs and other characters are kept.
    if (c != 8 && c != 10 && c != 11 && c != 12 && c != 13) {
      piece += c;
      continue;
    }
    flush();
    if (c == 13) line += ' ';
    if (c == 10) {
      lines.push_back(line);
      line = TagPrefix(indent, "");
    }
  }
  flush();
  lines.push_back(line);
}

void AppendMetadata(std::vector<std::string>& lines, const AVDictionary* dict,
                    const std::string& indent) {
  for (std::string& line : MetadataLines(dict, indent)) lines.push_back(std::move(line));
}

std::string DurationLine(const AVFormatContext* ic) {
  std::string line = "Duration: " + DurationToStr(ic->duration);
  // The file's start time is in microseconds, so it is formatted with a 1/1000000 base and needs
  // no rescaling.
  if (ic->start_time != AV_NOPTS_VALUE) line += ", start: " + StartText(ic->start_time, {1, 1000000});
  line += ", bitrate: ";
  // Integer division truncates: 128500 b/s prints "128 kb/s"; an unknown or zero rate prints
  // "N/A".
  line += ic->bit_rate > 0 ? StrFormat("%" PRId64 " kb/s", ic->bit_rate / 1000) : "N/A";
  return line;
}

void AppendChapters(std::vector<std::string>& lines, const AVFormatContext* ic) {
  for (unsigned i = 0; i < ic->nb_chapters; ++i) {
    const AVChapter* ch = ic->chapters[i];
    lines.push_back(StrFormat("Chapter #%u: start %.6f, end %.6f", i, ch->start * av_q2d(ch->time_base),
                           ch->end * av_q2d(ch->time_base)));
    AppendMetadata(lines, ch->metadata, "  ");
  }
}

std::string CodecDescription(const AVStream* st) {
  // Zeroed so an empty string comes back when no context can be built or the parameters are
  // refused.
  char text[256] = {};
  const AVCodec* codec = av::avcodec_find_decoder(st->codecpar->codec_id);
  CodecContextPtr ctx(av::avcodec_alloc_context3(codec));
  if (!ctx || av::avcodec_parameters_to_context(ctx.get(), st->codecpar) < 0) return text;
  av::avcodec_string(text, sizeof text, ctx.get(), 0);
  return text;
}

std::string AspectText(const AVStream* st) {
  const AVRational sar = st->sample_aspect_ratio;
  // The aspect is shown only when the stream's own nonzero SAR differs from the codec parameters'
  // SAR.
  if (sar.num == 0 || av_cmp_q(sar, st->codecpar->sample_aspect_ratio) == 0) return {};
  const AVRational dar = DisplayAspect(st->codecpar->width, st->codecpar->height, sar);
  return StrFormat(", SAR %d:%d DAR %d:%d", sar.num, sar.den, dar.num, dar.den);
}

std::string VideoRates(const AVStream* st) {
  const AVRational tb = st->time_base;
  const AVRational codecTb = av::av_stream_get_codec_timebase(st);
  // Time bases are inverted to show ticks per second: a 1/90000 base prints ", 90k tbn".
  return RateText(st->avg_frame_rate, "fps") + RateText(st->r_frame_rate, "tbr") +
         RateText({tb.den, tb.num}, "tbn") + RateText({codecTb.den, codecTb.num}, "tbc");
}

std::string DispositionText(int disposition) {
  static constexpr const char* kNames[] = {
      " (default)", " (dub)",    " (original)", " (comment)",          " (lyrics)",
      " (karaoke)", " (forced)", " (hearing impaired)", " (visual impaired)", " (clean effects)"};
  std::string text;
  // Bits 0 to 9 map to kNames in order; higher disposition bits print nothing.
  for (int bit = 0; bit < 10; ++bit)
    if (disposition & (1 << bit)) text += kNames[bit];
  return text;
}

std::string StreamLine(const AVFormatContext* ic, unsigned index) {
  const AVStream* st = ic->streams[index];
  std::string line = StrFormat("  Stream #%u", index);
  if (ic->iformat && (ic->iformat->flags & AVFMT_SHOW_IDS)) line += StrFormat("[0x%x]", st->id);
  if (const char* language = Tag(st->metadata, "language")) line += StrFormat("(%s)", language);
  int gcd = static_cast<int>(av::av_gcd(st->time_base.num, st->time_base.den));
  // The gcd is 0 only when both terms are 0; using 1 then avoids dividing by zero.
  if (gcd == 0) gcd = 1;
  line += StrFormat(", %d/%d", st->time_base.num / gcd, st->time_base.den / gcd);
  line += ": " + CodecDescription(st) + AspectText(st);
  if (st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) line += VideoRates(st);
  line += DispositionText(st->disposition);
  if (st->start_time != AV_NOPTS_VALUE) line += ", start: " + StartText(st->start_time, st->time_base);
  if (st->duration != AV_NOPTS_VALUE)
    line += ", duration: " + DurationToStr(st->duration, st->time_base.num, st->time_base.den);
  return line;
}

void AppendStream(std::vector<std::string>& lines, const AVFormatContext* ic, unsigned index) {
  // A program may name a stream index beyond nb_streams; such entries print nothing.
  if (index >= ic->nb_streams) return;
  lines.push_back(StreamLine(ic, index));
  AppendMetadata(lines, ic->streams[index]->metadata, "  ");
}

// Programs and their streams, then "No Program" when some stream is in none; returns the
// streams that were listed.
std::vector<bool> AppendPrograms(std::vector<std::string>& lines, const AVFormatContext* ic) {
  std::vector<bool> listed(ic->nb_streams, false);
  if (ic->nb_programs == 0) return listed;
  std::uint64_t entries = 0;
  for (unsigned i = 0; i < ic->nb_programs; ++i) {
    const AVProgram* program = ic->programs[i];
    const char* name = Tag(program->metadata, "name");
    lines.push_back(StrFormat("Program %d %s", program->id, name ? name : ""));
    AppendMetadata(lines, program->metadata, "  ");
    for (unsigned k = 0; k < program->nb_stream_indexes; ++k) {
      const unsigned index = program->stream_index[k];
      AppendStream(lines, ic, index);
      if (index < listed.size()) listed[index] = true;
    }
    // Counts memberships, not distinct streams, so "No Program" appears only when the total number
    // of program entries is below the stream count.
    entries += program->nb_stream_indexes;
  }
  if (entries < ic->nb_streams) lines.push_back("No Program");
  return listed;
}

}  // namespace

std::vector<std::string> MetadataLines(const AVDictionary* dict, const std::string& indent) {
  std::vector<std::string> lines;
  const int count = dict ? av::av_dict_count(dict) : 0;
  if (count == 0) return lines;
  // A dictionary holding only "language" yields no block, since the stream line already prints
  // that tag.
  if (count == 1 && Tag(dict, "language")) return lines;
  lines.push_back(indent + "Metadata:");
  const AVDictionaryEntry* entry = nullptr;
  // An empty key with AV_DICT_IGNORE_SUFFIX matches every entry, so the loop walks the whole
  // dictionary in order.
  while ((entry = av::av_dict_get(dict, "", entry, AV_DICT_IGNORE_SUFFIX)))
    if (std::string(entry->key) != "language") AppendTagLines(lines, indent, entry);
  return lines;
}

std::string StartText(std::int64_t value, AVRational timeBase) {
  if (timeBase.num != 1 || timeBase.den != 1000000)
    value = av::av_rescale_q(value, timeBase, AVRational{1, 1000000});
  // Example: -1500000 µs gives whole -1 and rest 500000, printing "-1.500000"; -500000 gives whole
  // 0, so the sign is added by hand.
  const std::int64_t whole = value / 1000000;
  const std::int64_t rest = std::llabs(value % 1000000);
  // A start between -1 and 0 s keeps its sign although it has no whole seconds.
  const char* sign = value < 0 && whole == 0 ? "-" : "";
  return StrFormat("%s%" PRId64 ".%.6" PRId64, sign, whole, rest);
}

std::string RateText(AVRational rate, const char* suffix) {
  if (rate.num == 0 || rate.den == 0) return {};
  const double v = av_q2d(rate);
  // The rate in hundredths picks the form: 30000/1001 gives 2997, printed "29.97"; 25 gives 2500,
  // printed "25"; 90000 gives 9000000, a multiple of 100000, printed "90k".
  const long long r = std::llround(v * 100);
  if (r % 100 != 0) return StrFormat(", %3.2f %s", v, suffix);
  if (r % 100000 != 0) return StrFormat(", %1.0f %s", v, suffix);
  return StrFormat(", %1.0fk %s", v / 1000, suffix);
}

AVRational DisplayAspect(int width, int height, AVRational sar) {
  AVRational dar{0, 1};
  // Products are taken in 64 bits before reducing, with both terms bounded by 1048576; 1920x1080
  // with SAR 1:1 gives 16:9.
  av::av_reduce(&dar.num, &dar.den, static_cast<std::int64_t>(width) * sar.num,
                static_cast<std::int64_t>(height) * sar.den, 1048576);
  return dar;
}

std::int64_t InputFileSize(const AVFormatContext* ic) {
  // Formats flagged AVFMT_NOFILE have no byte input, so their size is reported as 0.
  if (ic->iformat && (ic->iformat->flags & AVFMT_NOFILE)) return 0;
  std::int64_t size = ic->pb ? av::avio_size(ic->pb) : 0;
  // A negative avio_size (unknown size) counts as 0, which then falls back to the size on disk
  // when that one is known.
  if (size < 0) size = 0;
  if (size == 0) {
    const std::int64_t onDisk = GetFileSize(FileNameFromLibrary(ic->url));
    if (onDisk >= 0) size = onDisk;
  }
  return size;
}

std::string FileInfoText(const AVFormatContext* ic) {
  std::vector<std::string> lines;
  lines.push_back("File Name: " + FileNameFromLibrary(ic->url));
  const AVInputFormat* format = ic->iformat;
  lines.push_back(std::string("Format Name: ") + (format && format->name ? format->name : ""));
  if (format && format->long_name && *format->long_name)
    lines.push_back(std::string("Format Long Name: ") + format->long_name);
  lines.push_back("File Size: " + SizeToStr(InputFileSize(ic)));
  AppendMetadata(lines, ic->metadata, "");
  lines.push_back(DurationLine(ic));
  AppendChapters(lines, ic);
  const std::vector<bool> listed = AppendPrograms(lines, ic);
  // Streams already printed under a program are not repeated here.
  for (unsigned i = 0; i < ic->nb_streams; ++i)
    if (!listed[i]) AppendStream(lines, ic, i);
  std::string text;
  // Every line, the last included, ends with CR LF.
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

}  // namespace kino
