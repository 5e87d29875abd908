// A task object with its option table, the openers of inputs and outputs driven by option
// strings, and access to the settings and records they fill.
#pragma once

#include <memory>
#include <sstream>

#include "media/options/ffmpeg_opt.h"
#include "tests/media/options/log_capture.h"

namespace kino::test {

class TestTask : public TCustomFFmpegOpt {
 public:
  TestTask() { BuildOptionTable(); }
  using TCustomFFmpegOpt::OpenPendingOutputs;
  using TCustomFFmpegOpt::ReopenClosedInputs;

  // Opens an input through the task's opener; the file index or the negative result. Fatal
  // errors raise as they do for the component.
  int AddInput(const std::string& name, const std::string& options = "",
               const std::string& presets = "") {
    TScopedFileOptions o(*this);
    return OpenInputFile(o.get(), options, name, presets);
  }
  int AddOutput(const std::string& name, const std::string& options = "", bool join = false,
                const std::string& presets = "") {
    TScopedFileOptions o(*this);
    return OpenOutputFile(o.get(), options, join, name, presets);
  }
  // The message a failed opening left: what it raised, else LastErrMsg; empty on success.
  std::string InputError(const std::string& name, const std::string& options = "") {
    try {
      if (AddInput(name, options) >= 0) return "";
    } catch (const std::exception& e) {
      return e.what();
    }
    return LastErrMsg();
  }
  std::string OutputError(const std::string& name, const std::string& options = "",
                          bool join = false) {
    try {
      if (AddOutput(name, options, join) >= 0) return "";
    } catch (const std::exception& e) {
      return e.what();
    }
    return LastErrMsg();
  }
  // An input that must open.
  void OpenInput(const std::string& name, const std::string& options = "") {
    const int index = AddInput(name, options);
    ASSERT_GE(index, 0) << name << ": " << LastErrMsg();
  }
  AVFormatContext* InputContext(int index) const { return InputFileContext(index); }
  // Output stream i of the task, and the input stream it comes from (null for none).
  TOutputStream& Ost(int i) { return *Foutput_streams.at(static_cast<size_t>(i)); }
  TInputStream* SourceOf(int i) {
    const int source = Ost(i).source_index;
    return source < 0 ? nullptr : Finput_streams.at(static_cast<size_t>(source)).get();
  }
  AVFormatContext* OutputContext(int index) { return Foutput_files.at(static_cast<size_t>(index))->ctx.get(); }

  using TCustomFFmpegOpt::CheckOverwrite;
  using TCustomFFmpegOpt::FBroken;
  using TCustomFFmpegOpt::Fcopy_ts;
  using TCustomFFmpegOpt::Finput_files;
  using TCustomFFmpegOpt::Finput_streams;
  using TCustomFFmpegOpt::FInputDuration;
  using TCustomFFmpegOpt::FJoinMode;
  using TCustomFFmpegOpt::Fnb_output_streams_join;
  using TCustomFFmpegOpt::Foutput_files;
  using TCustomFFmpegOpt::Foutput_streams;
  using TCustomFFmpegOpt::FOutputDuration;
  using TCustomFFmpegOpt::Faudio_drift_threshold;
  using TCustomFFmpegOpt::Faudio_volume;
  using TCustomFFmpegOpt::Fcopy_tb;
  using TCustomFFmpegOpt::Fdebug_ts;
  using TCustomFFmpegOpt::Fdts_error_threshold;
  using TCustomFFmpegOpt::Ffile_overwrite;
  using TCustomFFmpegOpt::Ffiltergraphs;
  using TCustomFFmpegOpt::FLastRead;
  using TCustomFFmpegOpt::FLastWrite;
  using TCustomFFmpegOpt::Fmax_error_rate;
  using TCustomFFmpegOpt::Fno_file_overwrite;
  using TCustomFFmpegOpt::Fprint_stats;
  using TCustomFFmpegOpt::Fprogress_avio;
  using TCustomFFmpegOpt::FReadCallback;
  using TCustomFFmpegOpt::Fvideo_sync_method;
  using TCustomFFmpegOpt::FVideoHookArgs;
  using TCustomFFmpegOpt::Fvstats_filename;
  using TCustomFFmpegOpt::FWriteCallback;
};

// Parses option strings on a task, keeping the per-file option set of the last parse.
class TaskTest : public LogCapture {
 protected:
  void SetUp() override {
    LogCapture::SetUp();
    task = std::make_unique<TestTask>();
  }
  void TearDown() override {
    scope.reset();
    task.reset();
    LogCapture::TearDown();
  }

  int Parse(const std::string& options, const std::string& presets = "",
            const std::string& kind = kOutputFile, bool halt = true) {
    scope.reset();
    scope = std::make_unique<TScopedFileOptions>(*task);
    task->SetHaltOnInvalidOption(halt);
    task->SetLastErrMsg("");
    return task->ParseOptionString(scope->get(), options, presets, kind, "file.mp4",
                                   kind == kInputFile ? ofInput : ofOutput);
  }
  int ParseInput(const std::string& options, bool halt = true) {
    return Parse(options, "", kInputFile, halt);
  }
  // The message of what the parse raised, empty when it did not raise.
  std::string RaisedBy(const std::string& options, bool halt = true) {
    try {
      Parse(options, "", kOutputFile, halt);
    } catch (const std::exception& e) {
      return e.what();
    }
    return "";
  }
  TFileOptionSet& Set() { return *scope->get(); }
  std::string Codec(const char* key) {
    const AVDictionaryEntry* e = av::av_dict_get(Set().g->codec_opts.get(), key, nullptr, 0);
    return e ? e->value : "<none>";
  }
  std::string Format(const char* key) {
    const AVDictionaryEntry* e = av::av_dict_get(Set().g->format_opts.get(), key, nullptr, 0);
    return e ? e->value : "<none>";
  }
  template <typename T>
  std::vector<std::string> Pairs(const TSpecList<T>& list) {
    std::vector<std::string> out;
    for (const auto& pair : list) {
      std::ostringstream text;
      text << pair.specifier << "=" << pair.u;
      out.push_back(text.str());
    }
    return out;
  }

  std::unique_ptr<TestTask> task;
  std::unique_ptr<TScopedFileOptions> scope;
};

inline const std::string kInvalidArgument =
    "Invalid argument / Invalid data found when processing input";

}  // namespace kino::test
