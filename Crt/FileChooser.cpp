#include "Crt/FileChooser.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "Crt/Input.h"
#include "text/Format.h"
#include "text/KeyCodes.h"

namespace kevo {
namespace {

namespace fs = std::filesystem;

constexpr int kVisibleRows = 22;
constexpr char kShortenedMark = '~';

// A folder question (light magenta, the answer white), asked again in place until the answer
// of at most `length` characters begins like a path: besides a drive letter, this system's
// paths begin with a slash or a point.
std::string AskFolderLine(Console& console, std::string_view question, std::size_t length) {
  for (;;) {
    console.TextColor(color::kLightMagenta);
    console.Write(question);
    console.TextColor(color::kWhite);
    std::string answer = console.ReadLine(length);
    const unsigned char c0 = answer.empty() ? 0 : static_cast<unsigned char>(answer[0]);
    const char f = Upper(c0);
    if (!answer.empty() && ((f >= 'A' && f <= 'z') || c0 == '/' || c0 == '.')) return answer;
    RemoveAnsweredRow(console);
  }
}

// The key answering whether the file shown is the start file (light magenta): upper-cased,
// Enter as itself, an extended key as 0.
char AskCorrectStartFile(Console& console) {
  console.TextColor(color::kLightMagenta);
  console.Write("The correct start file            (Y/N) : ");
  const std::uint8_t key = console.ReadKey();
  if (key == 0) {
    console.ReadKeyInLine();
    return 0;
  }
  return Upper(key);
}

std::string TrimRight(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

bool ParseWhole(const std::string& text, int& value) {
  std::size_t b = text.find_first_not_of(' ');
  std::size_t e = text.find_last_not_of(' ');
  if (b == std::string::npos) return false;
  const char* first = text.data() + b;
  const char* last = text.data() + e + 1;
  if (*first == '+') ++first;
  auto [ptr, ec] = std::from_chars(first, last, value);
  return ec == std::errc() && ptr == last;
}

// The name as a cell of the list: the name and at least one blank; a name too long for the
// widest cell keeps its head and tail around a mark.
std::string CellText(const std::string& name, int width) {
  const std::size_t room = static_cast<std::size_t>(width - 1);
  std::string s = name;
  if (s.size() > room) {
    const std::size_t tail = (room - 1) / 2;
    s = name.substr(0, room - 1 - tail) + kShortenedMark + name.substr(name.size() - tail);
  }
  s.resize(static_cast<std::size_t>(width), ' ');
  return s;
}

bool IsFolder(const std::string& folder) {
  std::error_code ec;
  return fs::is_directory(folder.empty() ? fs::path(".") : fs::path(folder), ec);
}

// The folder above `folder` (which ends in "/"), ending in "/"; empty for the current one.
std::string ParentFolder(const std::string& folder) {
  fs::path p = fs::path(folder).parent_path().parent_path();
  std::string s = p.string();
  if (!s.empty() && s.back() != '/') s += '/';
  return s;
}

// A folder name typed at a list: absolute, or below the folder listed.
std::string FolderBelow(const std::string& folder, const std::string& name) {
  if (!name.empty() && name[0] == '/') return FolderFromAnswer(name);
  return FolderFromAnswer(folder + name);
}

void FolderNotFound(Console& console, const std::string& folder) {
  console.TextColor(color::kLightRed);
  console.WriteLn("Folder not found: " + folder);
  console.TextColor(color::kWhite);
}

// Matches by columns of the pattern from its end: next[j] tells whether the rest of the
// pattern after position i matches the name from j on. Linear in the name per pattern
// character, so a typed pattern full of "*" cannot stall the listing.
bool MatchPattern(const std::string& p, const std::string& n) {
  const std::size_t len = n.size();
  std::vector<char> next(len + 1, 0), cur(len + 1, 0);
  next[len] = 1;  // an empty pattern matches only the end of the name
  for (std::size_t i = p.size(); i-- > 0;) {
    const char c = p[i];
    if (c == '*') {
      char any = 0;  // some k >= j with next[k]
      for (std::size_t j = len + 1; j-- > 0;) {
        any = static_cast<char>(any || next[j]);
        cur[j] = any;
      }
    } else {
      for (std::size_t j = 0; j <= len; ++j) {
        if (c == '?') {
          cur[j] =
              static_cast<char>((j < len && next[j + 1]) || ((j == len || n[j] == '.') && next[j]));
        } else {
          cur[j] = static_cast<char>(j < len &&
                                     Upper(static_cast<unsigned char>(c)) ==
                                         Upper(static_cast<unsigned char>(n[j])) &&
                                     next[j + 1]);
        }
      }
    }
    next.swap(cur);
  }
  return next[0] != 0;
}

// The header line of a scan file: kind letter, blank, digit 1-9, blank, digit.
bool IsHeaderLine(const std::string& line, char kind) {
  return line.size() >= 5 && line[0] == kind && line[1] == ' ' && line[2] >= '1' &&
         line[2] <= '9' && line[3] == ' ' && line[4] >= '0' && line[4] <= '9';
}

// Echoes the head of a scan file up to its header line and one line more. False when the
// file cannot be read.
bool EchoHead(Console& console, const std::string& name, char kind) {
  std::ifstream in(name, std::ios::binary);
  if (!in) return false;
  std::string line;
  bool header = false;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() > Console::kAnswerLength) line.resize(Console::kAnswerLength);
    console.WriteLn(line);
    if (header) break;
    header = IsHeaderLine(line, kind);
  }
  return !in.bad();
}

}  // namespace

bool WildcardMatch(const std::string& pattern, const std::string& name) {
  return MatchPattern(pattern, name);
}

std::vector<std::string> MatchingNames(const std::string& folder, const std::string& pattern) {
  std::vector<std::string> names;
  std::error_code ec;
  fs::directory_iterator it(folder.empty() ? fs::path(".") : fs::path(folder), ec);
  if (ec) return names;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::string name = it->path().filename().string();
    if (name.empty() || name[0] == '.') continue;
    if (WildcardMatch(pattern, name)) names.push_back(name);
  }
  auto padded = [](const std::string& s) {
    std::string p = s;
    if (p.size() < 13) p.resize(13, ' ');
    return p;
  };
  std::sort(names.begin(), names.end(),
            [&](const std::string& a, const std::string& b) { return padded(a) < padded(b); });
  return names;
}

std::string FolderFromAnswer(const std::string& answer, bool drive_root) {
  std::string t = answer;
  const bool letter = !t.empty() && std::isalpha(static_cast<unsigned char>(t[0]));
  if (t.size() == 1 && letter) return drive_root ? "/" : "";
  std::replace(t.begin(), t.end(), '\\', '/');
  if (t.size() >= 2 && letter && t[1] == ':') t.erase(0, 2);
  if (!t.empty() && t.back() != '/') t += '/';
  return t;
}

ListLayout LayoutFor(const std::vector<std::string>& names) {
  std::size_t longest = 0;
  for (const std::string& n : names) longest = std::max(longest, n.size());
  for (int per_row : {5, 4, 3, 2}) {
    const int width = Screen::kCols / per_row;
    if (longest + 1 <= static_cast<std::size_t>(width)) return {per_row, width};
  }
  return {1, Screen::kCols};
}

bool HoldsScanFiles(const std::string& folder, const std::string& pattern_start) {
  for (const std::string& name : MatchingNames(folder, "*"))
    for (char cell = '1'; cell <= '8'; ++cell)
      if (WildcardMatch(pattern_start + cell, name)) return true;
  return false;
}

std::string DirectoryList(Console& console, const std::string& folder, const std::string& pattern,
                          FileChoice& choice, const std::string& prompt) {
  console.SetPointerPos(200, console.CellPixels().Height);
  return NameList(console, MatchingNames(folder, pattern), choice, prompt);
}

std::vector<std::string> SeriesStarts(const std::vector<std::string>& names) {
  auto exists = [&](const std::string& n) {
    return std::find(names.begin(), names.end(), n) != names.end();
  };
  auto with_number = [](std::string n, int m) {
    std::string two = TwoDigitStr(m);
    n[10] = two[0];
    n[11] = two[1];
    return n;
  };
  std::vector<std::string> starts;
  for (const std::string& name : names) {
    if (name.size() < 12) continue;
    for (int m = 1; m <= 4; ++m) {
      if (name.substr(10, 2) != TwoDigitStr(m)) continue;
      bool series = true;
      for (int k = m + 1; k <= m + 4 && series; ++k) series = exists(with_number(name, k));
      if (series && m > 1 && exists(with_number(name, m - 1))) series = false;
      if (series) starts.push_back(name);
      break;
    }
  }
  return starts;
}

std::string NameList(Console& console, const std::vector<std::string>& names, FileChoice& choice,
                     const std::string& prompt) {
  const CellSize cell = console.CellPixels();
  const ListLayout layout = LayoutFor(names);
  const int count = static_cast<int>(names.size());
  const int rows_needed = (count + layout.PerRow - 1) / layout.PerRow;
  const int shown = std::min(rows_needed, kVisibleRows);
  int first = 1;  // the list row shown in screen row 2

  auto draw = [&] {
    console.TextColor(color::kYellow);
    for (int r = 0; r < shown; ++r) {
      console.GotoXY(1, 2 + r);
      std::string row;
      for (int k = 0; k < layout.PerRow; ++k) {
        int index = layout.PerRow * (first - 1 + r) + k;
        row += index < count ? CellText(names[index], layout.Width)
                             : std::string(static_cast<std::size_t>(layout.Width), ' ');
      }
      console.Write(row);
    }
  };
  draw();
  console.GotoXY(1, 2 + shown);
  console.TextColor(color::kWhite);
  console.Write(prompt);
  const int answer_x = console.WhereX();
  const int answer_y = console.WhereY();
  while (console.GetPointerButtons() != 0) console.LookAtPointer();

  for (;;) {
    const int x = console.GetPointerX();
    const int row = console.GetPointerY() / cell.Height + 1;
    const int buttons = console.GetPointerButtons();
    if ((buttons & 1) && row >= 2 && row <= shown + 1) {
      const int column = x >= 0 ? x / (layout.Width * cell.Width) : -1;
      const int index = layout.PerRow * (row - 2 + first - 1) + column;
      if (column >= 0 && column < layout.PerRow && index < count) {
        const std::string& name = names[index];
        console.GotoXY(column * layout.Width + 1, row);
        console.TextColor(color::kYellow);
        console.TextBackground(color::kLightMagenta);
        console.Write(CellText(name, layout.Width));
        console.TextBackground(color::kBlack);
        console.GotoXY(answer_x, answer_y);
        console.TextColor(color::kWhite);
        console.WriteLn(name);
        choice.PickedByMouse = true;
        choice.PickedName = name;
        choice.PickedColumn = column + 1;
        return name;
      }
    } else if (row >= 24 && first - 1 + kVisibleRows < rows_needed) {
      ++first;
      draw();
      console.TextColor(color::kWhite);
      console.GotoXY(answer_x, answer_y);
    } else if (row <= 1 && first > 1) {
      --first;
      draw();
      console.TextColor(color::kWhite);
      console.GotoXY(answer_x, answer_y);
    }
    if (console.KeyPressed()) {
      console.TextColor(color::kWhite);
      choice.PickedByMouse = false;
      return console.ReadLine(Console::kAnswerLength);
    }
    console.Delay(10);  // a waiting loop: do not spin
  }
}

ChooserResult ChooseNumberedFiles(Console& console, char mode, const ChooserPatterns& patterns,
                                  FileChoice& choice) {
  enum class Step { kPath, kTopList, kWorkingList, kCell, kStart, kConfirm };
  // Every name is listed; a folder holding scan files of the run's kind is the run folder,
  // wherever it is named, and the cell is asked next.
  const std::string pattern = "*";
  const std::string scan_pattern = "*" + patterns.ExtensionStart;
  auto is_run = [&](const std::string& folder) {
    if (mode == 'A') return !MatchingNames(folder, "*." + patterns.SeriesExtension).empty();
    return HoldsScanFiles(folder, scan_pattern);
  };
  std::string not_found;  // a folder named at a list that does not exist
  Step step = Step::kPath;
  std::string path, working, run, ext_start, found;
  int cell = 1, first_found_number = 1, start = 1, file_step = 1;
  int default_start = 1;
  bool advanced_cell = false;
  for (;;) {
    switch (step) {
      case Step::kPath: {
        console.ClrScr();
        if (!choice.KnownFolder.empty()) {
          path = choice.KnownFolder;
          step = Step::kTopList;
          break;
        }
        for (;;) {
          const std::string answer = AskFolderLine(console, "device with path (Y=restart;Z=exit) ",
                                                   Console::kAnswerLength);
          const char f = Upper(static_cast<unsigned char>(answer[0]));
          if (f == 'Z') console.HaltNow(0);
          if (f == 'Y') return ChooserResult::kRestart;
          path = FolderFromAnswer(answer);
          if (IsFolder(path)) break;
          FolderNotFound(console, path);
        }
        step = Step::kTopList;
        if (is_run(path)) {
          run = path;
          working = ParentFolder(path);
          step = Step::kCell;
        }
        break;
      }
      case Step::kTopList:
      case Step::kWorkingList: {
        const bool top = step == Step::kTopList;
        if (!not_found.empty()) {
          console.ClrScr();
          FolderNotFound(console, not_found);
          not_found.clear();
        }
        const std::string& listed = top ? path : working;
        std::string name = TrimRight(DirectoryList(console, listed, pattern, choice));
        if (name.empty()) {
          choice.KnownFolder.clear();
          step = Step::kPath;
          break;
        }
        const std::string folder = FolderBelow(listed, name);
        if (!IsFolder(folder)) {
          not_found = folder;
          break;
        }
        if (top && !is_run(folder)) {
          working = folder;
          console.ClrScr();
          step = Step::kWorkingList;
          break;
        }
        if (top) working = ParentFolder(folder);
        run = folder;
        if (mode == 'A') {
          console.AnswerLine() = run +
                                 "???"
                                 "-??_?." +
                                 patterns.SeriesExtension;
          return ChooserResult::kChosen;
        }
        step = Step::kCell;
        break;
      }
      case Step::kCell: {
        console.Write("Number of the cell  (>8 back to the directory)    :  ");
        std::string answer = console.ReadLine(Console::kAnswerLength);
        const int answer_row = console.WhereY() - 1;
        if (TrimRight(answer).empty()) {
          cell = 1;
          WriteDefaultInPlace(console, 54, "1");
        } else if (!ParseWhole(answer, cell) || cell < 1) {
          // Cells are numbered from 1; a cell of 0 or below would walk up through every
          // number to the first cell with files.
          RemoveAnsweredRow(console);
          break;
        }
        if (cell > 8) {
          console.ClrScr();
          step = Step::kWorkingList;
          break;
        }
        advanced_cell = false;
        found.clear();
        for (;;) {
          std::vector<std::string> m =
              MatchingNames(run, "*" + patterns.ExtensionStart + std::to_string(cell));
          if (!m.empty()) {
            found = m.front();
            break;
          }
          if (cell >= 8) break;
          ++cell;
          advanced_cell = true;
          console.GotoXY(54, answer_row);
          console.Write(IntStr(cell) + std::string(8, ' '));
        }
        if (found.empty()) {
          console.GotoXY(1, answer_row);
          console.DelLine();
          console.TextColor(color::kLightRed);
          console.WriteLn("No scan files " + scan_pattern + "1 to " + scan_pattern + "8 in " +
                          (run.empty() ? std::string("./") : run));
          console.TextColor(color::kWhite);
          break;
        }
        if (advanced_cell) {
          console.GotoXY(54, answer_row);
          if (console.ReadKey() != kKeyEnter) {
            console.GotoXY(1, answer_row);
            console.DelLine();
            break;
          }
          console.GotoXY(1, answer_row + 1);
        }
        choice.NumberDigits = std::max(0, static_cast<int>(found.size()) - 4);
        ext_start = found.substr(static_cast<std::size_t>(choice.NumberDigits), 3);
        if (!ParseWhole(found.substr(0, static_cast<std::size_t>(choice.NumberDigits)),
                        first_found_number))
          first_found_number = 1;
        default_start = 1;
        step = Step::kStart;
        break;
      }
      case Step::kStart: {
        for (;;) {
          console.Write("Number of the  starting file                      :  ");
          std::string answer = console.ReadLine(Console::kAnswerLength);
          if (TrimRight(answer).empty()) {
            start = default_start;
            WriteDefaultInPlace(console, 54, IntStr(start));
            break;
          }
          if (ParseWhole(answer, start) && start >= 0) break;
          RemoveAnsweredRow(console);
        }
        for (;;) {
          console.Write("What sequence of files (each 1. 2. n.)are desired :  ");
          std::string answer = console.ReadLine(Console::kAnswerLength);
          if (TrimRight(answer).empty()) {
            file_step = 1;
            WriteDefaultInPlace(console, 54, "1");
            break;
          }
          if (ParseWhole(answer, file_step) && file_step >= 1) break;
          RemoveAnsweredRow(console);
        }
        const std::string name =
            run + ZeroPadStr(start, choice.NumberDigits) + ext_start + std::to_string(cell);
        std::error_code ec;
        if (!fs::is_regular_file(name, ec)) {
          default_start = first_found_number;
          // Both answer rows go: the start number is asked again on its own row.
          RemoveAnsweredRow(console);
          RemoveAnsweredRow(console);
          break;
        }
        step = Step::kConfirm;
        break;
      }
      case Step::kConfirm: {
        const std::string name =
            run + ZeroPadStr(start, choice.NumberDigits) + ext_start + std::to_string(cell);
        const bool read = EchoHead(console, name, patterns.DataKind);
        for (;;) {
          const char k = AskCorrectStartFile(console);
          bool accept = k == kKeyEnter || k == 'Y';
          if (k == 'N' && !choice.KnownFolder.empty() && choice.PickedByMouse) accept = true;
          if (accept) {
            console.WriteLn(k == 'N' ? "N" : "Y");
            console.TextColor(color::kWhite);
            if (!read) {
              console.WriteLn("File not found. New attempt ?");
              step = Step::kPath;
              break;
            }
            choice.StartFileName = name;
            choice.StartNumber = start;
            choice.FileStep = file_step;
            choice.CellNumber = cell;
            choice.Extension = ext_start + std::to_string(cell);
            return ChooserResult::kChosen;
          }
          if (k == 'N') {
            console.WriteLn("N");
            console.TextColor(color::kWhite);
            console.ClrScr();
            step = Step::kTopList;
            break;
          }
          console.GotoXY(1, console.WhereY());
          console.DelLine();
        }
        break;
      }
    }
  }
}

ChooserResult ChooseSeriesFiles(Console& console, char mode, const ChooserPatterns& patterns,
                                FileChoice& choice) {
  for (;;) {  // the folder question (mode A)
    std::string pattern;
    if (mode == 'A') {
      console.ClrScr();
      console.SetPointerPos(200, console.CellPixels().Height);
      for (;;) {
        const std::string answer =
            AskFolderLine(console, "device with path way (Y=restart; Z=exit) ", 80);
        const char f = Upper(static_cast<unsigned char>(answer[0]));
        console.GotoXY(42, console.WhereY() - 1);
        console.TextColor(color::kYellow);
        console.Write(std::string(1, answer[0]));
        console.GotoXY(1, console.WhereY() + 1);
        console.TextColor(color::kWhite);
        if (f == 'Z') console.HaltNow(0);
        if (f == 'Y') return ChooserResult::kRestart;
        pattern = FolderFromAnswer(answer, false) + "*." + patterns.SeriesExtension;
        break;
      }
    } else {
      pattern = console.AnswerLine();
    }
    const std::size_t slash = pattern.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "" : pattern.substr(0, slash + 1);
    const std::string name_pattern =
        slash == std::string::npos ? pattern : pattern.substr(slash + 1);

    bool ask_folder = false;
    while (!ask_folder) {  // the list of series
      const std::vector<std::string> starts = SeriesStarts(MatchingNames(folder, name_pattern));
      console.SetPointerPos(200, console.CellPixels().Height);
      std::string name = TrimRight(NameList(console, starts, choice, "File name"));
      if (name.empty()) {
        if (mode != 'A') return ChooserResult::kRestart;
        ask_folder = true;
        break;
      }
      std::string full = name.find_first_of("/\\") != std::string::npos
                             ? FolderFromAnswer(name, false)
                             : folder + name;
      if (!full.empty() && full.back() == '/') full.pop_back();
      std::error_code ec;
      if (!fs::is_regular_file(full, ec)) {
        console.WriteLn("File not found. New attempt ?");
        continue;
      }
      const bool read = EchoHead(console, full, patterns.DataKind);
      for (;;) {
        const char k = AskCorrectStartFile(console);
        if (k == kKeyEnter || k == 'Y') {
          console.WriteLn("Y");
          console.TextColor(color::kWhite);
          if (!read) {
            console.WriteLn("File not found. New attempt ?");
            break;
          }
          int number = 1;
          if (full.size() < 2 || !ParseWhole(full.substr(full.size() - 2), number)) number = 1;
          choice.StartFileName = full;
          choice.StartNumber = number;
          choice.FileStep = 1;
          return ChooserResult::kChosen;
        }
        if (k == 'N') {
          if (mode != 'A') return ChooserResult::kRestart;
          console.WriteLn("N");
          console.TextColor(color::kWhite);
          console.ClrScr();
          break;
        }
        console.GotoXY(1, console.WhereY());
        console.DelLine();
      }
    }
  }
}

}  // namespace kevo
