#include "app/Run.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <utility>

#include "Crt/Console.h"
#include "Crt/CrtWin.h"
#include "Crt/KeyScript.h"
#include "Crt/TerminalFrontend.h"
#include "app/Session.h"
#include "files/WholeFile.h"

namespace kevo {
namespace {

bool ReadWholeFile(const std::string& path, std::string& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  if (in.bad()) return false;
  bytes = ss.str();
  return true;
}

// The front-end that shows the console (and, interactively, supplies its keys).
// Returns nullptr with a message when none can be had.
std::unique_ptr<Frontend> MakePresenter(const CommandLine& cl, const std::string& program_name,
                                        std::string& error) {
  bool want_terminal = cl.display == CommandLine::Display::kTerminal;
  if (cl.display == CommandLine::Display::kWindow) {
    try {
      return std::make_unique<TCrtWin>(program_name);
    } catch (const std::exception& e) {
      error = std::string("--window: ") + e.what();
      return nullptr;
    }
  }
  if (cl.display == CommandLine::Display::kAuto) {
    // A key script runs headless; otherwise the windows when a display is available, else
    // the terminal.
    if (!cl.keys.empty() && !cl.then_interactive) return std::make_unique<NullFrontend>();
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if ((x11 != nullptr && *x11 != 0) || (wayland != nullptr && *wayland != 0)) {
      try {
        return std::make_unique<TCrtWin>(program_name);
      } catch (const std::exception&) {
      }
    }
    want_terminal = true;
  }
  if (want_terminal) {
    if (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO)) {
      error = "the console needs a terminal, and standard input or output is not one";
      return nullptr;
    }
    try {
      return std::make_unique<TerminalFrontend>(STDIN_FILENO, STDOUT_FILENO);
    } catch (const std::exception& e) {
      error = e.what();
      return nullptr;
    }
  }
  return std::make_unique<NullFrontend>();
}

}  // namespace

void EndAfterUnexpectedError(Console& console, const std::string& program_name,
                             const std::string& message) {
  try {
    console.TextColor(color::kLightRed);
    console.WriteLn();
    console.WriteLn(program_name + ": " + message);
    console.TextColor(color::kWhite);
    console.WaitForClose(program_name);
  } catch (const ProgramExit&) {
    // Closed or cancelled while it waited: the end it waited for.
  } catch (const std::exception&) {
    // A console that fails now cannot say more; standard error still gets the message.
  }
}

int RunKevo(const std::string& program_name, const std::vector<std::string>& args) {
  CommandLine cl;
  try {
    cl = ParseCommandLine(args);
  } catch (const UsageError& e) {
    std::cerr << program_name << ": " << e.what() << "\n"
              << "Try '" << program_name << " --help'.\n";
    return 2;
  }
  if (cl.help) {
    std::cout << UsageText();
    return 0;
  }
  if (cl.version) {
    std::cout << VersionText();
    return 0;
  }

  // The files written at the end must be writable before a session is spent on them.
  for (const auto& [option, path] :
       {std::pair<const char*, const std::string&>{"--transcript", cl.transcript},
        {"--screen", cl.screen}}) {
    if (path.empty()) continue;
    if (std::filesystem::is_directory(path) || !CanCreateFileBeside(path)) {
      std::cerr << program_name << ": " << option << ": cannot write " << path << "\n";
      return 2;
    }
  }

  std::vector<ScriptEvent> events;
  if (!cl.keys.empty()) {
    std::string text;
    if (!ReadWholeFile(cl.keys, text)) {
      std::cerr << program_name << ": --keys: cannot read " << cl.keys << "\n";
      return 2;
    }
    try {
      events = ParseKeyScript(text);
    } catch (const KeyScriptError& e) {
      std::cerr << program_name << ": " << cl.keys << ": " << e.what() << "\n";
      return 2;
    }
  }

  std::string error;
  std::unique_ptr<Frontend> presenter = MakePresenter(cl, program_name, error);
  if (!presenter) {
    std::cerr << program_name << ": " << error << "\n";
    return 2;
  }
  std::unique_ptr<ScriptFrontend> script;
  Frontend* frontend = presenter.get();
  if (!cl.keys.empty()) {
    script = std::make_unique<ScriptFrontend>(std::move(events), *presenter, cl.then_interactive);
    frontend = script.get();
  }

  Console console(*frontend);
  std::string transcript;
  if (!cl.transcript.empty()) console.SetTranscript(&transcript);
  frontend->SetCaption(program_name);

  int code = 0;
  std::string failure;
  try {
    Session session(cl, console, presenter.get());
    RunMainDialogue(session);
  } catch (const ProgramExit& e) {
    code = e.code;
  } catch (const std::exception& e) {
    failure = e.what();
    code = 1;
  }
  if (failure.empty()) {
    try {
      console.WaitForClose(program_name);
    } catch (const ProgramExit&) {
    }
  } else {
    EndAfterUnexpectedError(console, program_name, failure);
  }
  const std::string screen_text = console.screen().ToText();
  script.reset();
  presenter.reset();  // gives the terminal back before anything is said on it

  if (!failure.empty()) std::cerr << program_name << ": " << failure << "\n";
  if (!cl.transcript.empty()) {
    if (const std::string e = WriteFileWhole(cl.transcript, transcript); !e.empty())
      std::cerr << program_name << ": --transcript: " << e << "\n";
  }
  if (!cl.screen.empty()) {
    if (const std::string e = WriteFileWhole(cl.screen, screen_text); !e.empty())
      std::cerr << program_name << ": --screen: " << e << "\n";
  }
  if (code == 3)
    std::cerr << program_name << ": the key script ended while the program waited for input\n";
  return code;
}

}  // namespace kevo
