// The console as the scan reader and the data preparation see it. The dialogue (app/)
// implements it on the real console; everything the reader and the preparation ask the
// operator goes through these operations, so the questions and their checks live here in
// data/ while the keys come from wherever the console gets them.
#pragma once

#include <string>

#include "text/TextSink.h"

namespace kevo {

class DataConsole : public TextSink {
 public:
  // Write(bytes) and TextColor(colour) come from TextSink: text at the cursor, "\r\n" ends
  // a line, "\r" returns to column 1 of the row.

  // Waits for a key and returns it (no echo); an extended key comes as 0 and then its code.
  virtual int ReadKey() = 0;
  // Reads a line of at most max_length characters at the cursor; the line and its line end
  // are echoed, so the cursor ends in column 1 of the next row.
  virtual std::string ReadLine(int max_length = 72) = 0;
  virtual void ClrScr() = 0;
  virtual void GotoXY(int column, int row) = 0;
  virtual int WhereX() = 0;
  virtual int WhereY() = 0;
  // Removes the cursor's row; the rows below move up.
  virtual void DelLine() = 0;
  virtual void Delay(int milliseconds) = 0;
  // Progress outside the console's grid (empty: none); never part of the dialogue's text.
  virtual void ShowStatus(const std::string& text) { (void)text; }
};

// Console colours used by the questions and lists of the data dialogue.
inline constexpr int kLightGreen = 10;
inline constexpr int kLightCyan = 11;
inline constexpr int kLightMagenta = 13;
inline constexpr int kYellow = 14;
inline constexpr int kWhite = 15;

}  // namespace kevo
