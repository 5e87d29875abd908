// Opening a FIFO for writing blocks until a reader opens it, and no signal or stop request ends
// that wait. The wait is done here instead, by looking for a reader every few milliseconds.
#pragma once

#include <functional>
#include <string>

namespace kino {

// A named pipe (FIFO) at path; false for anything else or a path that cannot be looked at.
bool IsFifo(const std::string& path);

// Waits until the FIFO at path has a reader, then returns 0 with *probe a write descriptor on it,
// to close only after the real open: closed before, it would give the reader an end of file.
// Returns 0 with *probe = -1 at once when path is no FIFO or cannot be looked at (the real open
// reports why), and AVERROR_EXIT as soon as stopped() is true.
int WaitForFifoReader(const std::string& path, const std::function<bool()>& stopped, int* probe);

}  // namespace kino
