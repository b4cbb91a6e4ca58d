// The end of loading as the dialogue runs it (app/PreparationQuestions.h), on the program's
// console with the answers from a key script: for the harnesses that load a run the way the
// program does.
#pragma once

#include <string>

#include "Crt/Console.h"
#include "Crt/KeyScript.h"
#include "app/PreparationQuestions.h"

namespace kevo::test {

// The maximal value, the last and the first scan of the window answered with Enter unless
// `keys` says otherwise.
inline LoadingSummary FinishLoadingWithKeys(RunData& run, int file_step,
                                            const std::string& keys = "{Enter}{Enter}{Enter}") {
  NullFrontend presenter;
  ScriptFrontend script(ParseKeyScript(keys), presenter, false);
  Console console(script);
  return FinishLoading(run, console, file_step);
}

}  // namespace kevo::test
