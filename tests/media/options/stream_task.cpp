/*
 * Helpers for the StreamTask fixture that open inputs and an output, add an output stream of a
 * given type and build a simple filtergraph. DescribeGraph turns a configured graph into text: for
 * each graph input it follows the chain of filters by their first output link and writes one line
 * per filter with its name, type and options. Options come from the library's "Setting" log lines
 * for that filter instance, or for a few filters from values read back directly.
 */
#include "tests/media/options/stream_task.h"

#include <gtest/gtest.h>

#include <map>

#include "media/support/entry_tables.h"

namespace kino::test {
namespace {

using TArguments = std::map<std::string, std::string>;

// "key=value:..." per instance from the library's "Setting" lines (the last build wins).
TArguments ArgumentsFromLog(const std::vector<std::string>& logTexts) {
  // Keyed by filter instance name; the address map remembers which instance each list was built
  // from.
  TArguments args;
  std::map<std::string, std::string> address;
  for (const std::string& text : logTexts) {
    const size_t at = text.find(" @ 0x");
    const size_t setting = text.find("] Setting '");
    // Only lines shaped like "[name @ 0x...] Setting '...'" are used; others are skipped.
    if (text.empty() || text[0] != '[' || at == std::string::npos || setting == std::string::npos)
      continue;
    const std::string name = text.substr(1, at - 1);
    const std::string where = text.substr(at, setting - at);
    std::string& list = args[name];
    // A new address under the same name means a new instance, so its earlier settings are dropped.
    if (address[name] != where) list.clear();
    address[name] = where;
    // 11 is the length of "] Setting '". For "[scale @ 0x1] Setting 'w' to value '352'" the key is
    // w, the value lies between the next quote and the last one, and "w=352" is added.
    const size_t keyEnd = text.find('\'', setting + 11);
    const size_t valueStart = text.find('\'', keyEnd + 1) + 1;
    const size_t valueEnd = text.rfind('\'');
    if (!list.empty()) list += ':';
    list += text.substr(setting + 11, keyEnd - setting - 11) + "=" +
            text.substr(valueStart, valueEnd - valueStart);
  }
  return args;
}

// For trim and atrim, starti is left out when INT64_MAX and durationi when 0; abuffersink reports
// all_channel_counts; other filters give an empty text.
std::string DirectOptions(const AVFilterContext* f) {
  const std::string type = f->filter->name;
  std::int64_t value = 0;
  std::string text;
  if (type == "trim" || type == "atrim") {
    if (av::av_opt_get_int(const_cast<AVFilterContext*>(f), "starti", AV_OPT_SEARCH_CHILDREN,
                           &value) >= 0 &&
        value != INT64_MAX)
      text += "starti=" + std::to_string(value);
    if (av::av_opt_get_int(const_cast<AVFilterContext*>(f), "durationi", AV_OPT_SEARCH_CHILDREN,
                           &value) >= 0 &&
        value != 0)
      text += (text.empty() ? "" : ":") + std::string("durationi=") + std::to_string(value);
  } else if (type == "abuffersink" &&
             av::av_opt_get_int(const_cast<AVFilterContext*>(f), "all_channel_counts",
                                AV_OPT_SEARCH_CHILDREN, &value) >= 0) {
    text = "all_channel_counts=" + std::to_string(value);
  }
  return text;
}

std::string DescribeChain(const AVFilterContext* source, const TArguments& args) {
  std::string text;
  // Follows the first output link of each filter; the walk ends at a filter with no outputs or an
  // unlinked first output.
  for (const AVFilterContext* f = source; f;
       f = f->nb_outputs && f->outputs[0] ? f->outputs[0]->dst : nullptr) {
    text += std::string(f->name) + " [" + f->filter->name + "]";
    const auto found = args.find(f->name);
    std::string options = found != args.end() ? found->second : "";
    // Read-back values are used only when the log held nothing for this filter.
    if (options.empty()) options = DirectOptions(f);
    if (!options.empty()) text += " " + options;
    text += "\n";
  }
  return text;
}

}  // namespace

void StreamTask::AddInput(const std::string& fileName, const std::string& options) {
  // The file options live only for this call; ASSERT reports the task's last error message when
  // opening fails.
  TScopedFileOptions o(*this);
  ASSERT_GE(OpenInputFile(o.get(), options, fileName, ""), 0) << LastErrMsg();
}

int StreamTask::AddOutput(const std::string& fileName, const std::string& options) {
  // Kept in output_ so the output's options outlive the call, and the file is placed in dir_.
  output_ = std::make_unique<TScopedFileOptions>(*this);
  return OpenOutputFile(output_->get(), options, false, dir_.file(fileName), "");
}

TOutputStream* StreamTask::NewStream(AVMediaType type, int source) {
  switch (type) {
    case AVMEDIA_TYPE_VIDEO: return NewVideoStream(OutputOptions(), OutputContext(), source);
    case AVMEDIA_TYPE_AUDIO: return NewAudioStream(OutputOptions(), OutputContext(), source);
    case AVMEDIA_TYPE_SUBTITLE: return NewSubtitleStream(OutputOptions(), OutputContext(), source);
    case AVMEDIA_TYPE_DATA: return NewDataStream(OutputOptions(), OutputContext(), source);
    // Attachments and any other media type take this branch.
    default: return NewAttachmentStream(OutputOptions(), OutputContext(), source);
  }
}

TFilterGraph* StreamTask::SimpleGraph(TOutputStream* ost, int* result) {
  // The graph is returned even when configuring fails; the caller reads the code from *result.
  TFilterGraph* fg = InitSimpleFiltergraph(ost->sync_ist, ost);
  *result = ConfigureFiltergraph(fg);
  return fg;
}

std::string DescribeGraph(const TFilterGraph& fg, const std::vector<std::string>& logTexts) {
  const TArguments args = ArgumentsFromLog(logTexts);
  std::string text;
  for (const auto& input : fg.inputs) {
    // Each chain already ends in a newline, so this leaves a blank line between chains.
    if (!text.empty()) text += "\n";
    text += DescribeChain(input->filter, args);
  }
  return text;
}

}  // namespace kino::test
