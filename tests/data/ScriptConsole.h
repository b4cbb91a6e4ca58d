// A console for the data dialogue driven by scripted keys and lines. It keeps the rows of
// text as written (line ends, carriage returns, GotoXY and DelLine applied to a list of
// rows), so a test sees what the operator would see.
#pragma once

#include <algorithm>
#include <deque>
#include <stdexcept>
#include <string>
#include <vector>

#include "data/DataConsole.h"

namespace kevo::test {

class ScriptConsole : public DataConsole {
 public:
  std::deque<int> keys;
  std::deque<std::string> lines;
  std::string transcript;  // every byte written, in order
  int clears = 0;
  int delayed_ms = 0;

  void Write(std::string_view text) override {
    transcript.append(text);
    for (char c : text) Put(c);
  }
  int ReadKey() override {
    if (keys.empty()) throw std::runtime_error("script ended while a key was wanted");
    const int k = keys.front();
    keys.pop_front();
    return k;
  }
  std::string ReadLine(int max_length) override {
    if (lines.empty()) throw std::runtime_error("script ended while a line was wanted");
    std::string s = lines.front();
    lines.pop_front();
    WriteLn(s);
    if (static_cast<int>(s.size()) > max_length) s.resize(static_cast<std::size_t>(max_length));
    return s;
  }
  void ClrScr() override {
    rows_.assign(1, std::string());
    row_ = col_ = 0;
    ++clears;
  }
  void GotoXY(int column, int row) override {
    row_ = std::max(row, 1) - 1;
    col_ = std::max(column, 1) - 1;
    Grow();
  }
  int WhereX() override { return col_ + 1; }
  int WhereY() override { return row_ + 1; }
  void DelLine() override {
    rows_.erase(rows_.begin() + row_);
    Grow();
  }
  void Delay(int ms) override { delayed_ms += ms; }
  std::vector<std::string> statuses;  // every status line shown, in order
  void ShowStatus(const std::string& text) override { statuses.push_back(text); }

  // The rows as they stand, trailing blanks removed.
  std::vector<std::string> Rows() const {
    std::vector<std::string> out;
    for (std::string r : rows_) {
      while (!r.empty() && r.back() == ' ') r.pop_back();
      out.push_back(r);
    }
    while (!out.empty() && out.back().empty()) out.pop_back();
    return out;
  }

 private:
  std::vector<std::string> rows_{std::string()};
  int row_ = 0, col_ = 0;

  void Grow() {
    while (static_cast<int>(rows_.size()) <= row_) rows_.emplace_back();
  }
  void Put(char c) {
    if (c == '\r') {
      col_ = 0;
    } else if (c == '\n') {
      ++row_;
      Grow();
    } else {
      std::string& r = rows_[static_cast<std::size_t>(row_)];
      if (static_cast<int>(r.size()) <= col_) r.resize(static_cast<std::size_t>(col_) + 1, ' ');
      r[static_cast<std::size_t>(col_)] = c;
      ++col_;
    }
  }
};

}  // namespace kevo::test
