// The command line of kevo: front-end and harness options only; every analysis setting is
// asked in the dialogue.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace kevo {

struct CommandLine {
  enum class Display { kAuto, kTerminal, kWindow };
  Display DisplayChoice = Display::kAuto;  // --terminal, --window
  std::string Keys;                        // --keys FILE (empty: none)
  std::string Transcript;                  // --transcript FILE
  std::string Screen;                      // --screen FILE
  std::string Snapshots;                   // --snapshots DIR
  int GraphicsWidth = 1024;                // --graphics-size WxH
  int GraphicsHeight = 768;
  bool GraphicsSizeGiven = false;
  std::string Printer;           // --printer PATH
  bool ThenInteractive = false;  // --then-interactive
  int Threads = 0;               // --threads N, 1..1024 (0: all cores)
  bool Braille = false;          // --cells braille (else --cells blocks)
  bool Help = false;             // --help
  bool Version = false;          // --version
};

// A command line that cannot be used; the message names the bad argument.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Parses the arguments after the program name; "--opt VALUE" and "--opt=VALUE" both work.
// Throws UsageError.
CommandLine ParseCommandLine(const std::vector<std::string>& args);

// The text of --help.
std::string UsageText();
// The text of --version.
std::string VersionText();

}  // namespace kevo
