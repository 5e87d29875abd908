// How a run of kinorama-cli is asked to stop from outside. The first SIGINT, SIGTERM or SIGHUP
// asks for a graceful stop (outputs finished and playable); only a second SIGINT ends the
// process at once (exit 130): `timeout` and service managers send SIGTERM to the process and
// then to its group, and a closed terminal may repeat SIGHUP. SIGPIPE is ignored, so a reader
// that goes away shows as a failed write, which also asks for a graceful stop.
#pragma once

#include <ostream>

namespace kino::cli {

void InstallStopSignals();
bool StopRequested();
void RequestStop();
// A write to the stream failed (its reader closed it, the terminal went away): stop gracefully.
void StopWhenUnwritable(const std::ostream& stream);
// Forgets earlier requests (a new run in the same process).
void ResetStopRequests();

}  // namespace kino::cli
