// -map and -map_channel: entries of the per-file option set that select input streams (and
// channels) for the output. They refer to inputs by index, so the inputs must be open.
#include <climits>
#include <cstdlib>
#include <cstring>

#include "media/options/ffmpeg_opt.h"
#include "media/support/entry_tables.h"
#include "media/support/errors.h"
#include "media/support/logger.h"

namespace kino {
namespace {

// A leading C integer (base from the prefix), clamped to the int range; end points after it.
long long LeadingNumber(const char* text, const char** end) {
  char* stop = nullptr;
  // Base 0 reads a "0x" prefix as hex and a leading 0 as octal, so "010:a" gives file 8; with no
  // digits the value is 0 and end stays at text.
  long long value = std::strtoll(text, &stop, 0);
  *end = stop;
  // The clamp keeps the value inside int, so the static_cast<int> the callers apply cannot wrap.
  if (value < INT_MIN) value = INT_MIN;
  if (value > INT_MAX) value = INT_MAX;
  return value;
}

// Reads integers and literal characters as sscanf would with a pattern of "%d" ("d") and single
// characters; the count of integers read.
int ScanIntegers(const std::string& text, const char* pattern, int* out[]) {
  // Each pointer in out receives one integer in pattern order, so out must hold as many pointers
  // as pattern has "d"; "0.1.2:1.0" against "d.d.d:d.d" fills five and returns 5.
  const char* p = text.c_str();
  int count = 0;
  for (const char* f = pattern; *f; ++f) {
    if (*f == 'd') {
      while (*p == ' ' || *p == '\t' || *p == '\n') ++p;
      const char* start = p;
      if (*p == '+' || *p == '-') ++p;
      // A sign or space with no digit after it ends the scan like a failed conversion, leaving
      // out[count] untouched.
      if (*p < '0' || *p > '9') return count;
      char* stop = nullptr;
      long long value = std::strtoll(start, &stop, 10);
      if (value < INT_MIN) value = INT_MIN;
      if (value > INT_MAX) value = INT_MAX;
      *out[count++] = static_cast<int>(value);
      p = stop;
    } else if (*p == *f) {
      ++p;
    } else {
      return count;
    }
  }
  return count;
}

}  // namespace

int TCustomFFmpegOpt::opt_map(TFileOptionSet* o, const std::string&, const std::string& arg) {
  Check(o != nullptr);
  std::string map = arg;
  // A leading "-" makes this a negative map: it disables matching maps already in the list instead
  // of adding any.
  const bool negative = !map.empty() && map[0] == '-';
  if (negative) map.erase(0, 1);
  // A final "?" makes the map optional: matching nothing is not an error.
  const bool optional = !map.empty() && map.back() == '?';
  if (optional) map.pop_back();

  // -1 means no sync stream was given; each new map then syncs to itself.
  int syncFile = -1;
  int syncStream = -1;
  // Text after the first comma is the sync stream as file[:specifier], e.g. "0:v,1:a" syncs to the
  // first audio stream of input 1; map keeps only the part before the comma.
  const size_t comma = map.find(',');
  if (comma != std::string::npos) {
    const std::string sync = map.substr(comma + 1);
    map.resize(comma);
    const char* spec = nullptr;
    const long long file = LeadingNumber(sync.c_str(), &spec);
    if (file < 0 || file >= InputFileCount())
      FatalErrorFmt("Invalid sync file index: %d.", static_cast<int>(file));
    if (*spec == ':') ++spec;
    AVFormatContext* ctx = InputFileContext(static_cast<int>(file));
    // The first matching stream is taken; a null context matches nothing and ends in the error
    // below.
    for (unsigned i = 0; ctx && i < ctx->nb_streams; ++i) {
      if (match_stream_specifier(ctx, ctx->streams[i], spec) == 1) {
        syncFile = static_cast<int>(file);
        syncStream = static_cast<int>(i);
        break;
      }
    }
    if (syncStream < 0)
      FatalErrorFmt("Sync stream specification in map %s does not match any streams.",
                    arg.c_str());
  }

  const size_t before = o->stream_maps.size();
  // "[label]" names a filter graph output; MapOutputStreams resolves it later through
  // FindLabelledGraphOutput, so here only a non-empty name is required.
  if (!map.empty() && map[0] == '[') {
    const char* p = map.c_str() + 1;
    char* label = av::av_get_token(&p, "]");
    const std::string name = label ? label : "";
    av::av_free(label);
    if (name.empty()) FatalErrorFmt("Invalid output link label: %s.", map.c_str());
    grow_list(o->stream_maps, before + 1);
    o->stream_maps.back().linklabel = name;
  } else {
    const char* spec = nullptr;
    const long long file = LeadingNumber(map.c_str(), &spec);
    if (file < 0 || file >= InputFileCount())
      FatalErrorFmt("Invalid input file index: %d.", static_cast<int>(file));
    if (*spec == ':') ++spec;
    AVFormatContext* ctx = InputFileContext(static_cast<int>(file));
    Check(ctx != nullptr);
    // A negative map only marks earlier maps of this file whose stream matches; the bounds test
    // keeps streams[] indexed in range.
    if (negative) {
      for (TStreamMap& m : o->stream_maps)
        if (m.file_index == file && m.stream_index >= 0 &&
            static_cast<unsigned>(m.stream_index) < ctx->nb_streams &&
            match_stream_specifier(ctx, ctx->streams[m.stream_index], spec) > 0)
          m.disabled = 1;
    } else {
      // One map per matching stream in stream order: "0:a" on a file with video, audio, audio adds
      // 0:1 and 0:2.
      for (unsigned i = 0; i < ctx->nb_streams; ++i) {
        if (match_stream_specifier(ctx, ctx->streams[i], spec) <= 0) continue;
        grow_list(o->stream_maps, o->stream_maps.size() + 1);
        TStreamMap& m = o->stream_maps.back();
        m.file_index = static_cast<int>(file);
        m.stream_index = static_cast<int>(i);
        m.sync_file_index = syncFile >= 0 ? syncFile : m.file_index;
        m.sync_stream_index = syncStream >= 0 ? syncStream : m.stream_index;
      }
    }
  }
  // A negative map that disables nothing in a non-empty list passes silently; an optional map only
  // warns.
  if ((!negative && o->stream_maps.size() == before) || (negative && before == 0)) {
    if (!optional) FatalErrorFmt("Stream map \"%s\" matches no streams.", arg.c_str());
    GlobalLogger()->LogFmt(this, llWarning, "Stream map '%s' matches no streams; ignoring.",
                           arg.c_str());
  }
  return 0;
}

int TCustomFFmpegOpt::opt_map_channel(TFileOptionSet* o, const std::string&,
                                      const std::string& arg) {
  Check(o != nullptr);
  TAudioChannelMap m;
  // First the short form channel[:ofile.ostream], accepted only for channel -1, which takes no
  // input file or stream.
  int* muted[] = {&m.channel_idx, &m.ofile_idx, &m.ostream_idx};
  int n = ScanIntegers(arg, "d:d.d", muted);
  // "-1" gives n 1 and no output target; "-1:0.1" gives n 3 with output file 0, stream 1; "0.1.2"
  // reads 0, stops at "." and falls through since channel_idx is not -1.
  if ((n == 1 || n == 3) && m.channel_idx == -1) {
    m.file_idx = m.stream_idx = -1;
    if (n == 1) m.ofile_idx = m.ostream_idx = -1;
    grow_list(o->audio_channel_maps, o->audio_channel_maps.size() + 1);
    o->audio_channel_maps.back() = m;
    return 0;
  }
  int* full[] = {&m.file_idx, &m.stream_idx, &m.channel_idx, &m.ofile_idx, &m.ostream_idx};
  // The full form file.stream.channel[:ofile.ostream]; "-1:0" reads only -1 here and is refused,
  // as are inputs giving 2 or 4 integers.
  n = ScanIntegers(arg, "d.d.d:d.d", full);
  if (n != 3 && n != 5)
    FatalError("Syntax error, mapchan usage: [file.stream.channel|-1][:syncfile:syncstream]");
  if (n != 5) m.ofile_idx = m.ostream_idx = -1;
  // Each index is checked against the opened input in turn: file, stream, audio type, then
  // channel, so channel 2 of a stereo stream fails as only 0 and 1 exist.
  if (m.file_idx < 0 || m.file_idx >= InputFileCount())
    FatalErrorFmt("mapchan: invalid input file index: %d", m.file_idx);
  AVFormatContext* ctx = InputFileContext(m.file_idx);
  Check(ctx != nullptr);
  if (m.stream_idx < 0 || static_cast<unsigned>(m.stream_idx) >= ctx->nb_streams)
    FatalErrorFmt("mapchan: invalid input file stream index #%d.%d", m.file_idx, m.stream_idx);
  const AVCodecParameters* par = ctx->streams[m.stream_idx]->codecpar;
  if (par->codec_type != AVMEDIA_TYPE_AUDIO)
    FatalErrorFmt("mapchan: stream #%d.%d is not an audio stream.", m.file_idx, m.stream_idx);
  if (m.channel_idx < 0 || m.channel_idx >= par->ch_layout.nb_channels)
    FatalErrorFmt("mapchan: invalid audio channel #%d.%d.%d", m.file_idx, m.stream_idx,
                  m.channel_idx);
  grow_list(o->audio_channel_maps, o->audio_channel_maps.size() + 1);
  o->audio_channel_maps.back() = m;
  return 0;
}

}  // namespace kino
