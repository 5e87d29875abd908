// A task that opens inputs and outputs with the openers (outputs go to a temporary folder),
// with access to the output streams and filtergraphs, and a text form of a built filtergraph.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "media/options/ffmpeg_opt.h"
#include "tests/media/options/log_capture.h"

namespace kino::test {

class StreamTask : public TCustomFFmpegOpt {
 public:
  StreamTask() { BuildOptionTable(); }

  // Opens an input with its option string; fails the test when it cannot.
  void AddInput(const std::string& fileName, const std::string& options = "");
  // Opens an output in the temporary folder, keeping its option set for the stream creators
  // below. The opener's result.
  int AddOutput(const std::string& fileName, const std::string& options = "");
  TFileOptionSet* OutputOptions() { return output_->get(); }
  AVFormatContext* OutputContext() { return Foutput_files.back()->ctx.get(); }

  // A stream of this type for input stream `source` (-1 for none) of the last output.
  TOutputStream* NewStream(AVMediaType type, int source);
  // The simple graph of an encoded stream, configured.
  TFilterGraph* SimpleGraph(TOutputStream* ost, int* result);

  using TCustomFFmpegOpt::ConfigureComplexFiltergraphs;
  using TCustomFFmpegOpt::ConfigureFiltergraph;
  using TCustomFFmpegOpt::Faudio_sync_method;
  using TCustomFFmpegOpt::Faudio_volume;
  using TCustomFFmpegOpt::Ffiltergraphs;
  using TCustomFFmpegOpt::Finput_files;
  using TCustomFFmpegOpt::Finput_streams;
  using TCustomFFmpegOpt::Foutput_files;
  using TCustomFFmpegOpt::Foutput_streams;
  using TCustomFFmpegOpt::InitOutputFilter;
  using TCustomFFmpegOpt::InitSimpleFiltergraph;
  using TCustomFFmpegOpt::NewAttachmentStream;
  using TCustomFFmpegOpt::NewAudioStream;
  using TCustomFFmpegOpt::NewDataStream;
  using TCustomFFmpegOpt::NewSubtitleStream;
  using TCustomFFmpegOpt::NewVideoStream;
  using TCustomFFmpegOpt::ParseMatrix;

 private:
  TempDir dir_;
  std::unique_ptr<TScopedFileOptions> output_;
};

// One line per filter from a graph input's source along the first output links to the sink:
// "instance name [filter] arguments". The arguments are those the library reported setting
// (its debug lines "[instance @ 0x...] Setting 'key' to value 'value'", from logTexts) and for
// trims and audio sinks the options set directly. Inputs are separated by a blank line.
std::string DescribeGraph(const TFilterGraph& fg, const std::vector<std::string>& logTexts);

// The message a call raises (empty when it raises nothing).
template <typename F>
std::string RaisedBy(F&& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

}  // namespace kino::test
