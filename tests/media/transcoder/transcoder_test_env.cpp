/*
 * Helpers for transcoder tests: a TestTranscoder subclass opens inputs and an output from option
 * strings and runs the task in the calling thread, and free functions check what was written by
 * running the separate ffprobe and ffmpeg programs through a shell. RunCommand and Quote carry
 * every probe command, and Number reads ffprobe fields that may arrive either as JSON numbers or
 * as numeric strings. TranscoderTest::SetUp creates a fresh task for each test and records its
 * progress reports. Convert chains AddInput, SetOutput, Run and Probe in that order and stops at
 * the first open that fails.
 */
#include "tests/media/transcoder/transcoder_test_env.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <memory>

#include <nlohmann/json.hpp>

namespace kino::test {

// Wraps the text in single quotes and turns each embedded quote into '\'' (close, escaped quote,
// reopen), so it's.mp4 becomes 'it'\''s.mp4' and reaches the program as one argument.
std::string Quote(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string RunCommand(const std::string& command) {
  std::string out;
  // The unique_ptr closes the pipe with pclose on every return path; a failed popen gives null and
  // an empty result.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe) return out;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0) out.append(buffer, n);
  return out;
}

namespace {

// ffprobe writes fields such as duration and sample_rate as JSON strings, so both numbers and
// strings that stod parses are accepted. A missing key, another type or a string stod rejects (it
// throws, caught here) gives the fallback.
double Number(const nlohmann::json& j, const char* key, double fallback) {
  if (!j.contains(key)) return fallback;
  const auto& v = j[key];
  if (v.is_number()) return v.get<double>();
  if (v.is_string()) {
    try {
      return std::stod(v.get<std::string>());
    } catch (...) {
    }
  }
  return fallback;
}

}  // namespace

TestTranscoder::TestTranscoder() {
  BuildOptionTable();
  // Counts OnTerminate calls so Convert can expect exactly one per run.
  SetOnTerminate([this](TObject*) { ++terminated; });
}

// The options object is scoped to this call, and any exception becomes -1 plus LastErrMsg, so a
// failed open shows up as an expectation failure in Convert instead of propagating.
int TestTranscoder::AddInput(const std::string& fileName, const std::string& options) {
  try {
    TScopedFileOptions o(*this);
    return OpenInputFile(o.get(), options, fileName, "");
  } catch (const std::exception& e) {
    SetLastErrMsg(e.what());
    return -1;
  }
}

// Same pattern as AddInput; join is passed through to OpenOutputFile.
int TestTranscoder::SetOutput(const std::string& fileName, const std::string& options, bool join) {
  try {
    TScopedFileOptions o(*this);
    return OpenOutputFile(o.get(), options, join, fileName, "");
  } catch (const std::exception& e) {
    SetLastErrMsg(e.what());
    return -1;
  }
}

// ExecuteTask runs in this thread, and success is judged afterwards by FatalException alone.
bool TestTranscoder::Run() {
  ExecuteTask();
  return !FatalException();
}

const TProbedStream* TProbe::Stream(const std::string& type) const {
  for (const TProbedStream& s : streams)
    if (s.type == type) return &s;
  return nullptr;
}

int TProbe::Count(const std::string& type) const {
  int n = 0;
  for (const TProbedStream& s : streams) n += s.type == type ? 1 : 0;
  return n;
}

// -count_frames makes ffprobe decode every stream, so nb_read_frames is a real count rather than a
// header value.
TProbe Probe(const std::string& fileName) {
  TProbe probe;
  const std::string text = RunCommand(
      "ffprobe -v error -count_frames -count_packets -show_entries "
      "stream=codec_type,codec_name,width,height,channels,sample_rate,nb_read_frames,nb_read_packets,duration,"
      "start_time:format=format_name,duration -of json " +
      Quote(fileName) + " 2>/dev/null");
  // Parses without exceptions: empty or broken output, for instance from an unreadable file, is
  // discarded and leaves probe.ok false.
  const nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
  if (j.is_discarded() || !j.contains("streams")) return probe;
  probe.ok = true;
  if (j.contains("format")) {
    probe.format = j["format"].value("format_name", "");
    probe.duration = Number(j["format"], "duration", -1);
  }
  for (const auto& s : j["streams"]) {
    TProbedStream ps;
    ps.type = s.value("codec_type", "");
    ps.codec = s.value("codec_name", "");
    ps.width = s.value("width", 0);
    ps.channels = s.value("channels", 0);
    ps.sampleRate = static_cast<int>(Number(s, "sample_rate", 0));
    ps.height = s.value("height", 0);
    // When nb_read_frames is missing, or the stream is a subtitle, the packet count is used
    // instead; frames stays -1 only when both are missing.
    ps.frames = static_cast<long long>(Number(s, "nb_read_frames", -1));
    if (ps.frames < 0 || ps.type == "subtitle")
      ps.frames = static_cast<long long>(Number(s, "nb_read_packets", -1));
    ps.duration = Number(s, "duration", -1);
    ps.start = Number(s, "start_time", 0);
    probe.streams.push_back(ps);
  }
  return probe;
}

std::vector<double> PacketTimes(const std::string& fileName, const std::string& type) {
  // Any type other than video or audio selects the first subtitle stream.
  const std::string selector = type == "video" ? "v:0" : type == "audio" ? "a:0" : "s:0";
  const std::string text = RunCommand("ffprobe -v error -select_streams " + selector +
                                      " -show_entries packet=pts_time -of json " +
                                      Quote(fileName) + " 2>/dev/null");
  std::vector<double> times;
  const nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
  if (j.is_discarded() || !j.contains("packets")) return times;
  // Packets without pts_time are kept as -1, so indices still follow file order.
  for (const auto& p : j["packets"]) times.push_back(Number(p, "pts_time", -1));
  return times;
}

void TranscoderTest::SetUp() {
  LogCapture::SetUp();
  logger()->SetLogLevel(llVerbose);
  task = std::make_unique<TestTranscoder>();
  // Only the file index, frame number and pts of each report are kept, and reports accumulate over
  // the whole test.
  task->SetOnProgress([this](TObject*, int fileIndex, int frameNumber, int, float, float,
                             std::int64_t, std::int64_t pts, std::int64_t) {
    reports.push_back({fileIndex, frameNumber, pts});
  });
}

TProbe TranscoderTest::Convert(const std::vector<std::pair<std::string, std::string>>& inputs,
                               const std::string& outputOptions, const std::string& output,
                               bool join) {
  // Each pair is (options, name). At the first open that fails, the remaining steps are skipped
  // and an empty TProbe with ok false is returned.
  for (const auto& [options, name] : inputs) {
    const int ret = task->AddInput(name, options);
    EXPECT_GE(ret, 0) << name << ": " << task->LastErrMsg();
    if (ret < 0) return TProbe();
  }
  const int ret = task->SetOutput(output, outputOptions, join);
  EXPECT_GE(ret, 0) << output << ": " << task->LastErrMsg();
  if (ret < 0) return TProbe();
  EXPECT_TRUE(task->Run()) << task->FatalMessage();
  EXPECT_EQ(task->terminated, 1);
  return Probe(output);
}

std::vector<double> KeyFrameTimes(const std::string& fileName) {
  const std::string text = RunCommand(
      "ffprobe -v error -select_streams v:0 -show_entries packet=pts_time,flags -of json " +
      Quote(fileName) + " 2>/dev/null");
  std::vector<double> times;
  const nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
  if (j.is_discarded() || !j.contains("packets")) return times;
  // Keeps packets whose flags contain K. The result is sorted because the file order of packets
  // need not follow their pts.
  for (const auto& p : j["packets"])
    if (p.value("flags", "").find('K') != std::string::npos) times.push_back(Number(p, "pts_time", -1));
  std::sort(times.begin(), times.end());
  return times;
}

bool RunFfmpeg(const std::string& arguments) {
  // -nostdin keeps ffmpeg from reading the test's input; success means std::system returned 0.
  return std::system(("ffmpeg -nostdin -hide_banner -loglevel error -y " + arguments).c_str()) == 0;
}

std::vector<std::string> DecodedPictures(const std::string& fileName, int width, int height) {
  const std::string raw = fileName + ".yuv";
  // The raw pictures are written beside the input, under its name plus .yuv.
  if (!RunFfmpeg("-i " + fileName + " -map 0:v:0 -f rawvideo -pix_fmt yuv420p " + raw)) return {};
  std::ifstream in(raw, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  const std::string all = bytes.str();
  // A yuv420p picture is a full luma plane plus two quarter-size chroma planes: 320x240 gives
  // 76800 + 2 * 19200 = 115200 bytes.
  const size_t size = static_cast<size_t>(width * height * 3 / 2);
  std::vector<std::string> pictures;
  // Trailing bytes shorter than one picture are dropped.
  for (size_t at = 0; at + size <= all.size(); at += size) pictures.push_back(all.substr(at, size));
  return pictures;
}

bool SameBytes(const std::string& a, const std::string& b) {
  std::ifstream fa(a, std::ios::binary);
  std::ifstream fb(b, std::ios::binary);
  std::stringstream ta;
  std::stringstream tb;
  ta << fa.rdbuf();
  tb << fb.rdbuf();
  // Both files must open and hold data, so two missing or two empty files do not count as equal.
  return fa && fb && ta.str() == tb.str() && !ta.str().empty();
}

double MeanVolume(const std::string& fileName) {
  const std::string text = RunCommand("ffmpeg -hide_banner -nostdin -i " + Quote(fileName) +
                                      " -af volumedetect -vn -f null - 2>&1");
  const size_t at = text.find("mean_volume:");
  // Takes the number after the 12-character "mean_volume:" label in ffmpeg's stderr, which 2>&1
  // merges in. stod skips the leading space and stops before " dB"; without the label the result
  // is 0.0.
  return at == std::string::npos ? 0.0 : std::stod(text.substr(at + 12));
}

int TranscoderTest::CountLines(const std::string& text) {
  int n = 0;
  // Counts captured lines that contain the text as a substring, so one line with two matches
  // counts once.
  for (const auto& line : Lines()) n += line.text.find(text) != std::string::npos ? 1 : 0;
  return n;
}

}  // namespace kino::test
