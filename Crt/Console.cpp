#include "Crt/Console.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "Crt/EndSignal.h"
#include "text/KeyCodes.h"

namespace kevo {

void Frontend::Sleep(int milliseconds) {
  if (milliseconds > 0) std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

Console::Console(Frontend& frontend) : frontend_(&frontend) { queue_.reserve(kQueueSize); }

void Console::SetFrontend(Frontend& frontend) { frontend_ = &frontend; }

// ---- Output

void Console::Show() {
  // Whatever one write scrolled, it is shown when the write ends; a write that scrolled six
  // rows or more is drawn whole.
  if (screen_.TakeScrolls() >= 6)
    frontend_->PresentAll(screen_);
  else
    frontend_->Present(screen_);
}

void Console::Present() {
  screen_.TakeScrolls();
  frontend_->Present(screen_);
}

void Console::Write(std::string_view bytes) {
  if (transcript_) transcript_->append(bytes);
  for (char c : bytes) {
    auto byte = static_cast<std::uint8_t>(c);
    if (byte == 7)
      ErrorBeep();
    else
      screen_.WriteByte(byte);
  }
  Show();
  HandleEvents(InputLook::kPump);
}

void Console::TextColor(int colour) { screen_.TextColor(colour); }
void Console::TextBackground(int colour) { screen_.TextBackground(colour); }
void Console::HighVideo() { screen_.HighVideo(); }
void Console::NormVideo() { screen_.NormVideo(); }

void Console::GotoXY(int x, int y) { screen_.GotoXY(x, y); }

void Console::ClrScr() {
  screen_.ClrScr();
  Show();
}

void Console::DelLine() {
  screen_.DelLine();
  Show();
}

// ---- Keys

std::uint8_t Console::TakeKey() {
  std::uint8_t key = queue_.front();
  queue_.erase(queue_.begin());
  if (queue_.empty()) key_overflow_ = false;
  return key;
}

std::uint8_t Console::ReadKey() { return ReadKeyImpl(true); }

std::uint8_t Console::ReadKeyInLine() { return ReadKeyImpl(false); }

std::uint8_t Console::ReadKeyImpl(bool call_hooks) {
  Present();
  HandleEvents(InputLook::kPump);
  if (call_hooks && queue_.empty())
    for (auto& hook : wait_hooks_) hook();
  for (;;) {
    if (cancelled_) throw ProgramExit{1, false};
    if (!queue_.empty()) return TakeKey();
    Present();
    HandleEvents(InputLook::kWait);
  }
}

bool Console::KeyPressed() {
  Present();
  HandleEvents(InputLook::kLook);
  if (cancelled_) throw ProgramExit{1, false};
  return !queue_.empty();
}

bool Console::KeyPressedWhileBusy() {
  Present();
  HandleEvents(InputLook::kBusy);
  if (cancelled_) throw ProgramExit{1, false};
  return !queue_.empty();
}

void Console::FlushKeys() {
  HandleEvents(InputLook::kPump);
  queue_.clear();
  key_overflow_ = false;
}

std::string Console::ReadLine(std::size_t keep) {
  std::string line;
  bool first = true;
  for (;;) {
    std::uint8_t key = first ? ReadKey() : ReadKeyInLine();
    first = false;
    if (key == kKeyEnter) {
      Write("\r\n");
      break;
    }
    if (check_eof_ && key == 26) {
      line.push_back(static_cast<char>(key));
      break;
    }
    if (key == kKeyBackspace) {
      if (!line.empty()) {
        line.pop_back();
        Write("\b");
      }
      continue;
    }
    if (line.size() < kLineLength) {
      line.push_back(static_cast<char>(key));
      Write(std::string_view(&line.back(), 1));
    }
  }
  if (line.size() > keep) line.resize(keep);
  return line;
}

std::string& Console::ReadAnswerLine() {
  answer_line_ = ReadLine(kAnswerLength);
  return answer_line_;
}

// ---- Front-end side of the key queue

void Console::EnqueueChar(std::uint8_t ch) {
  if (finished_) {
    if (ch == kKeyEsc) close_requested_ = true;
    return;
  }
  if (check_break_ && ch == 3) BreakProgram();
  if (!key_overflow_ && queue_.size() < static_cast<std::size_t>(kQueueSize)) {
    queue_.push_back(ch);
  } else {
    key_overflow_ = true;
    ErrorBeep();
  }
}

void Console::EnqueuePasted(std::string_view text) {
  if (finished_) return;
  char previous = 0;
  for (char c : text) {
    const bool after_cr = previous == '\r';
    previous = c;
    std::uint8_t b = static_cast<std::uint8_t>(c);
    if (c == '\n') {
      if (after_cr) continue;
      b = kKeyEnter;
    } else if (c == '\t') {
      b = ' ';
    } else if ((b < 32 && b != kKeyEnter) || b == 127) {
      continue;
    }
    if (queue_.size() >= kPasteLimit) {
      ErrorBeep();
      return;
    }
    queue_.push_back(b);
  }
}

void Console::EnqueueText(std::string_view text) {
  if (text.size() == 1)
    EnqueueChar(static_cast<std::uint8_t>(text[0]));
  else if (!text.empty())
    EnqueuePasted(text);
}

void Console::EnqueueKey(std::uint8_t code, unsigned shift) {
  pointer_.State = (pointer_.State & ~7u) | (shift & 7u);
  if (finished_) return;
  if (!key_overflow_ && queue_.size() + 2 <= static_cast<std::size_t>(kQueueSize)) {
    queue_.push_back(0);
    queue_.push_back(code);
  } else {
    key_overflow_ = true;
    ErrorBeep();
  }
}

void Console::BreakKey() {
  if (check_break_ && !finished_) BreakProgram();
}

void Console::CloseRequested() {
  close_requested_ = true;
  if (finished_) return;
  cancelled_ = true;
  quick_exit_ = true;
  throw ProgramExit{1, true};
}

// ---- Tones and time

void Console::Delay(int milliseconds) { frontend_->Sleep(milliseconds); }

void Console::Sound(int hertz) {
  NoSound();
  frontend_->StartTone(hertz);
}

void Console::NoSound() { frontend_->StopTone(); }

void Console::ErrorBeep() {
  Sound(1000);
  Delay(200);
  NoSound();
}

// ---- Ending the program

void Console::HandleEvents(InputLook look) {
  frontend_->HandleEvents(*this, look);
  // A terminating signal ends the run as Ctrl-C does, without the final wait.
  if (!finished_ && PendingEndSignal() != 0) {
    cancelled_ = true;
    quick_exit_ = true;
    throw ProgramExit{1, false};
  }
}

void Console::BreakProgram() {
  Write("^C\r\n");
  cancelled_ = true;
  throw ProgramExit{1, false};
}

void Console::HaltNow(int code) {
  quick_exit_ = true;
  throw ProgramExit{code, true};
}

void Console::ShowStatus(const std::string& text) {
  if (text == status_) return;
  status_ = text;
  frontend_->ShowStatus(text);
}

void Console::WaitForClose(const std::string& program_name) {
  const std::string caption = program_name + (cancelled_ ? ": cancelled by user" : ": finished");
  frontend_->SetCaption(caption);
  ShowStatus("");
  if (!quick_exit_ && frontend_->Interactive()) {
    // Not every operator sees the caption: the console says how to close it.
    if (WhereX() > 1) Write("\r\n");
    TextColor(11);
    Write(caption + " - press Esc to close");
  }
  finished_ = true;
  Present();
  while (!quick_exit_ && !close_requested_ && frontend_->Interactive() && PendingEndSignal() == 0)
    HandleEvents(InputLook::kWait);
}

// ---- Pointer

int Console::GetPointerX() {
  HandleEvents(InputLook::kPump);
  return pointer_.X;
}

int Console::GetPointerY() {
  HandleEvents(InputLook::kPump);
  return pointer_.Y;
}

int Console::GetPointerButtons() {
  HandleEvents(InputLook::kPump);
  return static_cast<int>((pointer_.State >> 3) & 7u);
}

bool Console::ShiftHeld() {
  HandleEvents(InputLook::kPump);
  return (pointer_.State & kShiftBit) != 0;
}

void Console::LookAtPointer() {
  Present();
  HandleEvents(InputLook::kPointer);
  if (cancelled_) throw ProgramExit{1, false};
}

void Console::SetPointerLimit(int max_x, int max_y) {
  pointer_.MaxX = max_x;
  pointer_.MaxY = max_y;
}

void Console::SetPointerState(int x, int y, unsigned state) {
  pointer_.X = std::clamp(x, -10000, std::max(-10000, pointer_.MaxX));
  pointer_.Y = std::clamp(y, -10000, std::max(-10000, pointer_.MaxY));
  pointer_.State = state;
}

void Console::SetPointerPos(int x, int y) {
  SetPointerState(x, y, pointer_.State);
  frontend_->MovePointer(pointer_.X, pointer_.Y);
}

}  // namespace kevo
