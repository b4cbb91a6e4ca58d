#include "frontends/TerminalFrontend.h"

#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "Crt/Console.h"
#include "Crt/EndSignal.h"
#include "text/CodePage.h"

namespace kevo {
namespace {

const std::array<std::string, 256>& GlyphTable() {
  static const std::array<std::string, 256> table = [] {
    std::array<std::string, 256> t;
    for (int b = 0; b < 256; ++b) {
      const char32_t cp = b < 32 || b == 127 ? U' ' : Cp1252ToUnicode(static_cast<std::uint8_t>(b));
      AppendUtf8(t[b], cp);
    }
    return t;
  }();
  return table;
}

// Console colour number (blue = 1, red = 4) to the ANSI colour index (red = 1, blue = 4).
constexpr int kAnsiOf[8] = {0, 4, 2, 6, 1, 5, 3, 7};

TerminalKey Char(std::uint8_t c) { return {TerminalKey::Kind::kChar, c, 0, 0, 0}; }
TerminalKey Key(std::uint8_t c, unsigned shift) {
  return {TerminalKey::Kind::kKey, c, shift, 0, 0};
}

// An SGR mouse report: button code, column, row; `press` for M, false for m (release).
TerminalKey Mouse(int b, int column, int row, bool press) {
  unsigned bits = 0;
  if (b & 4) bits |= kShiftBit;
  if (b & 8) bits |= kAltBit;
  if (b & 16) bits |= kCtrlBit;
  if (press && (b & 64) == 0) {
    switch (b & 3) {
      case 0:
        bits |= kLeftButtonBit;
        break;
      case 1:
        bits |= kMiddleButtonBit;
        break;
      case 2:
        bits |= kRightButtonBit;
        break;
      default:
        break;
    }
  }
  return {TerminalKey::Kind::kMouse, 0, bits, column, row};
}

// The largest number a sequence's parameter may have (xterm's own limit); a larger one makes
// the sequence unknown.
constexpr int kLargestParameter = 65535;

// Shift bits of an xterm modifier parameter (2 Shift, 3 Alt, 5 Ctrl, ...).
unsigned Modifiers(int param) {
  if (param < 2) return 0;
  unsigned m = static_cast<unsigned>(param - 1);
  unsigned bits = 0;
  if (m & 1) bits |= kShiftBit;
  if (m & 2) bits |= kAltBit;
  if (m & 4) bits |= kCtrlBit;
  return bits;
}

int LetterKey(char final) {
  switch (final) {
    case 'A':
      return kKeyUp;
    case 'B':
      return kKeyDown;
    case 'C':
      return kKeyRight;
    case 'D':
      return kKeyLeft;
    case 'H':
      return kKeyHome;
    case 'F':
      return kKeyEnd;
    case 'P':
      return kKeyF1;
    case 'Q':
      return kKeyF1 + 1;
    case 'R':
      return kKeyF1 + 2;
    case 'S':
      return kKeyF1 + 3;
    default:
      return -1;
  }
}

int TildeKey(int n) {
  switch (n) {
    case 1:
    case 7:
      return kKeyHome;
    case 2:
      return kKeyIns;
    case 3:
      return kKeyDel;
    case 4:
    case 8:
      return kKeyEnd;
    case 5:
      return kKeyPgUp;
    case 6:
      return kKeyPgDn;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
      return kKeyF1 + (n - 11);
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      return kKeyF1 + 5 + (n - 17);
    case 23:
      return kKeyF11;
    case 24:
      return kKeyF12;
    default:
      return -1;
  }
}

// ---- Restoring the terminal on every way out (signal handlers need plain globals).
struct RestoreRecord {
  volatile sig_atomic_t Active = 0;
  int FdIn = -1;
  int FdOut = -1;
  struct termios Saved {};
};
RestoreRecord g_restore;
constexpr char kLeaveSequence[] =
    "\x1b[?2004l\x1b[?1006l\x1b[?1002l\x1b[?1000l\x1b[0m\x1b[?25h\x1b[?1049l";

void RestoreTerminalNow() {
  if (!g_restore.Active) return;
  g_restore.Active = 0;
  ssize_t ignored = ::write(g_restore.FdOut, kLeaveSequence, sizeof kLeaveSequence - 1);
  (void)ignored;
  ::tcsetattr(g_restore.FdIn, TCSAFLUSH, &g_restore.Saved);
}

volatile sig_atomic_t g_resized = 0;
void OnResize(int) { g_resized = 1; }

void OnEndSignal(int) {
  RestoreTerminalNow();
  ::_exit(1);
}

void OnFatalSignal(int sig) {
  RestoreTerminalNow();
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

void InstallRestoreHandlers() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  std::atexit(RestoreTerminalNow);
  struct sigaction sa {};
  sigemptyset(&sa.sa_mask);
  sa.sa_handler = OnEndSignal;
  // SIGTERM, SIGINT and SIGHUP end the run through the console (Crt/EndSignal.h), which
  // restores the terminal on its way out; SIGQUIT ends at once.
  ::sigaction(SIGQUIT, &sa, nullptr);
  CatchEndSignals();
  sa.sa_handler = OnResize;
  ::sigaction(SIGWINCH, &sa, nullptr);
  sa.sa_handler = OnFatalSignal;
  sa.sa_flags = SA_RESETHAND;
  for (int sig : {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL}) ::sigaction(sig, &sa, nullptr);
}

}  // namespace

std::string_view CellGlyph(std::uint8_t byte) { return GlyphTable()[byte]; }

std::string AttrToSgr(std::uint8_t attr) {
  int fg = AttrForeground(attr);
  int bg = AttrBackground(attr);
  int fg_code = fg < 8 ? 30 + kAnsiOf[fg] : 90 + kAnsiOf[fg - 8];
  int bg_code = 40 + kAnsiOf[bg];
  return "\x1b[0;" + std::to_string(fg_code) + ";" + std::to_string(bg_code) + "m";
}

std::vector<TerminalKey> DecodeTerminalInput(std::string& pending, bool flush) {
  std::vector<TerminalKey> keys;
  std::size_t i = 0;
  const std::string& s = pending;
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  while (i < s.size()) {
    unsigned char c = byte(i);
    if (c == 0x1b) {
      if (i + 1 >= s.size()) {
        if (!flush) break;
        keys.push_back(Char(27));
        ++i;
        continue;
      }
      char next = s[i + 1];
      if (next == '[' || next == 'O') {
        // Parameters, then a final byte 0x40..0x7E.
        std::size_t j = i + 2;
        while (j < s.size() && byte(j) >= 0x20 && byte(j) < 0x40) ++j;
        if (j >= s.size()) {
          if (!flush) break;
          keys.push_back(Char(27));  // an unfinished sequence: give out what was typed
          ++i;
          continue;
        }
        std::string params = s.substr(i + 2, j - i - 2);
        char final = s[j];
        std::vector<int> nums;
        bool too_large = false;  // a number no key or screen cell has
        {
          int v = 0;
          bool any = false;
          for (char p : params) {
            if (p >= '0' && p <= '9') {
              v = v * 10 + (p - '0');
              if (v > kLargestParameter) {
                too_large = true;
                v = kLargestParameter;
              }
              any = true;
            } else if (p == ';') {
              nums.push_back(any ? v : 1);
              v = 0;
              any = false;
            }
          }
          if (any || !params.empty()) nums.push_back(any ? v : 1);
        }
        if (too_large) {  // dropped whole, as a sequence of no known key
          i = j + 1;
          continue;
        }
        if (!params.empty() && params[0] == '<') {
          if ((final == 'M' || final == 'm') && nums.size() == 3)
            keys.push_back(Mouse(nums[0], nums[1], nums[2], final == 'M'));
          i = j + 1;
          continue;
        }
        int code = -1;
        unsigned shift = 0;
        if (final == '~' && !nums.empty() && (nums[0] == 200 || nums[0] == 201)) {
          TerminalKey bound;
          bound.Type =
              nums[0] == 200 ? TerminalKey::Kind::kPasteBegin : TerminalKey::Kind::kPasteEnd;
          keys.push_back(bound);
          i = j + 1;
          continue;
        }
        if (final == '~') {
          code = nums.empty() ? -1 : TildeKey(nums[0]);
          if (nums.size() > 1) shift = Modifiers(nums[1]);
        } else {
          code = LetterKey(final);
          if (nums.size() > 1) shift = Modifiers(nums[1]);
        }
        if (code >= 0) keys.push_back(Key(static_cast<std::uint8_t>(code), shift));
        i = j + 1;
        continue;
      }
      keys.push_back(Char(27));  // Esc followed by an ordinary key (Alt+key)
      ++i;
      continue;
    }
    if (c == 127) {
      keys.push_back(Char(8));
      ++i;
      continue;
    }
    if (c < 0x80) {
      keys.push_back(Char(c));
      ++i;
      continue;
    }
    // UTF-8 sequence.
    std::size_t len = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    if (len == 0) {
      keys.push_back(Char(c));  // not UTF-8: taken as a Windows-1252 byte
      ++i;
      continue;
    }
    if (i + len > s.size()) {
      if (!flush) break;
      ++i;  // a cut sequence is dropped
      continue;
    }
    char32_t cp = c & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
    bool ok = true;
    for (std::size_t k = 1; k < len; ++k) {
      unsigned char cc = byte(i + k);
      if ((cc & 0xC0) != 0x80) ok = false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    if (!ok) {
      keys.push_back(Char(c));
      ++i;
      continue;
    }
    int b = UnicodeToCp1252(cp);
    if (b >= 0) keys.push_back(Char(static_cast<std::uint8_t>(b)));
    i += len;
  }
  pending.erase(0, i);
  return keys;
}

TerminalFrontend::TerminalFrontend(int in_fd, int out_fd) : in_fd_(in_fd), out_fd_(out_fd) {
  struct termios saved {};
  if (!::isatty(in_fd_) || ::tcgetattr(in_fd_, &saved) != 0)
    throw std::runtime_error("the standard input is not a terminal");
  g_restore.FdIn = in_fd_;
  g_restore.FdOut = out_fd_;
  g_restore.Saved = saved;
  InstallRestoreHandlers();
  struct termios raw = saved;
  raw.c_iflag &=
      ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  g_restore.Active = 1;
  ::tcsetattr(in_fd_, TCSAFLUSH, &raw);
  active_ = true;
  // Alternate screen, cleared; mouse reports of presses, drags and releases (SGR form);
  // pasted text bracketed, so that it arrives whole.
  Out("\x1b[?1049h\x1b[0m\x1b[2J\x1b[H\x1b[?1000h\x1b[?1002h\x1b[?1006h\x1b[?2004h");
  WaitForRoom();
  AskDeviceAttributes();
}

void TerminalFrontend::AskDeviceAttributes() {
  // Terminals answer at once; one that does not answer (or is slow over a long line) costs
  // no more than this wait, and an answer that comes later is taken out of the input.
  constexpr auto kAnswerWait = std::chrono::milliseconds(400);
  Out("\x1b[c");
  attributes_pending_ = true;
  const auto end = std::chrono::steady_clock::now() + kAnswerWait;
  for (;;) {
    if (const std::optional<bool> sixel = TakeDeviceAttributes(pending_)) {
      attributes_pending_ = false;
      sixel_ = *sixel;
      return;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    if (left.count() <= 0 || hung_up_) return;
    ReadAvailable(static_cast<int>(left.count()));
  }
}

void TerminalFrontend::WaitForRoom() {
  bool told = false;
  int told_cols = -1, told_rows = -1;
  for (;;) {
    struct winsize ws {};
    if (::ioctl(out_fd_, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0 || ws.ws_row == 0)
      return;  // a terminal that does not tell its size: go on
    if (ws.ws_col >= Screen::kCols && ws.ws_row >= Screen::kRows) {
      if (told) Out("\x1b[0m\x1b[2J\x1b[H");
      return;
    }
    const std::string size = std::to_string(ws.ws_col) + " x " + std::to_string(ws.ws_row);
    if (!told || ws.ws_col != told_cols || ws.ws_row != told_rows) {
      Out("\x1b[0m\x1b[2J\x1b[HKEVO needs a terminal of at least 80 x 25 characters; this one "
          "has " +
          size + ".\r\nEnlarge it to go on, or press Esc to end.");
      told = true;
      told_cols = ws.ws_col;
      told_rows = ws.ws_row;
    }
    pending_.clear();
    ReadAvailable(250);
    const bool esc = pending_ == "\x1b";
    const bool ctrl_c = pending_.find('\x03') != std::string::npos;
    pending_.clear();
    if (esc || ctrl_c || hung_up_) {
      Restore();
      throw std::runtime_error("the terminal has " + size +
                               " characters; the console needs at least 80 x 25");
    }
  }
}

TerminalFrontend::~TerminalFrontend() { Restore(); }

void TerminalFrontend::Restore() {
  if (!active_) return;
  active_ = false;
  RestoreTerminalNow();
}

void TerminalFrontend::Out(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(out_fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void TerminalFrontend::Draw(const Screen& screen, bool all) {
  std::string out = "\x1b[?25l";
  int last_attr = -1;
  int at_row = -1;
  int at_col = -1;
  for (int r = 0; r < Screen::kRows; ++r) {
    for (int c = 0; c < Screen::kCols; ++c) {
      const Cell& cell = screen.At(c, r);
      Cell& shown = shown_[r * Screen::kCols + c];
      if (!all && shown_valid_ && shown == cell) continue;
      if (at_row != r || at_col != c)
        out += "\x1b[" + std::to_string(r + 1) + ";" + std::to_string(c + 1) + "H";
      if (cell.Attr != last_attr) {
        out += AttrToSgr(cell.Attr);
        last_attr = cell.Attr;
      }
      out += CellGlyph(cell.Ch);
      shown = cell;
      at_row = r;
      at_col = c + 1;
    }
  }
  shown_valid_ = true;
  out += "\x1b[" + std::to_string(screen.CursorY() + 1) + ";" +
         std::to_string(screen.CursorX() + 1) + "H\x1b[?25h";
  Out(out);
}

namespace {

// The rows of the terminal on `fd` (0 when unknown).
int TerminalRows(int fd) {
  struct winsize ws {};
  return ::ioctl(fd, TIOCGWINSZ, &ws) == 0 ? ws.ws_row : 0;
}

// Writes `text` on the terminal row `row` (1-based) and puts the cursor back.
std::string OnRow(int row, const std::string& text) {
  return "\x1b"
         "7\x1b[" +
         std::to_string(row) + ";1H\x1b[0m\x1b[2K" + text +
         "\x1b"
         "8";
}

std::string TitleText(const std::string& caption, const std::string& status) {
  return status.empty() ? caption : caption + "  -  " + status;
}

}  // namespace

bool TerminalFrontend::ShowPicture(const PictureView* picture) {
  if (picture != nullptr) {
    picture_ = *picture;
    picture_up_ = true;
    DrawPicture(true);
    return true;
  }
  if (!picture_up_) return false;
  picture_up_ = false;
  picture_shown_.clear();
  sixel_shown_.clear();
  braille_shown_.clear();
  // The grid comes back whole.
  Out("\x1b[0m\x1b[2J");
  shown_valid_ = false;
  if (!caption_.empty()) SetCaption(caption_);
  return false;
}

namespace {

int ForegroundSgr(int colour) {
  return colour < 8 ? 30 + kAnsiOf[colour] : 90 + kAnsiOf[colour - 8];
}

// The text that draws the cells of a picture that differ from those shown (all of them with
// `all`): each cell's colours (`sgr`, written where they change) and its glyph.
template <typename CellT, typename Sgr, typename Glyph>
std::string CellPictureText(const std::vector<CellT>& cells, const std::vector<CellT>& shown,
                            bool all, int cols, int rows, Sgr sgr, Glyph glyph) {
  std::string out = "\x1b[?25l";
  if (all) out += "\x1b[0m\x1b[2J";
  std::string last_sgr;
  int at_row = -1, at_col = -1;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < cols; ++c) {
      const std::size_t i = static_cast<std::size_t>(r) * cols + c;
      if (!all && i < shown.size() && shown[i] == cells[i]) continue;
      if (at_row != r || at_col != c)
        out += "\x1b[" + std::to_string(r + 1) + ";" + std::to_string(c + 1) + "H";
      const std::string colours = sgr(cells[i]);
      if (colours != last_sgr) {
        out += colours;
        last_sgr = colours;
      }
      out += glyph(cells[i]);
      at_row = r;
      at_col = c + 1;
    }
  }
  out += "\x1b[0m";
  return out;
}

}  // namespace

void TerminalFrontend::DrawPicture(bool all) {
  struct winsize ws {};
  int cols = Screen::kCols, rows = Screen::kRows + 1;
  if (::ioctl(out_fd_, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 1) {
    cols = ws.ws_col;
    rows = ws.ws_row;
  }
  const int picture_rows = rows - 1;  // the last row holds the status
  if (cols != picture_columns_ || picture_rows != picture_rows_) all = true;
  if (sixel_ && ws.ws_xpixel > 0 && ws.ws_ypixel > 0 && ws.ws_col > 0 && ws.ws_row > 1) {
    DrawSixelPicture(all, cols, rows, ws.ws_xpixel, ws.ws_ypixel / ws.ws_row * picture_rows);
    return;
  }
  std::string out;
  if (braille_) {
    std::vector<BrailleCell> cells = BrailleCells(picture_, cols, picture_rows);
    out = CellPictureText(
        cells, braille_shown_, all, cols, picture_rows,
        [](const BrailleCell& cell) {
          return "\x1b[0;" + std::to_string(ForegroundSgr(cell.Colour)) + ";40m";
        },
        [](const BrailleCell& cell) { return BrailleGlyph(cell.Dots); });
    braille_shown_ = std::move(cells);
  } else {
    std::vector<HalfBlockCell> cells = HalfBlockCells(picture_, cols, picture_rows);
    out = CellPictureText(
        cells, picture_shown_, all, cols, picture_rows,
        [](const HalfBlockCell& cell) {
          const int bg =
              cell.Bottom < 8 ? 40 + kAnsiOf[cell.Bottom] : 100 + kAnsiOf[cell.Bottom - 8];
          return "\x1b[0;" + std::to_string(ForegroundSgr(cell.Top)) + ";" + std::to_string(bg) +
                 "m";
        },
        [](const HalfBlockCell&) { return std::string("\xE2\x96\x80"); });  // upper half block
    picture_shown_ = std::move(cells);
  }
  picture_columns_ = cols;
  picture_rows_ = picture_rows;
  if (all) out += OnRow(rows, status_);
  Out(out);
}

void TerminalFrontend::DrawSixelPicture(bool all, int cols, int rows, int pixel_width,
                                        int pixel_height) {
  // xterm's largest sixel image by default.
  constexpr int kLargestImage = 1000;
  const PixelSize size =
      FitPicture(picture_.Width, picture_.Height, std::min(pixel_width, kLargestImage),
                 std::min(pixel_height, kLargestImage));
  std::vector<std::uint8_t> grid = ColourGrid(picture_, size.Width, size.Height);
  if (!all && grid == sixel_shown_) return;
  // Cleared in black, whatever the terminal's own background, as the graphics window is.
  std::string out = "\x1b[?25l";
  if (all) out += "\x1b[0;40m\x1b[2J\x1b[0m";
  out += "\x1b[H" + SixelImage(grid, size.Width, size.Height);
  sixel_shown_ = std::move(grid);
  picture_columns_ = cols;
  picture_rows_ = rows - 1;
  if (all) out += OnRow(rows, status_);
  Out(out);
}

void TerminalFrontend::Present(Screen& screen) {
  screen.TakeDirty();
  if (picture_up_) {
    DrawPicture(false);
    return;
  }
  if (g_resized) {
    // The terminal changed its size and may have moved what it showed: draw anew.
    g_resized = 0;
    Out("\x1b[0m\x1b[2J");
    Draw(screen, true);
    if (!caption_.empty()) SetCaption(caption_);
    return;
  }
  Draw(screen, false);
}

void TerminalFrontend::PresentAll(Screen& screen) {
  screen.TakeDirty();
  if (picture_up_) {
    DrawPicture(true);
    return;
  }
  Draw(screen, true);
}

void TerminalFrontend::SetCaption(const std::string& caption) {
  caption_ = caption;
  // The window title, and the line below the grid where the terminal has one (not every
  // terminal shows its title); a status shown there moves one row down, where there is one.
  const int rows = TerminalRows(out_fd_);
  std::string out =
      "\x1b]0;" + TitleText(caption, rows > Screen::kRows + 1 ? "" : status_) + "\x07";
  if (rows > Screen::kRows) out += OnRow(Screen::kRows + 1, caption);
  if (rows > Screen::kRows + 1) out += OnRow(Screen::kRows + 2, status_);
  Out(out);
}

void TerminalFrontend::ShowStatus(const std::string& text) {
  status_ = text;
  const int rows = TerminalRows(out_fd_);
  if (picture_up_) {
    Out(OnRow(rows > 1 ? rows : Screen::kRows + 1, text));
    return;
  }
  if (rows > Screen::kRows + 1)
    Out(OnRow(Screen::kRows + 2, text));
  else if (rows > Screen::kRows && caption_.empty())
    Out(OnRow(Screen::kRows + 1, text));
  else
    Out("\x1b]0;" + TitleText(caption_, text) + "\x07");
}

void TerminalFrontend::StartTone(int hertz) {
  (void)hertz;
  Out("\x07");  // a terminal sounds no frequency: its bell
}

bool TerminalFrontend::ReadAvailable(int timeout_ms) {
  struct pollfd pfd {
    in_fd_, POLLIN, 0
  };
  int r = ::poll(&pfd, 1, timeout_ms);
  if (r <= 0) return false;
  char buf[256];
  ssize_t n = ::read(in_fd_, buf, sizeof buf);
  if (n > 0) {
    pending_.append(buf, static_cast<std::size_t>(n));
    return true;
  }
  if (n == 0 || (pfd.revents & (POLLHUP | POLLERR))) hung_up_ = true;
  return false;
}

void TerminalFrontend::Deliver(Console& console, const std::vector<TerminalKey>& keys) {
  for (const TerminalKey& k : keys) {
    if (k.Type == TerminalKey::Kind::kPasteBegin) {
      in_paste_ = true;
      pasted_.clear();
    } else if (k.Type == TerminalKey::Kind::kPasteEnd) {
      in_paste_ = false;
      std::string text;
      text.swap(pasted_);
      console.EnqueuePasted(text);
    } else if (in_paste_) {
      if (k.Type == TerminalKey::Kind::kChar && pasted_.size() <= Console::kPasteLimit)
        pasted_.push_back(static_cast<char>(k.Code));
    } else if (k.Type == TerminalKey::Kind::kChar) {
      console.EnqueueChar(k.Code);
    } else if (k.Type == TerminalKey::Kind::kKey) {
      console.EnqueueKey(k.Code, k.Shift);
    } else {
      // The middle of the cell, in the pixels of a console window of CellPixels cells.
      const CellSize cell = CellPixels();
      console.SetPointerState((k.Column - 1) * cell.Width + cell.Width / 2,
                              (k.Row - 1) * cell.Height + cell.Height / 2, k.Shift);
    }
  }
}

void TerminalFrontend::HandleEvents(Console& console, InputLook look) {
  if (!active_) return;
  if (look == InputLook::kWait) {
    // A terminating signal ends the wait (the console ends the run).
    while (!ReadAvailable(250) && !hung_up_ && PendingEndSignal() == 0) {
    }
  } else if (look == InputLook::kPointer) {
    ReadAvailable(10);  // a waiting loop: do not spin
    while (ReadAvailable(0)) {
    }
  } else {
    while (ReadAvailable(0)) {
    }
  }
  if (attributes_pending_ && TakeDeviceAttributes(pending_)) attributes_pending_ = false;
  std::vector<TerminalKey> keys = DecodeTerminalInput(pending_, false);
  if (!pending_.empty()) {
    // An Esc or a cut sequence: give the terminal a moment to send the rest.
    ReadAvailable(30);
    std::vector<TerminalKey> more = DecodeTerminalInput(pending_, true);
    keys.insert(keys.end(), more.begin(), more.end());
  }
  if (hung_up_ && keys.empty()) {
    console.CloseRequested();  // the terminal went away: nobody can answer any more
    return;
  }
  Deliver(console, keys);
}

}  // namespace kevo
