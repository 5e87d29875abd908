// Records of the task's engine state that the option processing creates. The transcoder reads
// and runs them.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "media/support/ffmpeg_ptr.h"

namespace kino {

struct TInputStream;
struct TOutputStream;
struct TFilterGraph;

// A filtergraph input, fed by an input stream through a buffer source.
struct TInputFilter {
  AVFilterContext* filter = nullptr;
  TInputStream* ist = nullptr;
  TFilterGraph* graph = nullptr;
  std::string name;
};

// A filtergraph output, ending in a buffer sink that feeds an output stream.
struct TOutputFilter {
  AVFilterContext* filter = nullptr;
  TOutputStream* ost = nullptr;
  TFilterGraph* graph = nullptr;
  std::string name;
  FilterInOutPtr out_tmp;  // the unconnected output while the graph is being set up
};

struct TFilterGraph {
  int index = 0;
  std::string graph_desc;
  FilterGraphPtr graph;
  int reconfiguration = 0;
  std::vector<std::unique_ptr<TInputFilter>> inputs;
  std::vector<std::unique_ptr<TOutputFilter>> outputs;

  int nb_inputs() const { return static_cast<int>(inputs.size()); }
  int nb_outputs() const { return static_cast<int>(outputs.size()); }
};

}  // namespace kino
