#include "model/result_check.h"

#include <algorithm>
#include <charconv>
#include <set>

#include "media/options/option_parser.h"
#include "media/support/local_file.h"

namespace kino::app {
namespace {

// The words of an option string and of a preset text ("name=value" lines become "-name").
std::vector<std::string> OptionWords(const std::string& options, const std::string& presets) {
  std::vector<std::string> words = split_option_string(options);
  size_t start = 0;
  while (start < presets.size()) {
    size_t end = presets.find('\n', start);
    if (end == std::string::npos) end = presets.size();
    const std::string line = presets.substr(start, end - start);
    const size_t equals = line.find('=');
    if (equals != std::string::npos && !line.empty() && line[0] != '#')
      words.push_back("-" + line.substr(0, equals));
    start = end + 1;
  }
  return words;
}

bool StartsWith(const std::string& word, const std::string& prefix) {
  return word.compare(0, prefix.size(), prefix) == 0;
}

// Options whose effect on the length cannot be foreseen from the inputs' durations: cuts,
// frame and size limits, -shortest, and filters that cut, loop or retime.
bool ChangesLength(const std::vector<std::string>& words, bool input) {
  static const char* const kOutputWords[] = {"-ss", "-sseof", "-to", "-fs", "-shortest",
                                             "-frames", "-vframes", "-aframes", "-dframes"};
  static const char* const kInputWords[] = {"-t", "-to", "-sseof"};
  static const char* const kRetimingFilters[] = {"pts", "tempo", "trim", "select", "loop",
                                                 "tpad", "framestep", "reverse"};
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    const std::string name = word.substr(0, word.find(':'));
    if (input) {
      if (std::find(std::begin(kInputWords), std::end(kInputWords), name) !=
          std::end(kInputWords))
        return true;
      continue;
    }
    if (std::find(std::begin(kOutputWords), std::end(kOutputWords), name) !=
        std::end(kOutputWords))
      return true;
    const bool filter = StartsWith(name, "-filter") || name == "-vf" || name == "-af" ||
                        name == "-lavfi";
    if (filter && i + 1 < words.size())
      for (const char* part : kRetimingFilters)
        if (words[i + 1].find(part) != std::string::npos) return true;
  }
  return false;
}

bool HasWord(const std::vector<std::string>& words, const std::string& name) {
  return std::any_of(words.begin(), words.end(), [&](const std::string& word) {
    return word.substr(0, word.find(':')) == name;
  });
}

std::string Seconds(std::int64_t us) {
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer,
                                    static_cast<double>(us) / 1e6, std::chars_format::fixed, 1);
  return std::string(buffer, result.ptr);
}

std::string StreamShortfall(const char* kind, int found, int expected) {
  if (found == 0) return std::string("Output has no ") + kind + " stream";
  return "Output has " + std::to_string(found) + " " + kind + " stream" +
         (found == 1 ? "" : "s") + ", expected " + std::to_string(expected);
}

// The expected length of the task's outputs: its -t (at most the inputs' length), the joined
// inputs' total, else the longest input.
std::int64_t TaskLength(TFFmpeg& task, bool join) {
  const std::int64_t in = task.InputDuration(), out = task.OutputDuration();
  if (join) return out;
  if (in < 0) return -1;  // a live or generated input: no promise to hold it to
  return out >= 0 ? std::min(in, out) : in;
}

}  // namespace

std::vector<TResultExpectation> ExpectResults(const TCustomEncoder& encoder, int task) {
  std::vector<TResultExpectation> list;
  TFFmpeg* ffmpeg = encoder.FFmpegs(task);
  if (!ffmpeg) return list;
  bool inputsCut = false;
  for (int i = 0; i < encoder.InputCount(task); ++i) {
    const TInputOptions in = encoder.InputOptions(task, i);
    inputsCut = inputsCut || ChangesLength(OptionWords(in.Options, in.Presets), true);
  }
  const TOutputOptions first = encoder.OutputOptions(task, 0);
  const std::int64_t length = TaskLength(*ffmpeg, first.Join);
  std::set<const AVFormatContext*> seen;  // a join's records share one container
  std::vector<const AVFormatContext*> contexts;
  for (int i = 0; const AVFormatContext* oc = encoder.OutputFiles(task, i); ++i)
    if (seen.insert(oc).second) contexts.push_back(oc);
  for (size_t i = 0; i < contexts.size(); ++i) {
    const AVFormatContext* oc = contexts[i];
    const TOutputOptions record = encoder.OutputOptions(task, static_cast<int>(i));
    const std::vector<std::string> words = OptionWords(record.Options, record.Presets);
    TResultExpectation expected;
    expected.FileName = oc->url ? oc->url : "";
    // A queued task has not made its file yet: a local name that is no device is read back.
    expected.Checkable = oc->oformat && !(oc->oformat->flags & AVFMT_NOFILE) &&
                         RegularOrNewLocalFile(expected.FileName);
    const bool ownLimit = contexts.size() > 1 && HasWord(words, "-t");
    if (!inputsCut && !ownLimit && !ChangesLength(words, false)) expected.Duration = length;
    for (unsigned s = 0; s < oc->nb_streams; ++s) {
      switch (oc->streams[s]->codecpar->codec_type) {
        case AVMEDIA_TYPE_VIDEO: ++expected.VideoStreams; break;
        case AVMEDIA_TYPE_AUDIO: ++expected.AudioStreams; break;
        case AVMEDIA_TYPE_SUBTITLE: ++expected.SubtitleStreams; break;
        default: break;
      }
    }
    list.push_back(std::move(expected));
  }
  return list;
}

std::int64_t LengthTolerance(std::int64_t expected) {
  return std::max<std::int64_t>(1000000, expected / 50);
}

TResultCheck CompareResult(const TResultExpectation& expected, const TResultFacts& facts) {
  if (!expected.Checkable) return {};
  if (!facts.Opened) return {false, "Output cannot be opened: " + facts.OpenError};
  const struct {
    const char* kind;
    int found, wanted;
  } kinds[] = {{"video", facts.VideoStreams, expected.VideoStreams},
               {"audio", facts.AudioStreams, expected.AudioStreams},
               {"subtitle", facts.SubtitleStreams, expected.SubtitleStreams}};
  for (const auto& kind : kinds)
    if (kind.found < kind.wanted) return {false, StreamShortfall(kind.kind, kind.found, kind.wanted)};
  if (expected.Duration > 0 && facts.Duration >= 0 &&
      expected.Duration - facts.Duration > LengthTolerance(expected.Duration))
    return {false, "Output is " + Seconds(facts.Duration) + " s long, expected " +
                       Seconds(expected.Duration) + " s"};
  return {};
}

TResultCheck CheckResult(const TResultExpectation& expected, TCustomDecoder& decoder) {
  if (!expected.Checkable) return {};
  TResultFacts facts;
  facts.Opened = decoder.LoadFile(expected.FileName);
  if (!facts.Opened) {
    facts.OpenError = decoder.LastErrMsg();
    return CompareResult(expected, facts);
  }
  // A length guessed from the bit rate is no measure of what was written.
  const AVFormatContext* context = decoder.FileHandle();
  if (context && context->duration_estimation_method != AVFMT_DURATION_FROM_BITRATE)
    facts.Duration = decoder.FileStreamInfo().Duration;
  facts.VideoStreams = decoder.VideoStreamCount();
  facts.AudioStreams = decoder.AudioStreamCount();
  facts.SubtitleStreams = decoder.SubtitleStreamCount();
  decoder.CloseFile();
  return CompareResult(expected, facts);
}

TResultCheck CheckResults(const std::vector<TResultExpectation>& expected,
                          TCustomDecoder& decoder) {
  for (const TResultExpectation& output : expected) {
    TResultCheck check = CheckResult(output, decoder);
    if (!check.Ok) return check;
  }
  return {};
}

}  // namespace kino::app
