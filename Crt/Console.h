// The console the program talks to: the text grid with its cursor and colours, the key
// queue, the answer line, tones, the pointer state and the end of the run. It works on a
// Screen and a Frontend that shows the screen and supplies keys and pointer events.
//
// Coordinates of GotoXY/WhereX/WhereY are 1-based (column 1..80, row 1..25). All text is
// Windows-1252 bytes; "\r\n" ends a line. Single-threaded: every call comes from the
// program's thread.
//
// Ending the program: BreakProgram (Ctrl-C, Break), HaltNow, a closed window and the end of
// a key script throw ProgramExit, which main catches; code between must be exception-safe.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "Crt/Frontend.h"
#include "Crt/Screen.h"
#include "text/TextSink.h"

namespace kevo {

// Thrown to end the program with an exit code: 0 finished, 1 cancelled, 3 key script ended
// while the program waited. `Quick` is set by HaltNow: the console does not wait at the end.
// Deliberately not a std::exception, so that handlers of ordinary errors pass it on.
struct ProgramExit {
  int Code = 0;
  bool Quick = false;
};

// Bits of PointerState::State.
enum PointerBits : unsigned {
  kShiftBit = 1u << 0,
  kAltBit = 1u << 1,
  kCtrlBit = 1u << 2,
  kLeftButtonBit = 1u << 3,
  kRightButtonBit = 1u << 4,
  kMiddleButtonBit = 1u << 5,
  kDoubleClickBit = 1u << 6,
};

// The pointer as the last mouse or key event of either window left it: position in pixels
// of the window it was reported from (the graphics window for the cross hairs, the console
// window for the file chooser) and the shift/button bits.
struct PointerState {
  int X = 0;
  int Y = 0;
  unsigned State = 0;
  int MaxX = 10000;
  int MaxY = 10000;
};

// Extended key codes: ReadKey returns 0 and then one of these.
enum ExtendedKey : std::uint8_t {
  kKeyHome = 71,
  kKeyUp = 72,
  kKeyPgUp = 73,
  kKeyLeft = 75,
  kKeyRight = 77,
  kKeyEnd = 79,
  kKeyDown = 80,
  kKeyPgDn = 81,
  kKeyIns = 82,
  kKeyDel = 83,
  kKeyF1 = 59,  // F1..F10 are 59..68
  kKeyF11 = 133,
  kKeyF12 = 134,
};

class Console : public TextSink {
 public:
  static constexpr int kQueueSize = 15;
  static constexpr std::size_t kAnswerLength = 72;
  static constexpr std::size_t kLineLength = 126;

  explicit Console(Frontend& frontend);
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  // Replaces the front-end (the key-script front-end hands over to an interactive one).
  void SetFrontend(Frontend& frontend);
  Frontend& GetFrontend() { return *frontend_; }
  Screen& GetScreen() { return screen_; }
  const Screen& GetScreen() const { return screen_; }

  // ---- Output
  // Writes the bytes at the cursor (Screen::WriteByte rules; a bell sounds ErrorBeep), then
  // shows them. Every byte also goes to the transcript, if one is set.
  void Write(std::string_view bytes) override;
  using TextSink::WriteLn;
  void TextColor(int colour) override;
  void TextBackground(int colour);
  void HighVideo();
  void NormVideo();
  std::uint8_t TextAttr() const { return screen_.TextAttr(); }
  void SetTextAttr(std::uint8_t attr) { screen_.SetTextAttr(attr); }
  void GotoXY(int x, int y);
  int WhereX() const { return screen_.WhereX(); }
  int WhereY() const { return screen_.WhereY(); }
  void ClrScr();
  void DelLine();

  // ---- Keys
  // Waits until a key is available, removes and returns it; no echo. An extended key
  // comes as 0 and then its code (ExtendedKey). Calls the wait hooks before it waits.
  std::uint8_t ReadKey();
  // ReadKey for the second and later keys of a line being read or edited: the wait hooks
  // are not called again.
  std::uint8_t ReadKeyInLine();
  // True when a key is waiting; never waits (a key script may supply its next event).
  bool KeyPressed();
  // The poll of a long computation: true when a key is waiting; from a key script only a
  // {Busy K} event is taken, so scripts do not depend on the number of polls.
  bool KeyPressedWhileBusy();
  // Empties the key queue; never takes events from a key script.
  void FlushKeys();

  // Reads one line at the cursor with echo (Backspace removes the last character, Enter
  // ends the line and echoes a line end, at most 126 characters, further ones are ignored
  // until Enter; with CheckEOF, Ctrl-Z also ends it). Returns its first `keep` characters.
  std::string ReadLine(std::size_t keep = kAnswerLength);
  // Reads a line into AnswerLine (72 characters kept) and returns it.
  std::string& ReadAnswerLine();
  // The answer buffer of the questions that read a line (at most 72 characters).
  std::string& AnswerLine() { return answer_line_; }

  bool CheckBreak() const { return check_break_; }
  void SetCheckBreak(bool on) { check_break_ = on; }
  bool CheckEOF() const { return check_eof_; }
  void SetCheckEOF(bool on) { check_eof_ = on; }

  // ---- Front-end side of the key queue
  // A typed character: Esc after the end of the run closes the console; Ctrl-C with
  // CheckBreak calls BreakProgram; otherwise it is queued, or refused with ErrorBeep when
  // 15 bytes wait or a key was refused before and the queue has not been read empty.
  void EnqueueChar(std::uint8_t ch);
  // Text that arrives at once (pasted, or an input method's word): queued whole, beyond the
  // type-ahead of typed keys, up to kPasteLimit waiting bytes (the rest is refused with one
  // ErrorBeep). A line end (CR, LF or CR LF) is Enter, a tab a blank; other control bytes
  // are dropped, so a paste neither breaks nor ends the run.
  static constexpr std::size_t kPasteLimit = 4096;
  void EnqueuePasted(std::string_view text);
  // The text of one text-input event of a window: a single character is a typed key
  // (EnqueueChar), more is pasted text.
  void EnqueueText(std::string_view text);
  // A key without a character (ExtendedKey code): queued as 0, code when two places are
  // free (same refusal rule). The shift bits go into the pointer state.
  void EnqueueKey(std::uint8_t code, unsigned shift = 0);
  // The Break key: BreakProgram when CheckBreak is on.
  void BreakKey();
  // The operator closed the console window: during the run this cancels it (exit code 1);
  // after the end it ends the final wait.
  void CloseRequested();
  int KeyCount() const { return static_cast<int>(queue_.size()); }
  bool KeyOverflow() const { return key_overflow_; }

  // ---- Picture
  // The graphics picture is up (Frontend::ShowPicture) or gone (nullptr); true when the
  // front-end shows it in place of the grid.
  bool ShowPicture(const PictureView* picture) {
    picture_in_place_ = frontend_->ShowPicture(picture);
    return picture_in_place_;
  }
  // Whether the picture now up is shown in place of the grid (its readout then belongs on
  // the status line).
  bool PictureInPlace() const { return picture_in_place_; }

  // ---- Status line
  // Progress outside the grid (Frontend::ShowStatus); empty removes it. Never part of the
  // transcript or the screen.
  void ShowStatus(const std::string& text);
  const std::string& Status() const { return status_; }

  // ---- Tones and time
  void Delay(int milliseconds);
  void Sound(int hertz);
  void NoSound();
  // Sound(1000), Delay(200), NoSound().
  void ErrorBeep();

  // ---- Ending the program
  // Writes "^C" and a line end, marks the run cancelled and ends it with exit code 1.
  [[noreturn]] void BreakProgram();
  // Ends the program at once with the code; the console will not wait at the end.
  [[noreturn]] void HaltNow(int code);
  // End of the run: caption "<name>: finished" or "<name>: cancelled by user"; then, unless
  // HaltNow was used or no operator watches, waits until the operator closes the console.
  void WaitForClose(const std::string& program_name);
  bool Cancelled() const { return cancelled_; }
  bool Finished() const { return finished_; }
  bool QuickExit() const { return quick_exit_; }

  // ---- Pointer
  // Each read handles the front-end's pending events first (never script events).
  int GetPointerX();
  int GetPointerY();
  // Buttons held: 1 left, 2 right, 4 middle.
  int GetPointerButtons();
  bool ShiftHeld();
  const PointerState& Pointer() const { return pointer_; }
  void SetPointerLimit(int max_x, int max_y);
  // Clamps and stores the position as a mouse event would (buttons kept) and moves the
  // screen pointer there where the front-end can.
  void SetPointerPos(int x, int y);
  // Front-ends: a mouse event (position clamped, state replaces the stored bits).
  void SetPointerState(int x, int y, unsigned state);
  // One turn of a loop that waits for the pointer to change (for example until no button
  // is held): lets the front-end deliver its events; takes no key from a key script.
  void LookAtPointer();
  void BusyCursor(bool on) { frontend_->BusyCursor(on); }
  // Pixel size of a console cell (for the text row under the pointer).
  CellSize CellPixels() const { return frontend_->CellPixels(); }

  // ---- Hooks and recording
  // Called every time the program is about to wait for a key (ReadKey with an empty
  // queue), e.g. to present the graphics picture or write a snapshot.
  void AddWaitHook(std::function<void()> hook) { wait_hooks_.push_back(std::move(hook)); }
  // For waits that poll (KeyPressed and the pointer in a loop) instead of blocking in
  // ReadKey: call once when such a wait begins, so the hooks see it as a wait.
  void BeginPollingWait() {
    for (auto& hook : wait_hooks_) hook();
  }
  // Every byte written to the console is appended here (nullptr: none).
  void SetTranscript(std::string* transcript) { transcript_ = transcript; }

 private:
  void Show();
  void Present();
  // The front-end's events, then the end of the run when a terminating signal came.
  void HandleEvents(InputLook look);
  std::uint8_t ReadKeyImpl(bool call_hooks);
  std::uint8_t TakeKey();

  Frontend* frontend_;
  Screen screen_;
  std::vector<std::uint8_t> queue_;
  bool key_overflow_ = false;
  bool check_break_ = true;
  bool check_eof_ = false;
  bool cancelled_ = false;
  bool finished_ = false;
  bool quick_exit_ = false;
  bool close_requested_ = false;
  std::string answer_line_;
  PointerState pointer_;
  std::vector<std::function<void()>> wait_hooks_;
  std::string* transcript_ = nullptr;
  std::string status_;
  bool picture_in_place_ = false;
};

// A computation that may take a while: `text` on the status line while it lasts, then the
// status line as it was.
class StatusWhile {
 public:
  StatusWhile(Console& console, const std::string& text)
      : console_(console), before_(console.Status()) {
    console_.ShowStatus(text);
  }
  ~StatusWhile() { console_.ShowStatus(before_); }
  StatusWhile(const StatusWhile&) = delete;
  StatusWhile& operator=(const StatusWhile&) = delete;

 private:
  Console& console_;
  std::string before_;
};

}  // namespace kevo
