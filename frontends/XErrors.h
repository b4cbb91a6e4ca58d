// Errors of the X server while the program runs in the desktop's windows.
#pragma once

namespace kevo {

// Xlib's own error handler prints the refused request and ends the process. A request about
// a window the server no longer knows (one that closed a moment before, a requester that went
// away) is refused in that way, and the operator's session must not end over it: once the
// desktop's video runs on X11, refused requests are reported on standard error and the
// program goes on. Does nothing under other video drivers; calling it again changes nothing.
void KeepXErrorsFromEndingTheProgram();

}  // namespace kevo
