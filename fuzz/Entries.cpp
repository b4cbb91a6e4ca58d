/*
 * Feeds arbitrary bytes to the program's readers, dialogues and command lines and checks the rules
 * their results must keep. Each Check function returns an empty string when the rules hold, else a
 * sentence naming the broken one; InputKinds lists them by name. Where a console is needed, the
 * bytes become keys played by a scripted or typing frontend, and a ProgramExit thrown on the way
 * is an accepted end. Most state is made afresh for each call; the worker pool of the series check
 * and the chooser's folder on disk are made once and kept.
 */
#include "fuzz/Entries.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>

#include <unistd.h>

#include "Crt/Console.h"
#include "Crt/FileChooser.h"
#include "Crt/Input.h"
#include "Crt/KeyScript.h"
#include "app/AnalysisInput.h"
#include "app/CommandLine.h"
#include "app/Loading.h"
#include "app/LoadingQuestions.h"
#include "data/ScanReader.h"
#include "fit/WorkerPool.h"
#include "frontends/TerminalFrontend.h"
#include "tools/Simulation.h"

namespace kevo::fuzz {
namespace {

// Gives one part more than there are separators, empty parts included: "a\n\nb" gives "a", "" and
// "b". Empty input gives one empty part, so callers may use the first part without a test.
std::vector<std::string> SplitAt(std::string_view bytes, char sep) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = bytes.find(sep, start);
    if (end == std::string_view::npos) {
      parts.emplace_back(bytes.substr(start));
      return parts;
    }
    parts.emplace_back(bytes.substr(start, end - start));
    start = end + 1;
  }
}

// Every byte one key typed, a line feed as Enter; Ctrl-C, which ends the run, is left out.
std::vector<ScriptEvent> TypedKeys(std::string_view bytes) {
  std::vector<ScriptEvent> keys;
  for (char c : bytes) {
    ScriptEvent ev;
    ev.Code = c == '\n' ? 13 : static_cast<std::uint8_t>(c);
    if (ev.Code == 3) continue;
    keys.push_back(ev);
  }
  return keys;
}

// True for an empty list, so a reader that found no numbers passes.
bool AllFinite(const std::vector<double>& v) {
  return std::all_of(v.begin(), v.end(), [](double x) { return std::isfinite(x); });
}

// The operator at the console of loading: types the keys given, then Enter at every wait.
class TypingFrontend : public NullFrontend {
 public:
  void HandleEvents(Console& console, InputLook look) override {
    // Keys are supplied only when the console waits; other looks at the input find nothing new.
    // Since every wait gets a key, Enter once Keys is used up, no question can block the check.
    if (look != InputLook::kWait) return;
    console.EnqueueChar(Next < Keys.size() ? static_cast<std::uint8_t>(Keys[Next++]) : 13);
  }
  std::string Keys;
  std::size_t Next = 0;
};

// The operator of loading one by one keeps the whole scan, meniscus at its first radius.
class KeepAllHost : public ConsoleLoadHost {
 public:
  explicit KeepAllHost(Console& console) : ConsoleLoadHost(console) {}
  // No further series is ever named, so this host serves for reading single files.
  std::optional<SeriesNaming> ChooseFirstFile(bool) override { return std::nullopt; }
  void ChooseScanRadii(RunData& run, int scan) override {
    const DataSet& d = run.Scan(scan);
    // Points count from 1, so the first and last radius of the scan are at 1 and PointCount().
    run.FirstRadius = d.Radius[1];
    run.LastRadius = d.Radius[d.PointCount()];
    run.Meniscus = run.FirstRadius;
    run.HighCut = run.LastRadius;
  }
};

// The rules every stored scan keeps. `as_read`: the points are those of the file (no radial
// limits applied yet).
std::string CheckStoredScan(const RunData& run, int s, bool as_read) {
  // Returns the first broken rule. The point count is tested before the loop, which relies on it
  // as the bound for Radius and Value.
  const DataSet& d = run.Scan(s);
  if (d.PointCount() > MaxPoints)
    return "scan " + std::to_string(s) + " holds more than 2800 points";
  if (d.LastPoint > d.PointCount()) return "LastPoint beyond the points held";
  for (int p = 1; p <= d.PointCount(); ++p) {
    if (!std::isfinite(d.Radius[p]) || !std::isfinite(d.Value[p]))
      return "a stored point is not finite";
    if (d.Radius[p] < 0.0) return "a stored radius is negative";
    // Radii may step back inside a scan (only trailing steps back are dropped), but two
    // neighbours of the file never lie closer than 0.000001 cm.
    if (as_read && p > 1 && !(std::fabs(d.Radius[p] - d.Radius[p - 1]) >= 0.000001))
      return "stored radii closer than 0.000001 cm";
  }
  // Written as !(x > 0.0) so that a NaN, for which each comparison is false, is refused too.
  if (!(d.Omega2 > 0.0) || !std::isfinite(d.Omega2))
    return "stored omega^2 is not positive and finite: " + std::to_string(d.Omega2);
  if (!std::isfinite(d.ScanTime)) return "stored scan time is not finite";
  return {};
}

}  // namespace

// The first byte picks the settings and the rest is the file's text. Bit 0 selects data kind P
// instead of R, bit 1 simultaneous loading, bit 2 the 3000 rpm mode and bit 3 reading through the
// operator's host. A first byte of 9, for example, reads a P file through KeepAllHost.
std::string CheckScanFile(std::string_view bytes) {
  if (bytes.empty()) return {};
  const unsigned char mode = static_cast<unsigned char>(bytes[0]);
  const std::string text(bytes.substr(1));
  const char kind = (mode & 1) ? 'P' : 'R';

  // The parts of the file.
  {
    // SplitScanFile is checked by itself first, since both ways of reading below build on the same
    // layout of title, header and data lines.
    std::istringstream in(text);
    const ScanFileText f = SplitScanFile(in, kind);
    if (f.TitleLines.size() > 3) return "more than three title lines";
    if (!f.HeaderLine.empty() && !IsHeaderLine(f.HeaderLine, kind))
      return "the header line fails the header test";
    for (const std::string& l : f.EchoLines)
      if (l.size() > 72) return "a head line longer than 72 characters";
    if (f.Radius.size() != f.Value.size()) return "radii and values differ in number";
    if (!AllFinite(f.Radius) || !AllFinite(f.Value))
      return "a data line read as a non-finite number";
  }
  // Every line is tried as a header and as a title, wherever it stands, so the two parsers also
  // meet lines that the splitting would not give them. No result is fine; a result must be finite.
  for (const std::string& line : SplitAt(text, '\n')) {
    if (const auto h = ParseHeaderNumbers(line)) {
      for (double x : {h->Temperature, h->Rpm, h->ElapsedTime, h->Omega2t, h->Wavelength})
        if (!std::isfinite(x)) return "a header number read as non-finite";
    }
    if (const auto step = InterferenceStepFromTitle(line))
      if (!std::isfinite(*step)) return "a radial step read as non-finite";
  }

  // The file read as the first and as the second file of a run.
  RunData run;
  ResetRun(run);
  run.DataKind = kind;
  run.DataSource = kind == 'P' ? 'I' : 'N';
  run.Options.LoadSimultaneously = (mode & 2) != 0;
  run.Options.Mode3000Rpm = (mode & 4) != 0;
  TypingFrontend typing;
  Console console(typing);
  console.SetCheckBreak(false);
  KeepAllHost host(console);
  // A null host means the file goes straight to ReadScanFile, without an operator.
  ScanLoadHost* h = (mode & 8) ? &host : nullptr;
  double lower = 0.0;
  // The second pass reads the same text into a run that may already hold a scan, so the rules are
  // also checked where an earlier scan exists.
  for (int pass = 0; pass < 2; ++pass) {
    const int before = run.ScanCount;
    std::istringstream in(text);
    const FileOutcome out = h != nullptr ? h->ReadFile(run, SplitScanFile(in, kind), lower, 0)
                                         : ReadScanFile(run, in, lower, 0);
    // Too many points is a proper refusal and ends the check, before anything is asked about the
    // scan count.
    if (out == FileOutcome::TooManyPoints) return {};
    if (out == FileOutcome::Stored) {
      if (run.ScanCount != before + 1) return "a stored file did not add one scan";
      // The minimum of 20 points is asked only of the direct reader; a scan that went through the
      // host is exempt.
      if (h == nullptr && run.Scan(run.ScanCount).PointCount() < 20)
        return "a scan of fewer than 20 points was stored";
      // After the host the points may have been cut to radial limits, so the spacing rule for
      // points as read applies just to the direct reader.
      if (std::string e = CheckStoredScan(run, run.ScanCount, h == nullptr); !e.empty()) return e;
    } else if (run.ScanCount != before) {
      return "a file that was not stored changed the scan count";
    }
  }
  return {};
}

namespace {

// The operator of a series: names the first file, answers every question with the keys
// given (Enter when they are used up) and asks for further files once.
class SeriesHost : public ConsoleLoadHost {
 public:
  explicit SeriesHost(Console& console) : ConsoleLoadHost(console) {}
  std::optional<SeriesNaming> ChooseFirstFile(bool further) override {
    // The first two calls get a series and the third gets none, which keeps the loading from
    // asking for further files without end.
    if (++ChooserCalls > 2) return std::nullopt;
    SeriesNaming n = Naming;
    // A further series starts at number 20 with the same prefix and extension, for example
    // run/00020.RA1.
    if (further) n.FirstFileName = n.Prefix + "00020" + n.Extension;
    return n;
  }
  void ChooseScanRadii(RunData& run, int scan) override {
    const DataSet& d = run.Scan(scan);
    run.FirstRadius = d.Radius[1];
    run.LastRadius = d.Radius[d.PointCount()];
    run.Meniscus = run.FirstRadius;
    run.HighCut = run.LastRadius;
  }
  SeriesNaming Naming;
  int ChooserCalls = 0;
};

}  // namespace

// Byte 0 holds the settings, byte 1 the step between file numbers, and the rest the files and the
// answers. The step is always 1 to 3: a byte of 5 gives 1 + 5 % 3 = 3. The series is loaded twice,
// and the two results must agree before the rules of the run are checked.
std::string CheckScanSeries(std::string_view bytes) {
  if (bytes.size() < 2) return {};
  const unsigned char mode = static_cast<unsigned char>(bytes[0]);
  const int step = 1 + static_cast<unsigned char>(bytes[1]) % 3;
  // Files are separated by a line holding only "~~"; the answers to the loading questions
  // follow the last "~~~" line.
  std::string rest(bytes.substr(2));
  std::string keys;
  // The cut is made at the first such line, and k + 5 steps over its five characters. Without one,
  // keys stays empty and every question is answered with Enter.
  if (const std::size_t k = rest.find("\n~~~\n"); k != std::string::npos) {
    keys = rest.substr(k + 5);
    rest.resize(k);
  }
  // Bit 0 wins over bit 4: with both set the source is 'I'.
  const char source = (mode & 1) ? 'I' : ((mode & 16) ? 'O' : 'N');
  MemoryFileAccess files;
  SeriesNaming naming;
  naming.Prefix = "run/";
  naming.NumberDigits = 5;
  naming.Extension = source == 'I' ? ".IP1" : ".RA1";
  naming.Step = step;
  std::size_t start = 0;
  // At most 40 files are made; text after the fortieth is not used.
  for (int k = 1; k <= 40; ++k) {
    const std::size_t end = rest.find("\n~~\n", start);
    // For the last file end is npos, and substr then takes all that is left. With "A\n~~\nB" the
    // first file is "A" (end = 1), the next starts at 1 + 4 = 5 and is "B".
    const std::string text = rest.substr(start, end == std::string::npos ? end : end - start);
    char name[32];
    if (source == 'O')
      std::snprintf(name, sizeof name, "run/SCAN.R%02d", k);
    else
      std::snprintf(name, sizeof name, "run/%05d%s", k, naming.Extension.c_str());
    // Every third name is left out when bit 5 is set, so missing files are met.
    if (!((mode & 32) && k % 3 == 0)) files.Files[name] = text;
    if (end == std::string::npos) break;
    start = end + 4;
  }
  // Number 1 is not divisible by 3, so the first file of the series exists even when names are
  // left out.
  naming.FirstFileName = source == 'O' ? "run/SCAN.R01" : "run/00001" + naming.Extension;

  // The series loaded one file after another, and with the files split ahead on workers:
  // the same run, the same console output.
  struct Loaded {
    RunData Run;
    LoadResult Result;
    std::string Transcript;
  };
  // Each load gets its own run, console, keys and host, all set up alike. The task runner is the
  // one thing that differs, so any difference in the results comes from it.
  const auto load = [&](const FileTaskRunner& tasks) {
    Loaded l;
    TypingFrontend typing;
    typing.Keys = keys;
    Console console(typing);
    console.SetCheckBreak(false);
    console.SetTranscript(&l.Transcript);
    SeriesHost host(console);
    host.Naming = naming;
    ResetRun(l.Run);
    l.Run.DataKind = source == 'I' ? 'P' : 'R';
    l.Run.DataSource = source;
    l.Run.Options.LoadSimultaneously = (mode & 2) != 0;
    l.Run.Options.Mode3000Rpm = (mode & 4) != 0;
    l.Run.Options.InterpolateMissing = (mode & 8) != 0;
    l.Result = LoadSeriesOnConsole(console, l.Run, files, host, tasks);
    return l;
  };
  // An empty runner stands for loading without workers.
  const Loaded one_after_another = load({});
  // Static, so that the three threads are started once and serve all later calls.
  static WorkerPool pool(3);
  const Loaded ahead = load(TaskRunnerOf(pool));
  const RunData& run = one_after_another.Run;
  const LoadResult& result = one_after_another.Result;
  // From here on the rules are checked on one result alone, as the two have been found equal.
  if (!(ahead.Run == run)) return "the files split ahead gave another run";
  if (ahead.Transcript != one_after_another.Transcript)
    return "the files split ahead gave other console output";
  if (ahead.Result.End != result.End || ahead.Result.Naming != result.Naming ||
      ahead.Result.ReferenceDirectory != result.ReferenceDirectory)
    return "the files split ahead ended the loading otherwise";
  // The count is tested against its limits before it serves as the bound of the loop over the
  // scans.
  if (run.ScanCount < 0 || run.ScanCount > MaxScans) return "a scan count outside 0..700";
  if (run.ScanCount > static_cast<int>(files.Files.size())) return "more scans than files";
  if (result.End == LoadEnd::ReferenceFileLoaded && run.Options.Mode3000Rpm)
    return "the 3000 rpm mode still on after its file";
  // The 3000 rpm mode is taken from the input byte and not from the run's options, because loading
  // the reference file must switch that option off.
  const bool as_read = run.Options.LoadSimultaneously || run.DataKind == 'P' || (mode & 4);
  for (int s = 1; s <= run.ScanCount; ++s)
    if (std::string e = CheckStoredScan(run, s, as_read); !e.empty()) return e;
  return {};
}

// DecodeTerminalInput takes what it can decode out of the string it is given and leaves an
// unfinished sequence there until more bytes come or a flush is asked for. The check decodes the
// same bytes in one piece and one at a time, and both must give the same keys.
std::string CheckTerminalInput(std::string_view bytes) {
  using Kind = TerminalKey::Kind;
  // All at once, then what is left flushed: nothing may stay pending.
  std::string pending(bytes);
  std::vector<TerminalKey> whole = DecodeTerminalInput(pending, false);
  if (pending.size() > bytes.size()) return "the pending bytes grew";
  for (const TerminalKey& k : DecodeTerminalInput(pending, true)) whole.push_back(k);
  if (!pending.empty()) return "bytes left pending after a flush";
  // Byte by byte as a slow terminal sends them: the same keys.
  std::vector<TerminalKey> single;
  std::string part;
  for (char c : bytes) {
    // The rest of an unfinished sequence stays in part, so each new byte is joined to it.
    part += c;
    for (const TerminalKey& k : DecodeTerminalInput(part, false)) single.push_back(k);
    if (part.size() > bytes.size()) return "the pending bytes grew";
  }
  for (const TerminalKey& k : DecodeTerminalInput(part, true)) single.push_back(k);
  if (single != whole) return "the keys depend on how the bytes arrive";
  // Each key must use up at least one byte.
  if (whole.size() > bytes.size()) return "more keys than bytes";
  for (const TerminalKey& k : whole) {
    // Mouse cells count from 0, and the limit is the largest 16-bit number.
    if (k.Type == Kind::kMouse && (k.Column < 0 || k.Row < 0 || k.Column > 65535 || k.Row > 65535))
      return "a mouse report outside any screen";
    if (k.Type != Kind::kMouse && (k.Column != 0 || k.Row != 0)) return "a key with a screen cell";
  }
  return {};
}

// A script must either be refused with an error that points into it, or be parsed into events that
// two consoles can play to the end: one showing the chooser's name list, one that just reads keys.
std::string CheckKeyScript(std::string_view bytes) {
  std::vector<ScriptEvent> events;
  try {
    events = ParseKeyScript(bytes);
  } catch (const KeyScriptError& e) {
    const long lines = std::count(bytes.begin(), bytes.end(), '\n') + 1;
    if (e.Line() < 1 || e.Line() > lines || e.Column() < 1)
      return "a script error names line " + std::to_string(e.Line()) + " column " +
             std::to_string(e.Column());
    if (std::string(e.what()).empty()) return "a script error without a message";
    return {};
  }
  for (const ScriptEvent& ev : events) {
    if (ev.Type == ScriptEvent::Kind::kClick && (ev.X < 1 || ev.X > 80 || ev.Y < 1 || ev.Y > 25))
      return "a click outside the console";
  }
  // Played to the chooser's name list (more names than one screen holds): the pointer may be
  // anywhere, the answer is a listed name or a typed line.
  {
    std::vector<std::string> names;
    // The names run from N1001.RA1 to N1130.RA1, all of one length and already in order.
    for (int k = 1; k <= 130; ++k) names.push_back("N" + std::to_string(1000 + k) + ".RA1");
    NullFrontend presenter;
    ScriptFrontend script(events, presenter, false);
    Console console(script);
    FileChoice choice;
    try {
      const std::string answer = NameList(console, names, choice, "Directory : ");
      // Only a pick by mouse has to be in the list, since a typed line may be anything up to the
      // answer length.
      if (choice.PickedByMouse && std::find(names.begin(), names.end(), answer) == names.end())
        return "a pick that is not one of the names: " + answer;
      if (answer.size() > Console::kAnswerLength) return "a typed answer longer than 72";
    } catch (const ProgramExit&) {
    }
  }
  // Played to a console: every event is taken and the script then ends the run.
  NullFrontend presenter;
  ScriptFrontend script(events, presenter, false);
  Console console(script);
  std::size_t reads = 0;
  try {
    for (;;) {
      console.ReadKey();
      // Two reads are allowed for each event and two more for the end: 5 events allow 12 reads and
      // the thirteenth fails. Without this limit a console that kept returning keys would loop for
      // ever.
      if (++reads > 2 * events.size() + 2)
        return "the console read more keys than the script holds";
    }
  } catch (const ProgramExit& e) {
    // The loop has no other way out than a failed limit or this exit. Code 3 must leave no event
    // behind, while code 1 may come earlier.
    if (e.Code != 3 && e.Code != 1)
      return "the script ended the run with code " + std::to_string(e.Code);
    if (e.Code == 3 && script.Remaining() != 0) return "the run ended before the script";
  }
  return {};
}

// The same bytes are tried three ways: as text for the token parser, as the console's AnswerLine,
// and as typed keys.
std::string CheckAnswerLine(std::string_view bytes) {
  const std::string line(bytes);
  // The lowest two bits go through all four settings of the parser's two switches.
  for (int flags = 0; flags < 4; ++flags) {
    std::vector<double> values;
    const bool ok = ParseNumberTokens(line, values, flags & 1, flags & 2);
    if (!AllFinite(values)) return "a token read as a non-finite number";
    if (ok && values.size() > line.size()) return "more numbers than characters";
  }
  // As the text in AnswerLine.
  std::vector<ScriptEvent> none;
  NullFrontend presenter;
  {
    ScriptFrontend script(none, presenter, false);
    Console console(script);
    // The text is cut to the length the console allows, as a longer AnswerLine is itself reported
    // as an error further down.
    console.AnswerLine() = line.substr(0, Console::kAnswerLength);
    std::vector<double> values;
    bool range = false;
    // With false the numbers come from the AnswerLine already there and no line is read, so range
    // must keep its value.
    const int n = ReadNumberList(console, values, false, &range);
    if (n < 0 || static_cast<std::size_t>(n) > values.size()) return "a count beyond the values";
    if (range) return "a range found without reading a line";
    for (int i = 0; i < n; ++i)
      if (!std::isfinite(values[static_cast<std::size_t>(i)])) return "a non-finite number read";
    if (!console.AnswerLine().empty()) {
      // The number of values wanted is taken from the text, from 1 to 36: 'A' is 65, 65 % 36 is
      // 29, so 30 are asked for.
      const int wanted = 1 + static_cast<unsigned char>(console.AnswerLine()[0]) % 36;
      std::vector<double> more;
      try {
        const int m = ParseValueLine(console, more, false, true, wanted);
        if (m < 0 || static_cast<std::size_t>(m) > more.size()) return "a count beyond the values";
      } catch (const ProgramExit&) {
      }
    }
  }
  // As keys typed into the line editor and the list reader (every byte one key, then Enter).
  std::vector<ScriptEvent> keys;
  // Unlike in TypedKeys, a line feed stays code 10 here; the Enter that finishes the line is added
  // after the loop.
  for (char c : line) {
    ScriptEvent ev;
    ev.Code = static_cast<std::uint8_t>(c);
    if (ev.Code == 3) continue;  // Ctrl-C ends the run
    keys.push_back(ev);
  }
  ScriptEvent enter;
  enter.Code = 13;
  keys.push_back(enter);
  for (int reader = 0; reader < 2; ++reader) {
    // Each reader gets the keys from the start on a console of its own: first the line editor,
    // then the list reader.
    ScriptFrontend script(keys, presenter, false);
    Console console(script);
    try {
      if (reader == 0) {
        std::string text;
        EditLine(console, text);
        if (text.size() > Console::kAnswerLength)
          return "the line editor kept more than 72 characters";
      } else {
        std::vector<double> values;
        bool range = false;
        const int n = ReadNumberList(console, values, true, &range);
        if (console.AnswerLine().size() > Console::kAnswerLength)
          return "AnswerLine longer than 72";
        if (n < 0 || static_cast<std::size_t>(n) > values.size())
          return "a count beyond the values";
      }
    } catch (const ProgramExit&) {
    }
    // The console outlives the try block, so the cursor is also checked when the script ended the
    // run midway.
    if (console.WhereX() < 1 || console.WhereX() > 80 || console.WhereY() < 1 ||
        console.WhereY() > 25)
      return "the cursor left the console";
  }
  return {};
}

std::string CheckChooserInput(std::string_view bytes) {
  const std::vector<std::string> lines = SplitAt(bytes, '\n');
  // The first line is the pattern and the others are names. SplitAt gives at least one part, so
  // lines[0] exists even for empty input.
  const std::string& pattern = lines[0];
  std::vector<std::string> names(lines.begin() + 1, lines.end());
  for (const std::string& name : names) {
    const bool m = WildcardMatch(pattern, name);
    // This holds for names with wildcard characters too: the pattern "a*" must match a name
    // spelled "a*".
    if (pattern == name && !m) return "a name does not match itself";
    if (pattern == "*" && !m) return "a name does not match *";
  }
  // Every line, the pattern included, also serves as a typed folder, with both values of the root
  // switch. Answers of up to two characters may come back without a closing slash.
  for (const std::string& answer : lines) {
    for (bool root : {true, false}) {
      const std::string folder = FolderFromAnswer(answer, root);
      if (folder.find('\\') != std::string::npos) return "a backslash left in a folder name";
      if (answer.size() > 2 && (folder.empty() || folder.back() != '/'))
        return "a typed folder that does not end in /";
    }
  }
  // SeriesStarts is given the names in order; what it returns must be taken from them, not made
  // up.
  std::sort(names.begin(), names.end());
  for (const std::string& s : SeriesStarts(names))
    if (std::find(names.begin(), names.end(), s) == names.end())
      return "a series start that is not one of the names";
  return {};
}

// The keys are played from the start to the loading options and then once for each AnswerStart,
// each time on a new console. Keys that run out in the middle of a question end that part by
// ProgramExit.
std::string CheckDialogueAnswers(std::string_view bytes) {
  const std::vector<ScriptEvent> keys = TypedKeys(bytes);
  NullFrontend presenter;
  {
    ScriptFrontend script(keys, presenter, false);
    Console console(script);
    try {
      const LoadingAnswers a = AskLoadOptions(console);
      if (!std::isfinite(a.ValueUpperLimit)) return "a non-finite maximal value accepted";
      // The source must be one of the three letters; find gives npos for any other.
      if (std::string("NOI").find(a.Source) == std::string::npos) return "an unknown data source";
      if (a.DataKind != 'R' && a.DataKind != 'P') return "an unknown data kind";
    } catch (const ProgramExit&) {
    }
  }
  for (AnswerStart start :
       {AnswerStart::Digit, AnswerStart::NonZero, AnswerStart::ZeroPoint, AnswerStart::Any}) {
    ScriptFrontend script(keys, presenter, false);
    Console console(script);
    try {
      // Eight questions follow each other on one console, so each meets the keys the one before
      // left over. The last argument is true for every second question.
      for (int question = 0; question < 8; ++question) {
        const auto v = AskNumber(console, "number : ", "1", start, question % 2 == 1);
        // No value is an accepted answer; the rules apply only where a number came back.
        if (v && !std::isfinite(*v)) return "a non-finite answer accepted";
        if (v && start == AnswerStart::NonZero && *v == 0.0)
          return "0 accepted where 1..9 must begin";
      }
    } catch (const ProgramExit&) {
    }
    if (console.WhereX() < 1 || console.WhereX() > 80 || console.WhereY() < 1 ||
        console.WhereY() > 25)
      return "the cursor left the console";
  }
  return {};
}

namespace {

// The folder the chooser dialogue is played in: runs/sim with five scan files of cell 1 and
// one of cell 3, and an empty folder. Made once, the same for every run.
const char* kChooserRoot = "/tmp/kevo-robustness-chooser";

void MakeChooserFolder() {
  namespace fs = std::filesystem;
  // The initializer of a static local runs once in a process, even when several threads arrive
  // together. Later calls cost nothing.
  static const bool made = [] {
    const fs::path sim = fs::path(kChooserRoot) / "runs" / "sim";
    std::error_code ec;
    fs::create_directories(sim, ec);
    fs::create_directories(fs::path(kChooserRoot) / "runs" / "empty", ec);
    const fs::path old = fs::path(kChooserRoot) / "old";
    fs::create_directories(old, ec);
    for (int k = 1; k <= 5; ++k) {
      const fs::path name = old / ("RUN01-01.R0" + std::to_string(k));
      if (!fs::exists(name))
        std::ofstream(name, std::ios::binary)
            << "title\r\nR 1 20.0 40000 0001800 3.1580E09 280 1\r\n";
    }
    for (const char* name :
         {"00001.RA1", "00002.RA1", "00003.RA1", "00004.RA1", "00005.RA1", "00002.RA3"}) {
      // Files from an earlier process are kept as they are.
      if (fs::exists(sim / name)) continue;
      // Written under a name of this process and renamed, so that test runs side by side
      // never see a part of a file.
      const fs::path temp = sim / ("." + std::string(name) + "." + std::to_string(getpid()));
      // The stream is a temporary that closes at the end of this statement, so the file is
      // complete before it is renamed.
      std::ofstream(temp, std::ios::binary)
          << "title\r\nR 1 20.0 40000 0001800 3.1580E09 280 1\r\n   5.9000  0.5  0.003\r\n";
      // With an error code given, a failed rename throws nothing and the loop goes on.
      fs::rename(temp, sim / name, ec);
    }
    return true;
  }();
  (void)made;
}

}  // namespace

std::string CheckChooserDialogue(std::string_view bytes) {
  MakeChooserFolder();
  const std::vector<ScriptEvent> keys = TypedKeys(bytes);
  NullFrontend presenter;
  ScriptFrontend script(keys, presenter, false);
  Console console(script);
  FileChoice choice;
  ChooserPatterns patterns;
  try {
    // A leading '#' selects the chooser of older series. It is not removed from the keys, so that
    // dialogue gets it as its first key.
    if (!bytes.empty() && bytes[0] == '#') {
      // The chooser of an older series.
      if (ChooseSeriesFiles(console, 'A', patterns, choice) == ChooserResult::kChosen) {
        std::error_code ec;
        // A chosen start must exist on disk as a regular file. The form with an error code reports
        // a bad path as false instead of throwing.
        if (!std::filesystem::is_regular_file(choice.StartFileName, ec))
          return "a series start that is no file: " + choice.StartFileName;
        if (choice.FileStep != 1) return "an older series with a step other than 1";
      }
    } else if (ChooseNumberedFiles(console, 'N', patterns, choice) == ChooserResult::kChosen) {
      std::error_code ec;
      if (!std::filesystem::is_regular_file(choice.StartFileName, ec))
        return "a start file that is no file: " + choice.StartFileName;
      // These rules apply only to a finished choice; a cancelled dialogue or a script that ran out
      // leaves nothing to check.
      if (choice.CellNumber < 1 || choice.CellNumber > 8) return "a cell outside 1..8";
      if (choice.FileStep < 1) return "a file step below 1";
    }
  } catch (const ProgramExit&) {
  }
  return {};
}

std::string CheckCommandLine(std::string_view bytes) {
  // Arguments are separated by zero bytes, as "a", zero, "b" gives two. Empty input is no argument
  // at all, where SplitAt would give one empty argument.
  const std::vector<std::string> args =
      bytes.empty() ? std::vector<std::string>{} : SplitAt(bytes, '\0');
  try {
    const CommandLine cl = ParseCommandLine(args);
    if (cl.GraphicsWidth < 1 || cl.GraphicsWidth > 16384 || cl.GraphicsHeight < 1 ||
        cl.GraphicsHeight > 16384)
      return "a graphics size outside 1..16384 accepted";
    // A count of 0 passes here besides 1 to 1024.
    if (cl.Threads < 0 || cl.Threads > 1024) return "a thread count outside 1..1024 accepted";
    if (cl.ThenInteractive && cl.Keys.empty()) return "--then-interactive accepted without --keys";
  } catch (const UsageError& e) {
    // Refusing the arguments is a valid outcome, provided the error says something to the user.
    if (std::string(e.what()).empty()) return "a usage error without a message";
  }
  return {};
}

std::string CheckSimCommandLine(std::string_view bytes) {
  const std::vector<std::string> args =
      bytes.empty() ? std::vector<std::string>{} : SplitAt(bytes, '\0');
  try {
    bool help = false;
    const sim::SimOptions o = sim::ParseCommandLine(args, help);
    // A request for help ends the check before the options are looked at.
    if (help) return {};
    if (o.Cell.Components.empty() || o.Cell.Components.size() > 4)
      return "a component count outside 1..4 accepted";
    if (o.Scans < 1 || o.Scans > 700) return "a scan count outside 1..700 accepted";
    // Concentration and diffusion must be above zero, and the negated tests refuse NaN as well.
    // The sedimentation value may be zero or negative but must be finite.
    for (const auto& c : o.Cell.Components)
      if (!(c.Concentration > 0.0) || !(c.Diffusion > 0.0) || !std::isfinite(c.SSvedberg))
        return "a component without positive c and D accepted";
  } catch (const sim::UsageError& e) {
    if (std::string(e.what()).empty()) return "a usage error without a message";
  }
  return {};
}

// The table is built at the first call and stays for the life of the process, so the reference
// returned remains valid. A new Check function is reached by name once it has an entry here.
const std::vector<InputKind>& InputKinds() {
  static const std::vector<InputKind> kinds = {
      {"scan_file", CheckScanFile},
      {"scan_series", CheckScanSeries},
      {"key_script", CheckKeyScript},
      {"answer_line", CheckAnswerLine},
      {"chooser", CheckChooserInput},
      {"chooser_dialogue", CheckChooserDialogue},
      {"dialogue_answers", CheckDialogueAnswers},
      {"command_line", CheckCommandLine},
      {"sim_command_line", CheckSimCommandLine},
      {"terminal_input", CheckTerminalInput},
  };
  return kinds;
}

}  // namespace kevo::fuzz
