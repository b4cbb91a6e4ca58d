// All program-wide state of one run of kevo lives in the Session, created by main and passed
// by reference to the dialogue.
#pragma once

#include "Crt/Console.h"
#include "app/CommandLine.h"
#include "app/LoadingQuestions.h"

namespace kevo {

struct Session {
  Session(const CommandLine& command_line, Console& console_ref)
      : options(command_line), console(console_ref) {}

  const CommandLine options;  // the parsed command line
  Console& console;           // the text console (also the printer text's default sink)
  LoadingAnswers loading;     // the answers of the loading questions
};

// The program's main dialogue: runs until the operator finishes (returns) or the console
// ends the run (ProgramExit).
void RunMainDialogue(Session& session);

}  // namespace kevo
