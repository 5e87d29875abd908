// A task object with its option table, inputs opened straight through the library (until the
// input opener exists) and access to the settings the options change.
#pragma once

#include <memory>
#include <sstream>

#include "media/options/ffmpeg_opt.h"
#include "tests/media/options/log_capture.h"

namespace kino::test {

class TestTask : public TCustomFFmpegOpt {
 public:
  TestTask() { BuildOptionTable(); }

  void OpenInput(const std::string& name) {
    AVFormatContext* ctx = nullptr;
    ASSERT_EQ(av::avformat_open_input(&ctx, name.c_str(), nullptr, nullptr), 0) << name;
    inputs.emplace_back(ctx);
    ASSERT_GE(av::avformat_find_stream_info(ctx, nullptr), 0);
  }
  int InputFileCount() const override { return static_cast<int>(inputs.size()); }
  AVFormatContext* InputFileContext(int index) const override { return inputs.at(index).get(); }

  using TCustomFFmpegOpt::FBroken;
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

  std::vector<InputFormatPtr> inputs;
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
