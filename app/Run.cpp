/*
 * Carries a run from its arguments to its exit code. Everything that can be refused early
 * (arguments, output paths, key script) is checked before a front-end exists, so those messages
 * reach an untouched terminal. Then the front-end, the optional script wrapper, the console and
 * the session are built on one another and taken down in an order that keeps each alive while it
 * is needed. Messages and output files wait until the front-end is gone, and outputs that failed
 * are collected in one list that can change the exit code.
 */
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
#include "Crt/EndSignal.h"
#include "Crt/KeyScript.h"
#include "app/Session.h"
#include "files/WholeFile.h"
#include "frontends/CrtWin.h"
#include "frontends/TerminalFrontend.h"

namespace kevo {
namespace {

bool ReadWholeFile(const std::string& path, std::string& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  // An empty file sets the fail state of ss, not of in, so it still counts as read and gives an
  // empty text.
  ss << in.rdbuf();
  if (in.bad()) return false;
  bytes = ss.str();
  return true;
}

// The front-end that shows the console (and, interactively, supplies its keys).
// Returns nullptr with a message when none can be had.
std::unique_ptr<Frontend> MakePresenter(const CommandLine& cl, const std::string& program_name,
                                        std::string& error) {
  bool want_terminal = cl.DisplayChoice == CommandLine::Display::kTerminal;
  if (cl.DisplayChoice == CommandLine::Display::kWindow) {
    // A window asked for by name must open or the run ends with the error; only the automatic
    // choice below falls back to the terminal.
    try {
      return std::make_unique<TCrtWin>(program_name);
    } catch (const std::exception& e) {
      error = std::string("--window: ") + e.what();
      return nullptr;
    }
  }
  if (cl.DisplayChoice == CommandLine::Display::kAuto) {
    // A key script runs headless; otherwise the windows when a display is available, else
    // the terminal.
    if (!cl.Keys.empty() && !cl.ThenInteractive) return std::make_unique<NullFrontend>();
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    // A variable that is set but empty counts as no display.
    if ((x11 != nullptr && *x11 != 0) || (wayland != nullptr && *wayland != 0)) {
      try {
        return std::make_unique<TCrtWin>(program_name);
      } catch (const std::exception&) {
      }
    }
    // Reached without a display and also when the window could not be opened.
    want_terminal = true;
  }
  if (want_terminal) {
    if (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO)) {
      error = "the console needs a terminal, and standard input or output is not one";
      return nullptr;
    }
    try {
      auto terminal = std::make_unique<TerminalFrontend>(STDIN_FILENO, STDOUT_FILENO);
      terminal->SetBrailleCells(cl.Braille);
      return terminal;
    } catch (const std::exception& e) {
      error = e.what();
      return nullptr;
    }
  }
  return std::make_unique<NullFrontend>();
}

// Whether two names reach the same file (or, when one does not exist, are the same name).
bool SameFile(const std::string& a, const std::string& b) {
  // The comparison on disk sees through links but needs both files to exist. Otherwise the names
  // are compared after normalising, so that a/../keys and keys match.
  std::error_code ec;
  if (std::filesystem::exists(a, ec) && std::filesystem::exists(b, ec))
    return std::filesystem::equivalent(a, b, ec);
  return std::filesystem::weakly_canonical(a, ec) == std::filesystem::weakly_canonical(b, ec);
}

}  // namespace

void EndAfterUnexpectedError(Console& console, const std::string& program_name,
                             const std::string& message) {
  // Exceptions from the console end here, so the caller can still take down the front-end and
  // write its files.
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
  // Help and version are answered before any path is checked, and help wins when both are given.
  if (cl.Help) {
    std::cout << UsageText();
    return 0;
  }
  if (cl.Version) {
    std::cout << VersionText();
    return 0;
  }

  // Returns the exit code, so that a caller can report and leave in one statement.
  auto usage_error = [&](const std::string& message) {
    std::cerr << program_name << ": " << message << "\n"
              << "Try '" << program_name << " --help'.\n";
    return 2;
  };
  // The files written at the end must be writable before a session is spent on them, and
  // none of them may be the key script.
  for (const auto& [option, path] :
       {std::pair<const char*, const std::string&>{"--transcript", cl.Transcript},
        {"--screen", cl.Screen}}) {
    if (path.empty()) continue;
    if (!cl.Keys.empty() && SameFile(path, cl.Keys))
      return usage_error(std::string(option) + " names the key script: " + path);
    if (std::filesystem::is_directory(path) || !CanCreateFileBeside(path)) {
      std::cerr << program_name << ": " << option << ": cannot write " << path << "\n";
      return 2;
    }
  }

  std::vector<ScriptEvent> events;
  if (!cl.Keys.empty()) {
    std::error_code ec;
    if (std::filesystem::is_directory(cl.Keys, ec))
      return usage_error("--keys: " + cl.Keys + " is a folder, not a key script");
    // The error code keeps a missing file from throwing; the size test is then skipped and the
    // read below reports the failure. A script of exactly 16777216 bytes is still accepted.
    const auto size = std::filesystem::file_size(cl.Keys, ec);
    if (!ec && size > kMaxScriptBytes)
      return usage_error("--keys: " + cl.Keys + " is too large for a key script (" +
                         std::to_string(size) + " bytes, at most " +
                         std::to_string(kMaxScriptBytes) + ")");
    std::string text;
    if (!ReadWholeFile(cl.Keys, text)) {
      std::cerr << program_name << ": --keys: cannot read " << cl.Keys << "\n";
      return 2;
    }
    try {
      events = ParseKeyScript(text);
    } catch (const KeyScriptError& e) {
      std::cerr << program_name << ": " << cl.Keys << ": " << e.what() << "\n";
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
  if (!cl.Keys.empty()) {
    // The wrapper works on the presenter by reference, so the presenter must outlive it.
    script = std::make_unique<ScriptFrontend>(std::move(events), *presenter, cl.ThenInteractive);
    frontend = script.get();
  }

  Console console(*frontend);
  std::string transcript;
  if (!cl.Transcript.empty()) console.SetTranscript(&transcript);
  frontend->SetCaption(program_name);

  CatchEndSignals();
  int code = 0;
  std::string failure;
  std::vector<std::string> unwritten;  // outputs of the command line not written
  // Declared outside the try block so that its failure lists can still be read after the dialogue
  // ended by an exception.
  std::unique_ptr<Session> session;
  try {
    session = std::make_unique<Session>(cl, console, presenter.get());
    RunMainDialogue(*session);
  } catch (const ProgramExit& e) {
    code = e.Code;
  } catch (const std::exception& e) {
    // An unexpected error shares exit code 1 with a cancelled run; the text in failure is what
    // tells them apart below.
    failure = e.what();
    code = 1;
  }
  // The session is null when its constructor threw. The failures must be collected before the
  // reset, which destroys the printer and snapshot objects holding them.
  if (session) {
    if (!cl.Printer.empty())
      for (const std::string& m : session->SharedPrinter.Failures())
        unwritten.push_back("--printer: " + m);
    if (session->Snapshots && session->Snapshots->FailureCount() > 0)
      unwritten.push_back("--snapshots: " + std::to_string(session->Snapshots->FailureCount()) +
                          " pictures not written (" + session->Snapshots->FirstFailure() + ")");
    session.reset();
  }
  if (failure.empty()) {
    try {
      // Closing the console during this last wait does not change the code the dialogue ended
      // with.
      console.WaitForClose(program_name);
    } catch (const ProgramExit&) {
    }
  } else {
    EndAfterUnexpectedError(console, program_name, failure);
  }
  // Taken after the final wait and before the front-ends go, since the console refers to them and
  // must not be used once they are destroyed.
  const std::string screen_text = console.GetScreen().ToText();
  script.reset();
  presenter.reset();  // gives the terminal back before anything is said on it

  if (!failure.empty()) std::cerr << program_name << ": " << failure << "\n";
  if (!cl.Transcript.empty()) {
    // WriteFileWhole returns an empty text on success and the reason otherwise.
    if (const std::string e = WriteFileWhole(cl.Transcript, transcript); !e.empty())
      unwritten.push_back("--transcript: " + e);
  }
  if (!cl.Screen.empty()) {
    if (const std::string e = WriteFileWhole(cl.Screen, screen_text); !e.empty())
      unwritten.push_back("--screen: " + e);
  }
  if (code == 3)
    std::cerr << program_name << ": the key script ended while the program waited for input\n";
  if (const int sig = PendingEndSignal(); sig != 0)
    std::cerr << program_name << ": ended by signal " << sig << "\n";
  // With one output missing, a finished run (0) ends as 4, while a cancelled one keeps its 1.
  for (const std::string& u : unwritten) std::cerr << program_name << ": " << u << "\n";
  // An output asked for that is missing is never a success.
  if (!unwritten.empty() && (code == 0 || code == 3)) code = kExitOutputNotWritten;
  return code;
}

}  // namespace kevo
