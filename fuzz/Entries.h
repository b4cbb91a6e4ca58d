// Entry points for robustness checking of everything that reads outside input: scan files,
// key scripts, answer lines, the file chooser's patterns and typed folders, and the command
// lines of kevo and kevo-sim, the bytes a terminal sends. Each takes the raw bytes of one input,
// drives the real routines with it and returns an empty text when every rule held, otherwise a
// description of the broken rule. The libFuzzer targets in this folder abort on a non-empty result;
// the robustness tests replay the committed cases through the same functions.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kevo::fuzz {

// Byte 1 chooses how the rest is read: bit 0 interference ('P') instead of absorbance,
// bit 1 simultaneous loading, bit 2 the 3000 rpm mode, bit 3 one by one with a console.
// The rest is one scan file, read as the first and then as the second file of a run.
std::string CheckScanFile(std::string_view bytes);

// Byte 1: bit 0 interference, bit 4 an old absorbance series, bit 1 simultaneous loading,
// bit 2 the 3000 rpm mode, bit 3 gap interpolation, bit 5 every third file missing; byte 2 the
// file step. The rest: scan files separated by lines "~~", then a line "~~~" and the keys
// that answer the loading questions. The series is loaded from memory.
std::string CheckScanSeries(std::string_view bytes);

// The bytes are a key script; a parsed script is then played to a console until it ends.
std::string CheckKeyScript(std::string_view bytes);

// The bytes are an answer line (the number readers) and the keys typed into the line editor.
std::string CheckAnswerLine(std::string_view bytes);

// Lines of the bytes: a name pattern, then names; also each line as a typed folder.
std::string CheckChooserInput(std::string_view bytes);

// The bytes as keys ('\n' is Enter) answering the loading questions and the number questions
// of the analysis dialogue (each start rule).
std::string CheckDialogueAnswers(std::string_view bytes);

// The bytes as keys ('\n' is Enter) answering the chooser of numbered files (or, after a
// first '#', of an older series) in a folder of scan files made under /tmp
// (kevo-robustness-chooser).
std::string CheckChooserDialogue(std::string_view bytes);

// The bytes as a terminal sends them to the terminal front-end's key decoder, all at once and
// byte by byte.
std::string CheckTerminalInput(std::string_view bytes);

// NUL-separated arguments of kevo's command line.
std::string CheckCommandLine(std::string_view bytes);

// NUL-separated arguments of kevo-sim's command line.
std::string CheckSimCommandLine(std::string_view bytes);

// The input kinds by folder name under tests/fixtures/robustness/ (and fuzz corpus name).
struct InputKind {
  const char* Name;
  std::string (*Check)(std::string_view);
};
const std::vector<InputKind>& InputKinds();

}  // namespace kevo::fuzz
