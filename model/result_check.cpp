/*
 * Judges whether each output file of a task came out whole. ExpectResults gathers, for each
 * distinct output container, its file name, the reason it cannot be read back, its counts of
 * video, audio and subtitle streams, and either the expected length or the reason no length is
 * judged. CheckResult then opens the file with a decoder to collect the facts, and CompareResult
 * weighs them. Too few streams fail before the length is looked at; only an output shorter than
 * expected by more than LengthTolerance fails, and a longer one passes.
 */
#include "model/result_check.h"

#include <algorithm>
#include <charconv>
#include <set>

#include "media/options/option_parser.h"
#include "media/support/entry_tables.h"
#include "media/support/local_file.h"
#include "model/output_length.h"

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
    // Only lines that hold '=' and do not begin with '#' count: "ss=10\n#t=5\nx" adds "-ss" alone;
    // a last line without a newline is still read.
    if (equals != std::string::npos && !line.empty() && line[0] != '#')
      words.push_back("-" + line.substr(0, equals));
    start = end + 1;
  }
  return words;
}

bool StartsWith(const std::string& word, const std::string& prefix) {
  return word.compare(0, prefix.size(), prefix) == 0;
}

template <size_t N>
bool OneOf(const std::string& name, const char* const (&list)[N]) {
  return std::find(std::begin(list), std::end(list), name) != std::end(list);
}

bool ComplexGraph(const std::string& name) {
  return StartsWith(name, "-filter_complex") || name == "-lavfi";
}

// What makes the length unforeseeable from the inputs' durations: cuts, frame and size limits,
// -shortest, loops, complex graphs and filters that cut, loop or retime. Empty when nothing.
std::string LengthRule(const std::vector<std::string>& words, bool input) {
  static const char* const kOutputWords[] = {
      "-ss", "-sseof", "-to", "-fs", "-shortest", "-frames", "-vframes", "-aframes", "-dframes"};
  static const char* const kInputWords[] = {"-t", "-to", "-sseof", "-stream_loop", "-loop"};
  static const char* const kRetimingFilters[] = {"pts",  "tempo", "trim",      "select",
                                                 "loop", "tpad",  "framestep", "reverse"};
  for (size_t i = 0; i < words.size(); ++i) {
    // Cuts off stream specifiers, so "-frames:v" counts as "-frames"; ComplexGraph matches by
    // prefix, so longer forms of -filter_complex count too.
    const std::string name = words[i].substr(0, words[i].find(':'));
    if (ComplexGraph(name)) return "the filter graph";
    if (input ? OneOf(name, kInputWords) : OneOf(name, kOutputWords))
      return input ? "the input's " + name : name;
    const bool filter = !input && (name == "-filter" || name == "-vf" || name == "-af");
    // The next word is the filter text, matched by substring, so "setpts", "atempo" and "atrim"
    // are all caught through "pts", "tempo" and "trim".
    if (filter && i + 1 < words.size())
      for (const char* part : kRetimingFilters)
        if (words[i + 1].find(part) != std::string::npos) return "the filter " + words[i + 1];
  }
  return {};
}

// Formats that write one local file with no reader for it (digests, checks); formats that
// write no single file are known by AVFMT_NOFILE.
bool HasNoReader(const AVOutputFormat* format) {
  static const char* const kDigests[] = {"framemd5",   "md5", "framehash", "hash",
                                         "streamhash", "crc", "framecrc",  "uncodedframecrc"};
  return OneOf(format->name, kDigests);
}

std::string WhyNotReadBack(const AVFormatContext* oc, const std::string& name) {
  if (!oc->oformat) return "The output has no format";
  // Tested before the general case so that a numbered name pattern gets its own message.
  if ((oc->oformat->flags & AVFMT_NOFILE) && av::av_filename_number_test(name.c_str()))
    return "Numbered outputs are not read back";
  if ((oc->oformat->flags & AVFMT_NOFILE) || HasNoReader(oc->oformat))
    return std::string("The ") + oc->oformat->name + " format is not read back";
  // A queued task has not made its file yet: a local name that is no device is read back.
  if (!RegularOrNewLocalFile(name)) return "Only local files are read back";
  return {};
}

bool HasWord(const std::vector<std::string>& words, const std::string& name) {
  return std::any_of(words.begin(), words.end(), [&](const std::string& word) {
    return word.substr(0, word.find(':')) == name;
  });
}

// One decimal place: 1234567 µs gives "1.2".
std::string Seconds(std::int64_t us) {
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(us) / 1e6,
                                    std::chars_format::fixed, 1);
  return std::string(buffer, result.ptr);
}

// The plural is used whenever found is not 1: ("audio", 2, 3) gives "Output has 2 audio streams,
// expected 3".
std::string StreamShortfall(const char* kind, int found, int expected) {
  if (found == 0) return std::string("Output has no ") + kind + " stream";
  return "Output has " + std::to_string(found) + " " + kind + " stream" + (found == 1 ? "" : "s") +
         ", expected " + std::to_string(expected);
}

// The expected length of the task's outputs: its -t (at most the inputs' length), the joined
// inputs' total, else the longest input.
std::int64_t TaskLength(TFFmpeg& task, bool join) {
  const std::int64_t in = task.InputDuration(), out = task.OutputDuration();
  // For a join the output duration is taken as it is; a negative value leads to the unknown-length
  // message in ExpectResults.
  if (join) return out;
  if (in < 0) return -1;  // a live or generated input: no promise to hold it to
  // A negative out counts as no limit: inputs of 60 s give 60 s, 30 s with -t 30 s, and 60 s with
  // -t 90 s.
  return out >= 0 ? std::min(in, out) : in;
}

}  // namespace

std::vector<TResultExpectation> ExpectResults(const TCustomEncoder& encoder, int task) {
  std::vector<TResultExpectation> list;
  TFFmpeg* ffmpeg = encoder.FFmpegs(task);
  if (!ffmpeg) return list;
  std::string inputRule;
  // The first input that has a length rule decides for every output, and the loop stops there.
  for (int i = 0; i < encoder.InputCount(task) && inputRule.empty(); ++i) {
    const TInputOptions in = encoder.InputOptions(task, i);
    inputRule = LengthRule(OptionWords(in.Options, in.Presets), true);
  }
  // Join is read from record 0 alone and applies to the whole task.
  const TOutputOptions first = encoder.OutputOptions(task, 0);
  const std::int64_t length = TaskLength(*ffmpeg, first.Join);
  std::set<const AVFormatContext*> seen;  // a join's records share one container
  std::vector<const AVFormatContext*> contexts;
  // The declaration in the condition stops the loop at the first null context; insert's second
  // member drops repeated containers, so each one is counted once.
  for (int i = 0; const AVFormatContext* oc = encoder.OutputFiles(task, i); ++i)
    if (seen.insert(oc).second) contexts.push_back(oc);
  for (size_t i = 0; i < contexts.size(); ++i) {
    const AVFormatContext* oc = contexts[i];
    // The i-th distinct container is paired with output record i.
    const TOutputOptions record = encoder.OutputOptions(task, static_cast<int>(i));
    const std::vector<std::string> words = OptionWords(record.Options, record.Presets);
    TResultExpectation expected;
    expected.FileName = oc->url ? oc->url : "";
    expected.NotReadBack = WhyNotReadBack(oc, expected.FileName);
    std::string rule = inputRule.empty() ? LengthRule(words, false) : inputRule;
    // The task-wide length does not cover a -t given to one of several outputs, so that output's
    // length goes unjudged.
    if (rule.empty() && contexts.size() > 1 && HasWord(words, "-t")) rule = "-t";
    if (!rule.empty())
      expected.LengthUnjudged = "The length depends on " + rule;
    else if (length < 0)
      expected.LengthUnjudged = "The input's length is unknown";
    else
      expected.Duration = length;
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

// At least one second, otherwise 2 percent: 30 s allows 1 s, and 100 s allows 2 s.
std::int64_t LengthTolerance(std::int64_t expected) {
  return std::max<std::int64_t>(1000000, expected / 50);
}

const char* ResultWord(TResultState state) {
  switch (state) {
    case TResultState::Ok: return "ok";
    case TResultState::Failed: return "failed";
    case TResultState::Unchecked: return "unchecked";
  }
  // Reached only for a value outside the enumerators.
  return "";
}

// Checks in this order: not read back gives Unchecked, not opened gives Failed, too few streams of
// any kind gives Failed (extra streams are accepted), no expected length or an unreadable output
// length gives Unchecked, too short gives Failed, and anything else gives the default result.
TResultCheck CompareResult(const TResultExpectation& expected, const TResultFacts& facts) {
  using enum TResultState;
  if (!expected.NotReadBack.empty()) return {Unchecked, expected.NotReadBack};
  if (!facts.Opened) return {Failed, "Output cannot be opened: " + facts.OpenError};
  const struct {
    const char* kind;
    int found, wanted;
  } kinds[] = {{"video", facts.VideoStreams, expected.VideoStreams},
               {"audio", facts.AudioStreams, expected.AudioStreams},
               {"subtitle", facts.SubtitleStreams, expected.SubtitleStreams}};
  for (const auto& kind : kinds)
    if (kind.found < kind.wanted)
      return {Failed, StreamShortfall(kind.kind, kind.found, kind.wanted)};
  if (expected.Duration < 0) return {Unchecked, expected.LengthUnjudged};
  if (facts.Duration < 0) return {Unchecked, "The output's length cannot be read"};
  // With 60 s expected the tolerance is 1.2 s, so a 58.5 s output, 1.5 s short, fails; an output
  // longer than expected is never refused.
  if (expected.Duration - facts.Duration > LengthTolerance(expected.Duration))
    return {Failed, "Output is " + Seconds(facts.Duration) + " s long, expected " +
                        Seconds(expected.Duration) + " s"};
  return {};
}

TResultCheck CheckResult(const TResultExpectation& expected, TCustomDecoder& decoder) {
  // Opens nothing for an output that is not read back.
  if (!expected.NotReadBack.empty()) return CompareResult(expected, {});
  TResultFacts facts;
  facts.Opened = decoder.LoadFile(expected.FileName);
  if (!facts.Opened) {
    facts.OpenError = decoder.LastErrMsg();
    return CompareResult(expected, facts);
  }
  facts.VideoStreams = decoder.VideoStreamCount();
  facts.AudioStreams = decoder.AudioStreamCount();
  facts.SubtitleStreams = decoder.SubtitleStreamCount();
  if (AVFormatContext* context = decoder.FileHandle(); context && expected.Duration >= 0)
    facts.Duration = KnowsItsLength(context) ? context->duration : MeasuredLength(context);
  // The file is closed before the comparison so that the same decoder can open the next output.
  decoder.CloseFile();
  return CompareResult(expected, facts);
}

TResultCheck CheckResults(const std::vector<TResultExpectation>& expected,
                          TCustomDecoder& decoder) {
  TResultCheck answer;
  for (const TResultExpectation& output : expected) {
    TResultCheck check = CheckResult(output, decoder);
    if (check.Failed()) return check;
    // While the answer is still Ok it takes each new result, so the first result that is not Ok is
    // kept and later ones do not replace it; the loop stops at the first failure.
    if (answer.State == TResultState::Ok) answer = std::move(check);
  }
  return answer;
}

}  // namespace kino::app
