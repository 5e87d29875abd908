/*
 * Reads a command-line job's option words and probes its first input to gather what sizing its
 * output needs. Small helpers scan the split words for an option's last value, an option's
 * presence, a forced picture size, the muxer and the output length. ExamineJob combines them with
 * the decoder's stream facts into TJobFacts, while FitRefusal and AskedRate work on the words
 * alone. A repeated option keeps its last value. ExamineJob reads only the first input and the
 * first output, the shape FitRefusal checks for.
 */
#include "cli/fit_job_facts.h"

#include <algorithm>
#include <cmath>
#include <regex>

#include "media/decoder/ff_decoder.h"
#include "media/options/option_parser.h"
#include "media/support/entry_tables.h"
#include "model/disk_space.h"
#include "model/output_encoder.h"

namespace kino::cli {
namespace {

using TWords = std::vector<std::string>;

// Exact, case-sensitive comparison with each name; an empty list gives false.
bool IsOneOf(const std::string& word, std::initializer_list<const char*> names) {
  return std::any_of(names.begin(), names.end(), [&](const char* n) { return word == n; });
}

// The value of the last of the options, or empty.
std::string LastValue(const TWords& words, std::initializer_list<const char*> names) {
  // The loop skips the last word, since an option there has no value after it. Each later match
  // overwrites the one before, so "-b:v 1M -b 2M" with names {"-b:v", "-b"} gives "2M".
  std::string value;
  for (size_t i = 0; i + 1 < words.size(); ++i)
    if (IsOneOf(words[i], names)) value = words[i + 1];
  return value;
}

// Whole-word match only: "-vn" inside a longer word does not count.
bool HasWord(const TWords& words, const char* word) {
  return std::find(words.begin(), words.end(), word) != words.end();
}

// Microseconds of a -ss or -t value; -1 when absent or unreadable.
std::int64_t TimeValue(const std::string& text) {
  // With its duration flag set, av_parse_time reads a length such as "90" or "1:30" into
  // microseconds, so "1:30" gives 90000000. Empty text returns -1 before any parse.
  std::int64_t t = 0;
  if (text.empty() || av::av_parse_time(&t, text.c_str(), 1) < 0) return -1;
  return t;
}

// The picture size the output options force: -s WxH or the first scale filter with numbers.
bool ForcedSize(const TWords& words, int& width, int& height) {
  // The last -s or -s:v wins over any filter. When one is present, its parse alone decides the
  // result and the filters are not searched.
  const std::string size = LastValue(words, {"-s", "-s:v"});
  if (!size.empty()) return av::av_parse_video_size(&width, &height, size.c_str()) >= 0;
  // Only numeric sizes in the forms "scale=1280:720" and "scale=w=1280:h=720" match.
  // "scale=-2:720" or an expression does not, and the caller then keeps the probed size.
  static const std::regex scale(R"(scale=(?:w=)?(\d+):(?:h=)?(\d+))");
  std::smatch match;
  const std::string filters = LastValue(words, {"-vf", "-filter:v"});
  // Only the last -vf or -filter:v text is searched, and its first matching scale is used.
  if (!std::regex_search(filters, match, scale)) return false;
  width = std::stoi(match[1]);
  height = std::stoi(match[2]);
  return true;
}

std::string MuxerName(const TWords& words, const std::string& file) {
  // A forced -f name is passed to the guess. Otherwise the output's extension decides, so
  // "out.mkv" gives "matroska". When nothing is guessed, the forced text is returned as it stands,
  // and it may be empty.
  const std::string forced = LastValue(words, {"-f"});
  const AVOutputFormat* format =
      av::av_guess_format(forced.empty() ? nullptr : forced.c_str(), file.c_str(), nullptr);
  return format ? format->name : forced;
}

// The output's length: what is left of the input after -ss, at most -t (input or output).
std::int64_t OutputLength(std::int64_t inputLength, const TWords& in, const TWords& out) {
  // An absent or unreadable -ss counts as 0, never as a negative start.
  const std::int64_t start = std::max<std::int64_t>(0, TimeValue(LastValue(in, {"-ss"})));
  // -1 stays for an unknown input length. Otherwise the length is what remains after the start,
  // floored at 0 when -ss lies past the end.
  std::int64_t length = inputLength < 0 ? -1 : std::max<std::int64_t>(0, inputLength - start);
  // The input's -t and the output's -t each cap the length, and the smaller wins. With an unknown
  // input length, the first -t found becomes the length. Example: a 600 s input with -ss 60 and an
  // output -t 300 gives min(540, 300) = 300 s.
  for (const TWords* words : {&in, &out}) {
    const std::int64_t limit = TimeValue(LastValue(*words, {"-t"}));
    if (limit >= 0) length = length < 0 ? limit : std::min(length, limit);
  }
  return length;
}

}  // namespace

// The checks run in this order and the first failing one is returned, so a two-output job is
// refused for its output count before anything else is looked at.
std::string FitRefusal(const TJob& job) {
  if (job.outputs.size() != 1) return "--fit takes jobs with one output";
  if (job.outputs.front().join) return "--fit cannot size a join";
  const std::string& file = job.outputs.front().file;
  // rfind at position 0 works as a starts-with test here and below.
  if (file == "-" || file.rfind("pipe:", 0) == 0)
    return "--fit needs an output file it can read back, not a pipe";
  const TWords words = split_option_string(job.outputs.front().options);
  if (app::ChosenEncoder(words, 'v') == "copy" || app::ChosenEncoder(words, 'a') == "copy")
    return "copying cannot change the size; --fit needs the streams encoded";
  return "";
}

// For video, -b:v, -vb and -b are searched together, so whichever comes last counts. Absent or
// unreadable text gives 0.
std::int64_t AskedRate(const std::string& options, char stream) {
  const TWords words = split_option_string(options);
  const std::string text = stream == 'a' ? LastValue(words, {"-b:a", "-ab"})
                                         : LastValue(words, {"-b:v", "-vb", "-b"});
  const auto rate = app::ParseSize(text, true);
  return rate ? *rate : 0;
}

// On a problem, facts returns with problem set and source at its defaults. A pipe input returns
// with neither set, so its source length stays at TFitSource's default.
TJobFacts ExamineJob(const TJob& job) {
  TJobFacts facts;
  const TJobFile& input = job.inputs.front();
  const TJobFile& output = job.outputs.front();
  const TWords in = split_option_string(input.options), out = split_option_string(output.options);
  // A pipe is read once, by the conversion: its length cannot be learnt first.
  if (input.file == "-" || input.file.rfind("pipe:", 0) == 0) return facts;
  TFFDecoder decoder;
  try {
    // The input's own -f is passed as the forced demuxer. An exception during loading is turned
    // into the problem text just like a failed load.
    if (!decoder.LoadFile(input.file, LastValue(in, {"-f"}))) {
      facts.problem = decoder.LastErrMsg();
      return facts;
    }
  } catch (const std::exception& e) {
    facts.problem = e.what();
    return facts;
  }
  app::TFitSource& s = facts.source;
  // A negative duration passes through OutputLength as an unknown length, unless a -t supplies
  // one.
  s.Length = OutputLength(decoder.FileStreamInfo().Duration, in, out);
  s.Container = MuxerName(out, output.file);
  // A stream counts only when the source has one and neither the input nor the output options drop
  // it with -vn or -an.
  s.HasVideo = decoder.FirstVideoStreamIndex() >= 0 && !HasWord(out, "-vn") && !HasWord(in, "-vn");
  s.HasAudio = decoder.FirstAudioStreamIndex() >= 0 && !HasWord(out, "-an") && !HasWord(in, "-an");
  if (s.HasVideo) {
    const TVideoStreamInfo video = decoder.FirstVideoStreamInfo();
    s.Width = video.Width;
    s.Height = video.Height;
    // The probed size is the default, and ForcedSize overwrites it only when the options force
    // one.
    ForcedSize(out, s.Width, s.Height);
    AVRational rate = video.FrameRate;
    const std::string forcedRate = LastValue(out, {"-r"});
    // The parse's result code is not checked. The guard on the next line drops any rate whose
    // numerator or denominator is not positive.
    if (!forcedRate.empty()) av::av_parse_video_rate(&rate, forcedRate.c_str());
    // FrameRate keeps its default unless both parts are positive. For example, 30000/1001 gives
    // about 29.97.
    if (rate.den > 0 && rate.num > 0) s.FrameRate = static_cast<double>(rate.num) / rate.den;
    facts.videoEncoder = app::OutputVideoEncoder(out, output.file);
  }
  if (s.HasAudio) {
    s.AudioChannels = decoder.FirstAudioStreamInfo().Channels;
    const std::string channels = LastValue(out, {"-ac"});
    // -ac replaces the probed channel count. atoi turns unreadable text into 0, which is raised to
    // 1.
    if (!channels.empty()) s.AudioChannels = std::max(1, std::atoi(channels.c_str()));
    // The audio rate comes from the options only; 0 means none is asked for.
    s.AudioBitRate = AskedRate(output.options, 'a');
  }
  return facts;
}

}  // namespace kino::cli
