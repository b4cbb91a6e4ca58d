// One run of the program from a parsed command line: picks the front-end, sets up the
// console, runs the main dialogue, ends the run and writes the transcript and screen files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/CommandLine.h"

namespace kevo {

// The whole program: parses `args` (after the program name) and returns the exit code:
// 0 finished, 1 cancelled (Ctrl-C, Break, the window closed, SIGTERM, SIGINT, SIGHUP),
// 2 usage error, 3 the key script ended while input was awaited, 4 an output asked for on
// the command line (--transcript, --screen, --snapshots, --printer) could not be written (in
// place of 0 or 3). Usage errors and other messages go to standard error.
int RunKevo(const std::string& program_name, const std::vector<std::string>& args);

class Console;

// The end after an error nothing else caught: the message goes on the console (RunKevo also
// writes it on standard error afterwards), and the console waits as at any end.
void EndAfterUnexpectedError(Console& console, const std::string& program_name,
                             const std::string& message);

inline constexpr int kExitOutputNotWritten = 4;

// The largest key script read (a longer file is a usage error).
inline constexpr std::uintmax_t kMaxScriptBytes = 16u * 1024u * 1024u;

}  // namespace kevo
