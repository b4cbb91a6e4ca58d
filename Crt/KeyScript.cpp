/*
 * Parses a key script into a list of ScriptEvent values and plays that list into a Console.
 * ParseKeyScript reads the whole text up front, finding brace names in NamedKeys, so a malformed
 * token throws before a single event is delivered. ScriptFrontend wraps another front-end:
 * HandleEvents decides from the kind of look whether the event at next_ is due, and Deliver puts
 * it into the console. Drawing calls go to the presenter from the start; input, tones and sleeping
 * reach it only once handed_ is set.
 */
#include "Crt/KeyScript.h"
#include "text/KeyCodes.h"

#include <cctype>
#include <charconv>
#include <map>

#include "Crt/Console.h"

namespace kevo {
namespace {

// The cast to unsigned char is needed because std::tolower is undefined for the negative values
// that bytes above 127 give where char is signed.
std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Names are stored in lower case, so look-ups must pass their text through Lower first. The table
// is built on the first call and then shared; the parser sets Busy on a copy.
const std::map<std::string, ScriptEvent>& NamedKeys() {
  static const std::map<std::string, ScriptEvent> keys = [] {
    std::map<std::string, ScriptEvent> m;
    auto ch = [](std::uint8_t c) {
      ScriptEvent e;
      e.Type = ScriptEvent::Kind::kChar;
      e.Code = c;
      return e;
    };
    auto key = [](std::uint8_t c, unsigned shift = 0) {
      ScriptEvent e;
      e.Type = ScriptEvent::Kind::kKey;
      e.Code = c;
      e.Shift = shift;
      return e;
    };
    m["enter"] = ch(kKeyEnter);
    m["esc"] = ch(kKeyEsc);
    m["tab"] = ch(kKeyTab);
    m["backspace"] = ch(kKeyBackspace);
    m["up"] = key(kKeyUp);
    m["down"] = key(kKeyDown);
    m["left"] = key(kKeyLeft);
    m["right"] = key(kKeyRight);
    m["home"] = key(kKeyHome);
    m["end"] = key(kKeyEnd);
    m["pgup"] = key(kKeyPgUp);
    m["pgdn"] = key(kKeyPgDn);
    m["ins"] = key(kKeyIns);
    m["del"] = key(kKeyDel);
    // F1 to F10 have consecutive codes: i = 1 gives 59 and i = 10 gives 68.
    for (int i = 1; i <= 10; ++i)
      m["f" + std::to_string(i)] = key(static_cast<std::uint8_t>(58 + i));
    m["f11"] = key(kKeyF11);
    m["f12"] = key(kKeyF12);
    m["shift-up"] = key(kKeyUp, kShiftBit);
    m["shift-down"] = key(kKeyDown, kShiftBit);
    m["shift-left"] = key(kKeyLeft, kShiftBit);
    m["shift-right"] = key(kKeyRight, kShiftBit);
    for (char c = 'a'; c <= 'z'; ++c)
      m[std::string("ctrl-") + c] = ch(static_cast<std::uint8_t>(c - 'a' + 1));
    ScriptEvent brk;
    brk.Type = ScriptEvent::Kind::kBreak;
    m["break"] = brk;
    return m;
  }();
  return keys;
}

// The number must use up the whole text: "12x" fails, as do an empty word, a leading plus sign and
// a value too large for int. A minus sign passes, so range checks are up to the caller.
bool ParseInt(std::string_view text, int& value) {
  if (text.empty()) return false;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && ptr == text.data() + text.size();
}

// Splits "Mouse 10 20" into its words.
std::vector<std::string_view> Words(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && s[i] == ' ') ++i;
    std::size_t start = i;
    while (i < s.size() && s[i] != ' ') ++i;
    if (i > start) out.push_back(s.substr(start, i - start));
  }
  return out;
}

}  // namespace

KeyScriptError::KeyScriptError(int line, int column, const std::string& what)
    : std::runtime_error("line " + std::to_string(line) + ", column " + std::to_string(column) +
                         ": " + what),
      line_(line),
      column_(column) {}

std::vector<ScriptEvent> ParseKeyScript(std::string_view text) {
  std::vector<ScriptEvent> events;
  int line = 1;
  int column = 1;
  std::size_t i = 0;
  // Moves i together with line and column; text skipped in another way would make later errors
  // name the wrong place. A carriage return counts as a column until the newline after it resets
  // the count.
  auto advance = [&](std::size_t n) {
    for (std::size_t k = 0; k < n && i < text.size(); ++k, ++i) {
      if (text[i] == '\n') {
        ++line;
        column = 1;
      } else {
        ++column;
      }
    }
  };
  while (i < text.size()) {
    char c = text[i];
    if (c == '\r' || c == '\n') {
      advance(1);
      continue;
    }
    if (c != '{') {
      ScriptEvent e;
      e.Code = static_cast<std::uint8_t>(c);
      events.push_back(e);
      advance(1);
      continue;
    }
    // Tested before the search for a closing brace, which "{{" does not need.
    if (i + 1 < text.size() && text[i + 1] == '{') {
      ScriptEvent e;
      e.Code = '{';
      events.push_back(e);
      advance(2);
      continue;
    }
    const int tok_line = line;
    const int tok_column = column;
    std::size_t close = text.find('}', i + 1);
    if (close == std::string_view::npos)
      throw KeyScriptError(tok_line, tok_column, "unterminated token (no closing brace)");
    std::string_view body = text.substr(i + 1, close - i - 1);
    auto bad = [&](const std::string& why) {
      return KeyScriptError(tok_line, tok_column,
                            why + ": {" + std::string(body.substr(0, 40)) + "}");
    };
    // Comments come before the newline test, so they may span lines. The first '}' ends them.
    if (!body.empty() && body[0] == '#') {
      advance(close - i + 1);
      continue;
    }
    // Catches a forgotten '}' where the search ran on to the brace of a token on a later line.
    if (body.find('\n') != std::string_view::npos) throw bad("unknown token");
    std::vector<std::string_view> words = Words(body);
    std::string head = words.empty() ? std::string() : Lower(words[0]);
    if (head == "mouse" || head == "click") {
      ScriptEvent e;
      e.Type = head == "mouse" ? ScriptEvent::Kind::kMouse : ScriptEvent::Kind::kClick;
      if (words.size() != 3 || !ParseInt(words[1], e.X) || !ParseInt(words[2], e.Y))
        throw bad("expected two whole numbers");
      if (e.Type == ScriptEvent::Kind::kClick && (e.X < 1 || e.X > 80 || e.Y < 1 || e.Y > 25))
        throw bad("a click needs a column 1..80 and a row 1..25");
      events.push_back(e);
    } else if (head == "busy" && body.size() > 5 && body[4] == ' ') {
      // Cut from body rather than words so that the key can be a space: "Busy" and two spaces
      // leave k = " ". A single character keeps its case; longer names go through the table.
      std::string_view k = body.substr(5);
      ScriptEvent e;
      if (k.size() == 1) {
        e.Code = static_cast<std::uint8_t>(k[0]);
      } else {
        auto it = NamedKeys().find(Lower(k));
        if (it == NamedKeys().end()) throw bad("unknown key");
        e = it->second;
      }
      e.Busy = true;
      events.push_back(e);
    } else {
      // The whole body is looked up, so {ENTER} works but { Enter} with its extra space does not.
      auto it = NamedKeys().find(Lower(body));
      if (it == NamedKeys().end()) throw bad("unknown token");
      events.push_back(it->second);
    }
    advance(close - i + 1);
  }
  return events;
}

ScriptFrontend::ScriptFrontend(std::vector<ScriptEvent> events, Frontend& presenter,
                               bool then_interactive)
    : events_(std::move(events)), presenter_(presenter), then_interactive_(then_interactive) {}

void ScriptFrontend::Deliver(Console& console, const ScriptEvent& event) {
  switch (event.Type) {
    case ScriptEvent::Kind::kChar:
      console.EnqueueChar(event.Code);
      break;
    case ScriptEvent::Kind::kKey:
      console.EnqueueKey(event.Code, event.Shift);
      break;
    case ScriptEvent::Kind::kBreak:
      console.BreakKey();
      break;
    case ScriptEvent::Kind::kMouse:
    case ScriptEvent::Kind::kClick: {
      int x = event.X;
      int y = event.Y;
      // Aims at the middle of the cell. With cells of 8 x 16, column 10 and row 2 give x = 9 * 8 +
      // 4 = 76 and y = 1 * 16 + 8 = 24.
      if (event.Type == ScriptEvent::Kind::kClick) {
        CellSize cell = presenter_.CellPixels();
        x = (event.X - 1) * cell.Width + cell.Width / 2;
        y = (event.Y - 1) * cell.Height + cell.Height / 2;
      }
      unsigned state = (console.Pointer().State & 7u) | kLeftButtonBit;
      console.SetPointerState(x, y, state);
      // The release is left to a later look; done here, it would end the press before the program
      // could see it.
      button_held_ = true;
      break;
    }
  }
}

void ScriptFrontend::HandleEvents(Console& console, InputLook look) {
  if (handed_) {
    presenter_.HandleEvents(console, look);
    return;
  }
  switch (look) {
    case InputLook::kPump:
      return;
    // A poll takes the next event only if it is marked Busy, so keys meant for a later read stay
    // in place. Running out of events has no effect here.
    case InputLook::kBusy:
      if (console.KeyCount() == 0 && next_ < events_.size() && events_[next_].Busy)
        Deliver(console, events_[next_++]);
      return;
    case InputLook::kPointer:
    case InputLook::kLook:
    case InputLook::kWait:
      // The button goes up before a new event is delivered, so a press lasts until the next look
      // of these three kinds.
      if (button_held_) {
        button_held_ = false;
        const PointerState& p = console.Pointer();
        console.SetPointerState(p.X, p.Y, p.State & ~kLeftButtonBit);
      }
      // A pointer look stops here: it neither takes an event nor ends the run.
      if (look == InputLook::kPointer || console.KeyCount() > 0) return;
      if (next_ >= events_.size()) {
        if (!then_interactive_) throw ProgramExit{3, false};
        handed_ = true;
        presenter_.HandleEvents(console, look);
        return;
      }
      Deliver(console, events_[next_++]);
      return;
  }
}

void ScriptFrontend::Present(Screen& screen) { presenter_.Present(screen); }
void ScriptFrontend::PresentAll(Screen& screen) { presenter_.PresentAll(screen); }
void ScriptFrontend::SetCaption(const std::string& caption) { presenter_.SetCaption(caption); }
void ScriptFrontend::ShowStatus(const std::string& text) { presenter_.ShowStatus(text); }
bool ScriptFrontend::ShowPicture(const PictureView* picture) {
  return presenter_.ShowPicture(picture);
}
void ScriptFrontend::StartTone(int hertz) {
  if (handed_) presenter_.StartTone(hertz);
}
void ScriptFrontend::StopTone() {
  if (handed_) presenter_.StopTone();
}
void ScriptFrontend::Sleep(int milliseconds) {
  if (handed_) presenter_.Sleep(milliseconds);
}
void ScriptFrontend::BusyCursor(bool on) { presenter_.BusyCursor(on); }
void ScriptFrontend::MovePointer(int x, int y) { presenter_.MovePointer(x, y); }
CellSize ScriptFrontend::CellPixels() const { return presenter_.CellPixels(); }
bool ScriptFrontend::Interactive() const { return handed_ && presenter_.Interactive(); }

}  // namespace kevo
