// Scaler flags in a filtergraph description, checked before the graph is built: the 5.1
// scale filters crash on flags the scaler does not know instead of refusing them.
#pragma once

#include <string>

namespace kino {

// Why the description's scaler flags are refused (the first unknown one), empty when they
// are all known. A description the graph parser will refuse anyway is left to it.
std::string RefusedScalerFlags(const std::string& description);

}  // namespace kino
