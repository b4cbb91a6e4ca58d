// SIGTERM, SIGINT and SIGHUP end the program the way Ctrl-C does: the handlers only note the
// signal, and the console, at its next look for input, ends the run by unwinding (so working
// files are removed, the transcript and screen written and the terminal restored). A second
// signal of the same kind ends the process at once.
#pragma once

namespace kevo {

// Installs the handlers (once; later calls do nothing).
void CatchEndSignals();

// The signal noted, 0 when none.
int PendingEndSignal();

}  // namespace kevo
