// -disposition texts: flag names joined by "+" (add) and "-" (take away); a text that does not
// begin with a sign replaces the stream's flags, "0" clears them.
#pragma once

#include <string>

namespace kino {

// The flags the text gives a stream that had `current`; false for an unknown name.
bool ApplyDispositionText(const std::string& text, int current, int& result);

}  // namespace kino
