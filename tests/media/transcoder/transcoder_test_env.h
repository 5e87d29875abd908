// Driving a transcoder task directly (until the encoder component wraps it): inputs and an
// output from option strings, the run in the calling thread, and an independent reader
// (ffprobe) for what was written.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "media/transcoder/custom_ffmpeg.h"
#include "tests/media/options/log_capture.h"

namespace kino::test {

class TestTranscoder : public TCustomFFmpeg {
 public:
  TestTranscoder();
  // The new file's index, or a negative value with LastErrMsg set (also when opening raised).
  int AddInput(const std::string& fileName, const std::string& options = "");
  int SetOutput(const std::string& fileName, const std::string& options = "", bool join = false);
  // ExecuteTask in this thread; true when the task ended without an error.
  bool Run();

  using TCustomFFmpeg::FDecoderList;
  using TCustomFFmpeg::FEncoderList;
  using TCustomFFmpeg::Finput_files;
  using TCustomFFmpeg::Finput_streams;
  using TCustomFFmpeg::Foutput_files;
  using TCustomFFmpeg::Foutput_streams;
  using TCustomFFmpeg::Ffiltergraphs;
  using TCustomFFmpeg::FJoinMode;
  using TCustomFFmpeg::ReleaseAll;
  using TCustomFFmpeg::TranscodeCleanup;

  int terminated = 0;  // OnTerminate calls
};

struct TProbedStream {
  std::string type;   // "video", "audio", "subtitle"...
  std::string codec;  // codec name
  int width = 0;
  int height = 0;
  int channels = 0;
  int sampleRate = 0;
  long long frames = -1;  // decoded frames (packets for subtitles)
  double duration = -1;   // seconds, -1 when unknown
  double start = 0;       // seconds
};

struct TProbe {
  bool ok = false;
  std::string format;
  double duration = -1;
  std::vector<TProbedStream> streams;
  // The first stream of that type, or null.
  const TProbedStream* Stream(const std::string& type) const;
  int Count(const std::string& type) const;
};

// A text in single quotes for the shell.
std::string Quote(const std::string& text);
// What a shell command writes to its standard output.
std::string RunCommand(const std::string& command);
// Reads a file with ffprobe, decoding every frame to count it.
TProbe Probe(const std::string& fileName);
// Presentation times (seconds) of the key packets of the first video stream, ascending.
std::vector<double> KeyFrameTimes(const std::string& fileName);
// Runs the ffmpeg program with these arguments (quietly, overwriting); true when it succeeded.
bool RunFfmpeg(const std::string& arguments);
// Whether two files hold the same bytes.
bool SameBytes(const std::string& a, const std::string& b);
// The mean volume (dB) of the first audio stream, as ffmpeg's volumedetect filter measures it.
double MeanVolume(const std::string& fileName);
// The pictures of the first video stream decoded by the ffmpeg program as 8-bit 4:2:0 at that
// size, one string of bytes each (empty when decoding failed).
std::vector<std::string> DecodedPictures(const std::string& fileName, int width, int height);
// Presentation times (seconds) of the packets of the first stream of that type, in file order.
std::vector<double> PacketTimes(const std::string& fileName, const std::string& type);

// The log of a test collects the components' lines from the verbose level on.
class TranscoderTest : public LogCapture {
 protected:
  void SetUp() override;
  // Opens the inputs (options, name) and the output, runs the task and reads the output back;
  // a step that fails fails the test.
  TProbe Convert(const std::vector<std::pair<std::string, std::string>>& inputs,
                 const std::string& outputOptions, const std::string& output, bool join = false);
  // Collects the progress reports of the task.
  struct TReport {
    int fileIndex;
    int frameNumber;
    std::int64_t pts;
  };
  std::vector<TReport> reports;
  std::unique_ptr<TestTranscoder> task;
  bool LoggedAt(TLogLevel level, const std::string& text) { return Logged(level, text); }
  int CountLines(const std::string& text);
  TempDir dir;
};

}  // namespace kino::test
