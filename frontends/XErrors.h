// Errors of the X server while the program runs in the desktop's windows.
#pragma once

namespace kevo {

// Xlib's own error handler prints the refused request and ends the process. A request about
// a window the server no longer knows (one that closed a moment before, a requester that went
// away) is refused in that way, and the operator's session must not end over it: refused
// requests are reported on standard error and the program goes on. Call it before SDL's video
// starts and again once it runs: SDL sets a handler of its own when its video starts and,
// when it ends, puts back the one it found, before it closes the display (where requests
// still pending may be refused). Harmless where the program does not use X.
void KeepXErrorsFromEndingTheProgram();

}  // namespace kevo
