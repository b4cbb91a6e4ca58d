// A text output channel: the console, the printer's text, a file or a string.
// Text is 8-bit Windows-1252; "\r\n" ends a line.
#pragma once

#include <string>
#include <string_view>

namespace kevo {

class TextSink {
 public:
  virtual ~TextSink() = default;
  // Writes the bytes as they stand.
  virtual void Write(std::string_view text) = 0;
  // Switches the text colour (0..15, above 15 blinking); channels without colour ignore it.
  virtual void TextColor(int colour) { (void)colour; }

  void WriteLn(std::string_view text = {}) {
    Write(text);
    Write("\r\n");
  }
};

// Collects everything written into a string; colour changes are dropped.
class StringSink : public TextSink {
 public:
  void Write(std::string_view text) override { text_.append(text); }
  const std::string& str() const { return text_; }
  void clear() { text_.clear(); }

 private:
  std::string text_;
};

}  // namespace kevo
