// Helpers of the console tests: a console driven by a real key script.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Crt/Console.h"
#include "Crt/KeyScript.h"

namespace kevo::test {

// A headless front-end that counts the tones it was asked to sound, records the pointer
// shapes it was asked to show and, once a key script has handed over, types the keys of
// `typed` one per wait.
class CountingFrontend : public NullFrontend {
 public:
  void StartTone(int hertz) override {
    ++tones;
    last_hertz = hertz;
  }
  void HandleEvents(Console& console, InputLook look) override {
    if (look == InputLook::kWait && !typed.empty()) {
      console.EnqueueChar(static_cast<std::uint8_t>(typed.front()));
      typed.erase(0, 1);
    }
  }
  void BusyCursor(bool on) override { pointer_changes.push_back(on); }
  void ShowStatus(const std::string& text) override { statuses.push_back(text); }
  int tones = 0;
  int last_hertz = 0;
  std::string typed;
  std::vector<bool> pointer_changes;  // the busy pointer switched on (true) and off
  std::vector<std::string> statuses;  // every status line shown, in order
};

// A console whose keys come from a key script, presented headless.
struct ScriptedConsole {
  explicit ScriptedConsole(const std::string& script, bool then_interactive = false)
      : script_frontend(ParseKeyScript(script), presenter, then_interactive),
        console(script_frontend) {
    console.SetTranscript(&transcript);
  }
  CountingFrontend presenter;
  ScriptFrontend script_frontend;
  Console console;
  std::string transcript;
};

}  // namespace kevo::test
