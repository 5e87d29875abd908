// The open-file limit of the process. A batch holds a few files per running task, plus what the
// libraries open; the usual soft limit of 1,024 is far below the hard one.
#pragma once

namespace kino {

// Raises the soft limit of open files to the hard limit; false when the system refused.
bool RaiseOpenFileLimit();

}  // namespace kino
