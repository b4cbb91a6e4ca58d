/*
 * Runs the loop of menu, key and action around a fit, together with the questions and data edits
 * of the single options. Options that change scans, radii or the model edit the run first and then
 * go through SetupAndFit, which fits only if the setup asks for it. Display options change just
 * the drawing choices before the picture is shown. Run and analysis state are passed by reference,
 * so an edit stays in force for the options chosen after it. The loop returns only after a
 * confirmed finish or restart.
 */
#include "app/OptionMenu.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <set>

#include "Crt/Input.h"
#include "app/AnalysisInput.h"
#include "app/FitSequence.h"
#include "app/FitSetup.h"
#include "app/PreparationQuestions.h"
#include "data/DistributionFile.h"
#include "files/WholeFile.h"
#include "fit/DistributionInput.h"
#include "fit/WorkerPool.h"
#include "lamm/SedimentationDistribution.h"
#include "output/DistributionTable.h"
#include "results/Derived.h"
#include "text/Format.h"
#include "text/KeyCodes.h"

namespace kevo {

namespace {

// ShowMenu looks at the first character of a line to hide U and D, so the key must stay in the
// first column. The text of T runs over two lines, the second starting with blanks. A line added
// here is only shown; its key needs its own case in RunOptionMenu.
const char* const kMenuLines[] = {
    "R=Repeats the fit results and graphic once more ",
    "W=Repeats the fit procedure also with an other model function ",
    "F=Continues the fitting procedure ",
    "A=Omitting of embedded data sets by input of the data set numbers or n-m",
    "S=Omitting of front data sets by input of the number for starting data set",
    "H=Omitting of posterior data sets by input of the number for last data set",
    "O=Restore the original condition of all data sets  ",
    "K=Designate new common near bottom radius for fit",
    "M=Designate new common start radius for fit",
    "L=Designate new common maximal absorbance value near the bottom ",
    "C=Represents the gradients of the concentration profiles ",
    "B=Spread data traces if possible and select start file and file sequence",
    "G=Represents concentration  and gradient profiles simultaneously ",
    "P=Represents the plots slowly one by one with residuals and file number",
    "T=Represents the graphic without the residues and additional at the whole",
    "  boundary model 'N' the two independent partial traces (meniscus and bottom)",
    "V=Represents the graphic without data points ",
    "U=Produces files(+start values) for the SEDFIT program developed by Bexler",
    "Z=Produces a plot file in the HPGL-plotter language ",
    "Q=Calculates the c(s) distribution from finite-element Lamm equation solutions",
    "N=Restart of the program ",
    "E=Finishes the program",
    "D=Prints the results of the fitting procedure+hardcopy(if ^L pressed at graph)",
    "X=Prints hardcopy(if control-L was pressed at graph) only",
};

// The peaks marked on c(s) as the components of models N, C and L: each mark weighted by the
// area of the c(s) peak it lies in (shared equally by the marks in one peak; c(s) at the mark
// when it lies in none). No marks leave the components as they were.
void TakeSedimentationPeaks(const lamm::DistributionResult& r, const PeakMarks& marks,
                            DistributionState& d) {
  std::vector<DistributionPeak> peaks = PeaksFromMarks(marks);
  if (peaks.empty()) return;
  // Gives the index of the first c(s) peak whose range holds s, both ends included, or -1 for a
  // mark outside them all.
  auto holder = [&](double s) -> int {
    for (std::size_t i = 0; i < r.Peaks.size(); ++i)
      if (s >= r.Peaks[i].SFrom && s <= r.Peaks[i].STo) return static_cast<int>(i);
    return -1;
  };
  // The marks are counted per peak before any height is set, because each share needs the final
  // count: two marks in a peak of area 0.6 get a height of 0.3 each.
  std::vector<int> marks_in(r.Peaks.size(), 0);
  for (const DistributionPeak& p : peaks)
    if (const int h = holder(p.S); h >= 0) ++marks_in[h];
  for (DistributionPeak& p : peaks) {
    if (const int h = holder(p.S); h >= 0) {
      const auto i = static_cast<std::size_t>(h);
      p.Height = r.Peaks[i].Area / marks_in[i];
    } else {
      // The search needs r.S in ascending order and takes the first grid value not below the mark.
      // A mark beyond the grid uses the last point, an empty curve gives 0, and a negative c(s)
      // counts as 0.
      const auto at = std::lower_bound(r.S.begin(), r.S.end(), p.S);
      const std::size_t j = std::min<std::size_t>(static_cast<std::size_t>(at - r.S.begin()),
                                                  r.C.empty() ? 0 : r.C.size() - 1);
      p.Height = j < r.C.size() ? std::max(r.C[j], 0.0) : 0.0;
    }
  }
  // Called once all heights are final and before the peaks are copied into the state.
  SetPeakFractions(peaks);
  d.Marks = marks;
  d.Peaks = peaks;
  d.MultiComponent = true;
  d.DistributionDiffusion = 1.0;      // c(s) gives no width estimate: D caps nothing
  d.FrictionRatio = r.FrictionRatio;  // the start D of the fitted friction ratio
  d.AnalysedPeak = 0;
}

// Key code of the form feed option, which the menu does not list. ReadOption hands on codes below
// 32 without echoing them.
constexpr int kCtrlP = 16;

// Tested both when the menu is drawn and when U is pressed, so that the hidden line and the
// refused key agree.
bool HasSedfit(ModelKind kind) {
  return kind == ModelKind::N || kind == ModelKind::C || kind == ModelKind::M ||
         kind == ModelKind::L;
}

void ShowMenu(Console& console, const AnalysisState& st) {
  console.ClrScr();
  console.TextColor(color::kWhite);
  for (const char* line : kMenuLines) {
    // The export and the printed report need a fitted model.
    if (line[0] == 'U' && !(HasSedfit(st.Model) && st.FitExists)) continue;
    if (line[0] == 'D' && !st.FitExists) continue;
    console.WriteLn(line);
  }
  console.Write(" Your option ?  ");
}

// The option key after " Your option ?  ": upper-cased and echoed; -1 for an extended key.
int ReadOption(Console& console) {
  // An extended key arrives as 0 followed by a second code. That code is read off here, or it
  // would be taken for the next option.
  int key = console.ReadKey();
  if (key == 0) {
    console.ReadKey();
    console.WriteLn();
    return -1;
  }
  key = std::toupper(key);
  if (key >= 32) console.Write(std::string(1, static_cast<char>(key)));
  console.WriteLn();
  return key;
}

// The model side of the maximal-value proposal: the fitted model of N and R.
class FittedModel : public MaxValueModel {
 public:
  // Only a reference is kept, so the state must outlive this object; MaxValueOption creates it for
  // the length of one dialogue.
  explicit FittedModel(const AnalysisState& st) : st_(st) {}
  double RadialGradient(int scan, double radius) const override {
    return At(GradientFunction, scan, radius);
  }
  double Value(int scan, double radius) const override {
    return At(ConcentrationFunction, scan, radius);
  }

 private:
  // One model function at one radius of a scan, the scan's bottom terms computed first.
  template <class Function>
  double At(Function function, int scan, double radius) const {
    // Each call starts with a fresh state and passes NoPreviousRadius, so nothing is carried over
    // between radii and the calls may come in any order. The price is that the bottom terms are
    // computed again for each value.
    ScanState state;
    ComputeBottomCoefficients(st_.Inputs, st_.Params, scan, state);
    state.BeginScan(false);
    ModelOutput out;
    function(st_.Inputs, st_.Params, {scan, radius, NoPreviousRadius}, state, out);
    return out.Value;
  }

  const AnalysisState& st_;
};

void MaxValueOption(Console& console, RunData& run, AnalysisState& st) {
  MaxValueContext ctx;
  ctx.FitForm = true;
  ctx.RunLargestValue = st.RunLargestValue;
  ctx.Parameters = st.Params;
  FittedModel model(st);
  // For the other model kinds ctx.Model is left as constructed.
  if (st.Model == ModelKind::N || st.Model == ModelKind::R || st.Model == ModelKind::L)
    ctx.Model = &model;
  const MaxValueOutcome outcome = MaxValueDialogue(run, console, ctx);
  // The point count and the data sum of squares are taken over together, so that both describe the
  // same set of points.
  st.Result.NPoints = outcome.NPoints;
  st.Result.DataSumSquares = static_cast<double>(outcome.SumOfSquares);
}

// Option B: the traces drawn.
void ChooseTraces(Console& console, RunData& run, AnalysisState& st) {
  // Files are counted from 1 within the window, not by scan number, and the choice is kept as
  // offsets from the two window ends. With 10 scans, last file 8 and start file 2, there are 7
  // traces, FirstOffset is 1 and LastOffset is 2.
  const int n = run.WindowEnd - run.WindowStart + 1;
  const auto last_answer = AskNumber(
      console, "Chose last file                              (<=" + IntStr(n) + ") :  ", IntStr(n),
      AnswerStart::Any);
  int last = last_answer ? static_cast<int>(*last_answer) : n;
  // An answer outside 1 to n selects the whole window up to its end.
  if (last > n || last < 1) last = n;
  const int room = n - last;
  const auto start_answer = AskNumber(
      console, "Chose start file (negativ without suppress)  (<=" + IntStr(room) + ") :  ", "1",
      AnswerStart::Any);
  int start = start_answer ? static_cast<int>(*start_answer) : 0;
  // The sign only switches the spreading of the traces; the absolute value is the start file. With
  // 0 or no answer, Spread stays as it was and the start becomes 1.
  if (start < 0)
    st.Choices.Spread = false;
  else if (start > 0)
    st.Choices.Spread = true;
  start = std::abs(start);
  if (start == 0) start = 1;
  start = std::min(start, std::max(room, 1));
  const int traces = last - start + 1;
  int step = 1;
  // Asked again while the step exceeds the number of traces. Anything below 1 becomes 1, which
  // passes the test even when no trace is left, so the loop can be ended in each case.
  for (;;) {
    const auto a = AskNumber(
        console, "Chose sequence of data files       (each 1. 2. n. )  :  ", "1", AnswerStart::Any);
    step = a ? static_cast<int>(*a) : 1;
    if (step < 1) step = 1;
    if (step <= std::max(traces, 1)) break;
  }
  st.Choices.FirstOffset = start - 1;
  st.Choices.LastOffset = n - last;
  run.SequenceStep = step;
}

bool OmitOption(Console& console, RunData& run) {
  console.Write("What data files shall be omitted (between" + IntStr(run.WindowStart) + " and " +
                IntStr(run.WindowEnd) + ")   :  ");
  std::vector<double> values;
  bool range = false;
  const int count = ReadNumberList(console, values, true, &range);
  // Without a number the run stays untouched, and the false result lets the menu return without a
  // new setup.
  if (count <= 0) return false;
  values.resize(static_cast<std::size_t>(count));
  OmitScans(run, values, range);
  return true;
}

void RestoreOption(Console& console, RunData& run) {
  const char k =
      AskKey(console, "Also the cutted data points shall be restored   (Y/N)  :  ", "YN\r");
  console.WriteLn(k == 'Y' ? "Y" : "N");
  RestoreAllScans(run, k == 'Y');
}

bool BottomRadiusOption(Console& console, RunData& run, AnalysisState& st) {
  const std::string shown = FormatFixed(run.LastRadius, 6, 4);
  const auto r =
      AskNumber(console,
                "Radius near bottom (orig.radius=" + FormatFixed(run.FitEndRadius, 7, 4) +
                    ") new radius: " + shown + " :  ",
                shown, AnswerStart::NonZero);
  // Without an answer the former radius is kept, but the trim below still runs with it. LastRadius
  // and BottomRadius are made equal before that trim.
  if (r) run.LastRadius = *r;
  run.BottomRadius = run.LastRadius;
  BottomRadiusTrim(run);
  // The next fit starts afresh: the counters go to zero and both damping values to 5.0, unlike
  // option F, which goes on from the final damping.
  st.Result.Iterations = 0;
  st.Result.Faulted = 0;
  st.StartingDamping = 5.0;
  st.Settings.Damping = 5.0;
  return true;
}

void StartRadiusOption(Console& console, RunData& run, AnalysisState& st) {
  for (int s = 1; s <= run.ScanCount; ++s) run.Scan(s).FirstPoint = 1;
  const std::string shown = FormatFixed(run.FirstRadius, 7, 4);
  const auto r =
      AskNumber(console,
                "New start radius (orig. radius=" + FormatFixed(run.InitialFirstRadius, 7, 4) +
                    ") new radius:" + shown + "  :  ",
                shown, AnswerStart::NonZero);
  if (r) run.FirstRadius = *r;
  // The first points are moved before the recount, so that the recount sees the new start of each
  // scan.
  ApplyStartRadius(run);
  RecountWindow(run);
  st.Result.Iterations = 0;
  st.Result.Faulted = 0;
  st.StartingDamping = 5.0;
  st.Settings.Damping = 5.0;
}

bool AskRestart(Console& console) {
  console.Write("Really new (");
  // The text attribute is saved and put back, so that only the letter F is coloured.
  const std::uint8_t attr = console.TextAttr();
  console.TextColor(color::kLightMagenta);
  console.Write("F");
  console.SetTextAttr(attr);
  console.Write(")ile loading  (F/N) ");
  const int key = ReadPlainKey(console);
  console.WriteLn(key == 'F' ? "F" : "N");
  // Any key other than F is echoed as N and leads back to the menu.
  return key == 'F';
}

}  // namespace

// The c(s) distribution: the s grid and the confidence level asked (Enter keeps each default),
// TI and RI eliminated as chosen for the fit, the cell of the fit (or of the marks), progress
// on the console (Esc stops), the peaks shown and written beside the distribution file, then
// the curve drawn for marking the peaks (keys 1 to 4).
void SedimentationDistributionOption(Console& console, const RunData& run, AnalysisState& st,
                                     AnalysisOutputs& outputs) {
  console.ClrScr();
  console.TextColor(color::kYellow);
  lamm::DistributionSettings cs;
  // Offers the present value as the default, rounded to the given decimals, and replaces it only
  // when a number comes back.
  auto ask = [&](const std::string& question, double& value, int decimals) {
    const std::string shown = FormatFixed(value, 8, decimals);
    if (auto a = AskNumber(console, question + shown + "  :  ", shown, AnswerStart::Any))
      value = *a;
  };
  // The count is asked as a double because ask works on doubles; it is rounded to the nearest
  // whole number below, so 99.6 becomes 100.
  double count = cs.Count;
  ask("c(s): lowest s (Svedberg)          ", cs.SMin, 2);
  ask("c(s): highest s (Svedberg)         ", cs.SMax, 2);
  ask("c(s): number of s values           ", count, 0);
  ask("c(s): confidence level (F test)    ", cs.Confidence, 2);
  cs.FitMeniscus = AskYesNo(console, "c(s): fit the meniscus             (Y/N) : ");
  cs.Count = static_cast<int>(std::lround(count));
  cs.EliminateTi = st.Settings.EliminateTI;
  cs.EliminateRi = st.Settings.EliminateRI;
  // st.Fit is used here whether or not a fit was made, so it must be set before this option runs.
  cs.Tasks = TaskRunnerOf(st.Fit->Pool());  // the session's workers (--threads)
  const auto k =
      frictionRelationConstant(1.0, st.Solvent.Phi(1), st.Solvent.Vbar(1), st.Solvent.Viscosity,
                               {run.Temperature, run.ReferenceOmega2});
  // When no constant can be had from the solvent values, 0.0 is passed on instead.
  cs.UnitFrictionConstant = k.value_or(0.0);
  // The fitted meniscus and bottom are read only when the parameters have LayoutC. With another
  // layout, or without a fit, the positions held by the run are used.
  const bool cell_of_fit = st.FitExists && LayoutOf(st.Params.Kind) == Layout::LayoutC;
  const double meniscus = cell_of_fit ? st.Params[MeniscusPosition] : run.Meniscus;
  // Without a fitted cell: the bottom marked on the picture of the scans, when it lies beyond
  // the end of the data (the window's bottom radius is the end of the data until a fit).
  const double bottom =
      cell_of_fit ? st.Params[BottomPosition] : std::max(run.BottomRadius, run.HighCut);
  console.TextColor(color::kWhite);
  console.WriteLn("c(s): computing (Esc stops)");
  lamm::DistributionResult r;
  try {
    // The callback shows each progress line and returns true to ask for a stop. The key test
    // stands before ReadKey so that the computation does not wait for a key; a key other than Esc
    // is read and dropped.
    r = lamm::ComputeSedimentationDistribution(
        DistributionDataOf(run, meniscus, bottom), cs, [&](const std::string& line) {
          console.WriteLn(line);
          return console.KeyPressedWhileBusy() && console.ReadKey() == kKeyEsc;
        });
  } catch (const std::exception& e) {
    // This path returns before the state is changed, so the curve and the lines of an earlier c(s)
    // remain.
    console.WriteLn(std::string("c(s) not computed: ") + e.what());
    console.Write("Any key to continue ");
    console.ReadKey();
    return;
  }
  // A stopped computation is stored too, and from here on its result is shown, written and offered
  // for marking like a finished one.
  st.SedimentationS = r.S;
  st.SedimentationC = r.C;
  console.WriteLn(std::string(r.Stopped ? "c(s) stopped: " : "c(s): ") + "f/f0 " +
                  FormatFixed(r.FrictionRatio, 6, 3) + "  rmsd " + FormatFixed(r.Rmsd, 9, 5));
  // The fitted meniscus, when asked, on the console and in the first line of the file and of
  // the printed rows.
  const std::string fitted_meniscus =
      cs.FitMeniscus ? " meniscus " + FormatFixed(r.Meniscus, 7, 4) : std::string();
  if (cs.FitMeniscus) console.WriteLn("c(s): meniscus " + FormatFixed(r.Meniscus, 7, 4) + " cm");
  console.WriteLn("peak   s from    s to     s(w)      area  fraction(%)");
  // The results are put together for three places: the console, the file text with CR LF line
  // ends, and SedimentationLines, which takes the summary and the peaks but not the curve.
  std::string text = "c(s) distribution: f/f0 " + FormatFixed(r.FrictionRatio, 6, 3) + " rmsd " +
                     FormatFixed(r.Rmsd, 9, 5) + fitted_meniscus + "\r\n";
  text += "s(Svedberg) c(s)\r\n";
  // The loop runs over r.S and reads r.C at the same index, so r.C must be at least as long.
  for (std::size_t i = 0; i < r.S.size(); ++i)
    text += FormatFixed(r.S[i], 9, 4) + " " + FormatExponent(r.C[i], 5) + "\r\n";
  text += "peak s_from s_to s(w) area fraction\r\n";
  st.SedimentationLines = {"c(s) distribution: f/f0 " + FormatFixed(r.FrictionRatio, 6, 3) +
                               " rmsd " + FormatFixed(r.Rmsd, 9, 5) + fitted_meniscus,
                           "peak   s from    s to     s(w)      area  fraction(%)"};
  for (std::size_t i = 0; i < r.Peaks.size(); ++i) {
    const lamm::DistributionPeakSummary& p = r.Peaks[i];
    // The fraction is held as a part of one and shown in percent: 0.25 is printed as 25.00.
    const std::string row = FormatFixed(static_cast<double>(i + 1), 4, 0) +
                            FormatFixed(p.SFrom, 9, 3) + FormatFixed(p.STo, 9, 3) +
                            FormatFixed(p.WeightAverageS, 9, 3) + FormatFixed(p.Area, 10, 5) +
                            FormatFixed(100.0 * p.Fraction, 9, 2);
    console.WriteLn(row);
    text += row + "\r\n";
    st.SedimentationLines.push_back(row);
  }
  const std::string path =
      OutputPath(st, CsTableName(DistributionFileName(st.ScanFileName, run.DataSource)));
  // An empty result means that the file was written. A failure is only reported, and the curve can
  // still be marked afterwards.
  if (WriteFileWhole(path, text).empty())
    console.WriteLn("c(s) written: " + path);
  else
    console.WriteLn("c(s) not written: " + path);
  console.Write("Any key to continue ");
  console.ReadKey();
  console.WriteLn();
  // The curve over s with the cross hairs; its marked peaks are the next fit's components.
  if (!r.S.empty())
    TakeSedimentationPeaks(r, outputs.MarkSedimentationPeaks(run, r.S, r.C, r.Meniscus, bottom),
                           st.Distribution);
}

// The numbers are positions in ScanOrder, counted from 1, and the result is how many different
// positions were omitted. The set drops duplicates, and single numbers outside the window are
// ignored.
int OmitScans(RunData& run, const std::vector<double>& numbers, bool range) {
  std::set<int> positions;
  if (range && numbers.size() >= 2) {
    int a = static_cast<int>(std::lround(numbers[0]));
    int b = static_cast<int>(std::lround(numbers[1]));
    if (a > b) std::swap(a, b);
    // A range is kept inside the window, so that its first and last scans survive: in a window
    // from 1 to 10, the range 8 to 12 omits 8 and 9. Single numbers may name the window's ends.
    a = std::max(a, run.WindowStart + 1);
    b = std::min(b, run.WindowEnd - 1);
    for (int k = a; k <= b; ++k) positions.insert(k);
  } else {
    for (double v : numbers) {
      const int k = static_cast<int>(std::lround(v));
      if (k >= run.WindowStart && k <= run.WindowEnd) positions.insert(k);
    }
  }
  // From the highest down, so that every number names a position before this answer.
  const int total = std::max(run.ScanCount, run.WindowEnd);
  // Each omitted scan moves to the tail and the rest close up. Omitting 2 and 4 from 1 2 3 4 5
  // gives 1 2 3 5 4, then 1 3 5 4 2, with the window ending at position 3. Going upwards, position
  // 4 would by then hold scan 5.
  for (auto it = positions.rbegin(); it != positions.rend(); ++it) {
    const int k = *it;
    const int removed = run.ScanOrder[k];
    for (int j = k; j < total; ++j) run.ScanOrder[j] = run.ScanOrder[j + 1];
    run.ScanOrder[total] = removed;
    ++run.OmittedCount;
    --run.WindowEnd;
  }
  RecountWindow(run);
  return static_cast<int>(positions.size());
}

// Without also_cut, each scan keeps its FirstPoint and LastPoint; only the order, the window, the
// radii and the use flags go back.
void RestoreAllScans(RunData& run, bool also_cut) {
  // Position k names scan k again, which undoes all earlier omissions at once.
  for (int k = 1; k <= run.ScanCount; ++k) run.ScanOrder[k] = k;
  if (also_cut) {
    run.MaxValueNearBottom = 0.0;
    for (int s = 1; s <= run.ScanCount; ++s) {
      DataSet& d = run.Scan(s);
      d.LastPoint = d.LoadedPoints;
      d.FirstPoint = 1;
    }
  }
  run.WindowStart = 1;
  run.WindowEnd = run.ScanCount;
  run.OmittedCount = 0;
  // BottomRadius has to be set before LastRadius, which is copied from it two lines below.
  run.BottomRadius = run.HighCut;
  run.FirstRadius = run.Meniscus;
  run.LastRadius = run.BottomRadius;
  for (int s = 1; s <= run.ScanCount; ++s) {
    DataSet& d = run.Scan(s);
    // The flags follow LastPoint, so this loop must come after the cuts were restored. A point up
    // to LastPoint is used again even if it had been switched off singly.
    for (int i = 1; i <= d.PointCount(); ++i) d.PointUsed[i] = i <= d.LastPoint ? 1 : 0;
  }
  RecountWindow(run);
}

void ApplyStartRadius(RunData& run) {
  for (int s = 1; s <= run.ScanCount; ++s) {
    DataSet& d = run.Scan(s);
    // The search takes the first radius not below the start radius: with radii 6.0, 6.1, 6.2 and
    // 6.3 and a start of 6.15, FirstPoint becomes 3. It stops at LastPoint, so a start radius
    // beyond the data still leaves the last point.
    int first = 1;
    while (first < d.LastPoint && d.Radius[first] < run.FirstRadius) ++first;
    d.FirstPoint = first;
  }
}

// Caps the damping for a continued fit at 1.0: a final damping of 0.01 is kept, while 5.0 becomes
// 1.0.
double ContinuedDamping(double final_damping) { return std::min(final_damping, 1.0); }

// When the setup ends without asking for a fit, the picture is shown instead, and the changes
// already made to the run stay.
void SetupAndFit(Console& console, RunData& run, const PreparationState& prep, AnalysisState& st,
                 AnalysisOutputs& outputs, SetupEntry entry) {
  if (RunFitSetup(console, run, prep, st, entry) == SetupResult::Fit)
    FitAndResults(console, run, prep, st, outputs);
  else
    outputs.ShowFitDisplay(run, st);
}

AnalysisEnd RunOptionMenu(Console& console, RunData& run, const PreparationState& prep,
                          AnalysisState& st, AnalysisOutputs& outputs) {
  int pending = -1;  // a key taken after printing, acting as the next option
  for (;;) {
    int key;
    // A pending key is used up once and skips the menu; it is cleared before its option runs, so
    // that it cannot repeat.
    if (pending >= 0) {
      key = pending;
      pending = -1;
    } else {
      ShowMenu(console, st);
      key = ReadOption(console);
      if (key < 0) continue;
    }
    auto display = [&] { outputs.ShowFitDisplay(run, st); };
    switch (key) {
      case kCtrlP:
        outputs.PrinterFormFeed(console);
        break;
      case 'Q':
        SedimentationDistributionOption(console, run, st, outputs);
        break;
      case 'C':
        // A refused option only leaves the switch, and the loop then shows the menu again.
        if (!st.FitExists) break;
        // Choices left by an earlier option are reset before this option sets its own switches;
        // the other order would lose them.
        st.Choices.Reset(st.HardcopyPending);
        st.Choices.Gradients = true;
        st.Choices.Concentrations = false;
        st.Choices.Residuals = false;
        st.Choices.DataPoints = false;
        display();
        break;
      case 'G':
        if (!st.FitExists) break;
        st.Choices.Reset(st.HardcopyPending);
        st.Choices.Gradients = true;
        display();
        break;
      case 'X':
        if (!st.HardcopyPending) break;
        outputs.PrintHardcopyOnly(console, st);
        // One pending hardcopy is printed once; another X does nothing until a hardcopy is pending
        // again.
        st.HardcopyPending = false;
        break;
      case 'K':
        BottomRadiusOption(console, run, st);
        SetupAndFit(console, run, prep, st, outputs, SetupEntry::Noise);
        break;
      case 'L':
        if (!st.FitExists) break;
        MaxValueOption(console, run, st);
        SetupAndFit(console, run, prep, st, outputs, SetupEntry::ParameterList);
        break;
      case 'B':
        ChooseTraces(console, run, st);
        display();
        break;
      case 'H': {
        AskWindowEnd(run, console);
        console.ClrScr();
        // H, S and A change which scans take part and share this setup entry, while K and M change
        // a radius and enter at Noise.
        SetupAndFit(console, run, prep, st, outputs, SetupEntry::SlitSpeed);
        break;
      }
      case 'S': {
        AskWindowStart(run, console);
        console.ClrScr();
        SetupAndFit(console, run, prep, st, outputs, SetupEntry::SlitSpeed);
        break;
      }
      case 'A':
        if (!OmitOption(console, run)) break;
        console.ClrScr();
        SetupAndFit(console, run, prep, st, outputs, SetupEntry::SlitSpeed);
        break;
      case 'O':
        // No setup follows, so the fitted values remain those of the earlier data until another
        // option starts a fit.
        RestoreOption(console, run);
        break;
      case 'M':
        StartRadiusOption(console, run, st);
        console.ClrScr();
        SetupAndFit(console, run, prep, st, outputs, SetupEntry::Noise);
        break;
      case 'W':
        console.ClrScr();
        SetupAndFit(console, run, prep, st, outputs, SetupEntry::IterationLimit);
        break;
      case 'E':
        if (AskFinish(console)) {
          outputs.Finish(console, st);
          return AnalysisEnd::Finish;
        }
        break;
      case 'F':
        if (!st.FitExists) break;
        // The fit goes on without the setup questions, and Resume marks it as a continuation. The
        // damping is taken from the last result before the new fit replaces it.
        st.Settings.Damping = ContinuedDamping(st.Result.FinalDamping);
        st.Settings.Resume = true;
        st.Choices.Reset(st.HardcopyPending);
        FitAndResults(console, run, prep, st, outputs);
        break;
      case 'V':
        st.Choices.Reset(st.HardcopyPending);
        st.Choices.DataPoints = false;
        st.Choices.Spread = true;
        display();
        break;
      case 'T':
        st.Choices.Reset(st.HardcopyPending);
        st.Choices.Residuals = false;
        st.Choices.Spread = true;
        st.Choices.WithoutResiduals = true;
        // Partial traces are switched on for models N and R only; for the others this line clears
        // the choice.
        st.Choices.PartialTraces = st.Model == ModelKind::N || st.Model == ModelKind::R;
        display();
        break;
      case 'P':
        console.ClrScr();
        // P and B do without the reset, so their choices are added to those in force.
        st.Choices.OneByOne = true;
        st.Choices.Spread = true;
        display();
        break;
      case 'R':
        if (st.FitExists)
          ReportAndDisplay(console, run, prep, st, outputs);
        else
          display();
        break;
      case 'N':
        if (AskRestart(console)) return AnalysisEnd::Restart;
        break;
      case 'D': {
        if (!st.FitExists) break;
        outputs.printReport(console, run, st);
        // The key pressed next is the next option (U and Z straight to their files); the
        // question says so, so that no answer typed after printing goes astray.
        console.Write(" Your option ?  ");
        // An extended key gives -1, the same value as no pending key, so the menu is simply shown
        // again.
        pending = ReadOption(console);
        break;
      }
      case 'U':
        if (HasSedfit(st.Model) && st.FitExists) outputs.SedfitFiles(console, run, st);
        break;
      case 'Z': {
        const char k = AskKey(console, "Bold text for slide ?             (Y/N) : ", "YN\r");
        console.WriteLn(k == 'Y' ? "Y" : "N");
        outputs.PlotFile(console, run, st, k == 'Y');
        // The step goes back to 1 after the plot file, so that a sequence chosen with B does not
        // outlast it.
        run.SequenceStep = 1;
        break;
      }
      default:
        break;
    }
  }
}

}  // namespace kevo
