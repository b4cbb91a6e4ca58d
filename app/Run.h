// One run of the program from a parsed command line: picks the front-end, sets up the
// console, runs the main dialogue, ends the run and writes the transcript and screen files.
#pragma once

#include <string>
#include <vector>

#include "app/CommandLine.h"

namespace kevo {

// The whole program: parses `args` (after the program name) and returns the exit code:
// 0 finished, 1 cancelled, 2 usage error, 3 the key script ended while input was awaited.
// Usage errors and other messages go to standard error.
int RunKevo(const std::string& program_name, const std::vector<std::string>& args);

}  // namespace kevo
