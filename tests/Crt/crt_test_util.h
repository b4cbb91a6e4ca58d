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
// `Typed` one per wait.
class CountingFrontend : public NullFrontend {
 public:
  void StartTone(int hertz) override {
    ++Tones;
    LastHertz = hertz;
  }
  void HandleEvents(Console& console, InputLook look) override {
    if (look == InputLook::kWait && !Typed.empty()) {
      console.EnqueueChar(static_cast<std::uint8_t>(Typed.front()));
      Typed.erase(0, 1);
    }
  }
  void BusyCursor(bool on) override { PointerChanges.push_back(on); }
  void ShowStatus(const std::string& text) override { Statuses.push_back(text); }
  int Tones = 0;
  int LastHertz = 0;
  std::string Typed;
  std::vector<bool> PointerChanges;   // the busy pointer switched on (true) and off
  std::vector<std::string> Statuses;  // every status line shown, in order
};

// A console whose keys come from a key script, presented headless.
struct ScriptedConsole {
  explicit ScriptedConsole(const std::string& script, bool then_interactive = false)
      : Script(ParseKeyScript(script), Presenter, then_interactive), TextConsole(Script) {
    TextConsole.SetTranscript(&Transcript);
  }
  CountingFrontend Presenter;
  ScriptFrontend Script;
  Console TextConsole;
  std::string Transcript;
};

}  // namespace kevo::test
