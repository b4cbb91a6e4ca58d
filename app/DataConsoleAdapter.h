// The run data's console (the questions of the scan reader and the data preparation) on the
// program's console.
#pragma once

#include <string>
#include <string_view>

#include "Crt/Console.h"
#include "data/DataConsole.h"

namespace kevo {

// Forwards each call to a Console it does not own, so that console must outlive the adapter. The
// adapter keeps no state of its own: cursor, colour and pending keys stay those of the one
// console, and output written through either object mixes in call order.
class ConsoleAsDataConsole : public DataConsole {
 public:
  explicit ConsoleAsDataConsole(Console& console) : console_(console) {}

  void Write(std::string_view text) override { console_.Write(text); }
  void TextColor(int colour) override { console_.TextColor(colour); }
  int ReadKey() override { return console_.ReadKey(); }
  std::string ReadLine(int max_length = 72) override {
    // A negative length becomes 0 before the cast; converted directly to size_t, -1 would turn
    // into the largest possible length.
    return console_.ReadLine(max_length < 0 ? 0 : static_cast<std::size_t>(max_length));
  }
  void ClrScr() override { console_.ClrScr(); }
  void GotoXY(int column, int row) override { console_.GotoXY(column, row); }
  int WhereX() override { return console_.WhereX(); }
  int WhereY() override { return console_.WhereY(); }
  void DelLine() override { console_.DelLine(); }
  void Delay(int milliseconds) override { console_.Delay(milliseconds); }
  void ShowStatus(const std::string& text) override { console_.ShowStatus(text); }

 private:
  Console& console_;
};

}  // namespace kevo
