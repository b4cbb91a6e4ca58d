// The program's input routines on the console: the line editor with a pre-filled text,
// the number readers that work on the console's AnswerLine, and the question conventions
// of the dialogue (one-key questions, yes/no, asking again in place).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "Crt/Console.h"

namespace kevo {

// Edits `text` (at most 72 characters) starting in column 1 of the current row: the text is
// written first, then keys act until Enter: Ctrl-A/Home to the start, Ctrl-E/End to the
// end, Left, Right (at most one past the end), Backspace (deletes left of the cursor, at
// the first position the character under it), blank and characters 33..126 are inserted
// (the text keeps at most 72 characters), Ctrl-Y removes the row and empties the text;
// other keys are ignored. Enter writes a line end; the cursor ends on the next row.
void EditLine(Console& console, std::string& text);

// Reads a list of numbers (or a range n-m) into `values` from index 0 and returns their
// count. With `read_line` the console's AnswerLine is emptied and filled with EditLine; a
// minus at position 2, 3 or 4 then marks a range (*range set) and reads as a separator.
// Without it the text already in AnswerLine is used as it stands (no range is looked for;
// an empty text gives 0). Tokens are runs of the characters '+' .. 'E' (43..69); any token
// that is not a decimal number makes the count 0. An empty answer is asked again.
int ReadNumberList(Console& console, std::vector<double>& values, bool read_line,
                   bool* range = nullptr);

// Reads the numbers of the text in AnswerLine into `values` from index 0 and returns their
// count. With `exponent_repair` a token without a capital E gets one before its first sign
// after the first character (1.5-3 reads as 1.5E-3). A token that does not convert counts
// as 0. An empty text gives 0 at once. While fewer than `wanted` numbers came, the line is
// taken again: with `read_line` the operator edits it through EditLine (starting from the
// old text) and its numbers are counted anew; without it the same text's numbers are
// appended once more (a text without any token ends the reading).
int ParseValueLine(Console& console, std::vector<double>& values, bool read_line,
                   bool exponent_repair, int wanted);

// The token rules of both readers, on a given text (no console): the numbers of `line`
// are appended to `values`; returns false when a token is not a decimal number. Such a
// token is skipped, or appended as 0 with `keep_bad`. With `repair_exponent` the exponent
// repair of ParseValueLine is applied to each token first.
bool ParseNumberTokens(std::string_view line, std::vector<double>& values, bool repair_exponent,
                       bool keep_bad);

// Converts one token: optional sign, digits with an optional fraction (or a point and
// digits), optional "E" with optional sign and digits. False when it is not such a number
// or out of range.
bool ConvertDecimal(std::string_view token, double& value);

// A key or byte with the letters a-z upper-cased (every other byte as it is).
char Upper(std::uint8_t key);

// Writes `question`, reads one key, upper-cases it and returns it when `allowed` holds it
// (Enter is 13; list it in `allowed` where it stands for a default). Any other key removes
// the question's row (GotoXY to its column 1, DelLine) and asks again. Writes no answer.
char AskKey(Console& console, std::string_view question, std::string_view allowed);

// Writes `question`, reads one key: `first` (either case) chooses `first`, every other key
// `second`; writes the letter chosen and a line end, and returns it.
char AskOneOfTwo(Console& console, std::string_view question, char first, char second);

// Writes `question` (ending in "(Y/N)" and a colon), reads one key: "Y" is yes, every other
// key is no; writes "Y" or "N" and a line end.
bool AskYesNo(Console& console, std::string_view question);

// The row just answered is asked again: the cursor goes to column 1 of the previous row,
// which is removed.
void RemoveAnsweredRow(Console& console);

// After an empty answer: writes `text` (the default) at `column` of the row just answered
// and ends the line again.
void WriteDefaultInPlace(Console& console, int column, std::string_view text);

}  // namespace kevo
