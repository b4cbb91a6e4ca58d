// The command line of kevo: front-end and harness options only; every analysis setting is
// asked in the dialogue.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace kevo {

struct CommandLine {
  enum class Display { kAuto, kTerminal, kWindow };
  Display display = Display::kAuto;  // --terminal, --window
  std::string keys;                  // --keys FILE (empty: none)
  std::string transcript;            // --transcript FILE
  std::string screen;                // --screen FILE
  std::string snapshots;             // --snapshots DIR
  int graphics_width = 1024;         // --graphics-size WxH
  int graphics_height = 768;
  bool graphics_size_given = false;
  std::string printer;            // --printer PATH
  bool then_interactive = false;  // --then-interactive
  int threads = 0;                // --threads N, 1..1024 (0: all cores)
  bool braille = false;           // --cells braille (else --cells blocks)
  bool help = false;              // --help
  bool version = false;           // --version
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
