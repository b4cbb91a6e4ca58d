/*
 * Writes the results report of a sedimentation fit line by line: a header with its warnings, a run
 * summary, the fit statistics and a parameter table whose rows depend on the model kind. Text goes
 * to the report channel with the margin in front, while colours and a few extra lines go straight
 * to the console. The table walks the list of free parameters in step with its rows, so the order
 * of the rows decides which standard deviation each one shows. The s deviation found in one row
 * feeds the D row and the derived block below it.
 */
#include "results/Report.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "results/Plausibility.h"
#include "results/ReportFormat.h"
#include "results/Standard.h"
#include "text/Format.h"

namespace kevo {

using report::FormB;
using report::FormC;
using report::FormE;
using report::FormF;
using report::FormI;
using report::FormL;

namespace {

enum class Variant { N, R, C, H, S, P };

// Several model kinds share one report layout: L prints as N, M as S, and D and O as C. Places
// where the kinds of one layout still differ ask p_.Kind directly. The switch has no default, so a
// compiler can warn when a new kind is left out; such a kind would fall through to the C layout.
Variant VariantOf(ModelKind kind) {
  switch (kind) {
    case ModelKind::N:
    case ModelKind::L:
      return Variant::N;
    case ModelKind::R:
      return Variant::R;
    case ModelKind::H:
      return Variant::H;
    case ModelKind::S:
    case ModelKind::M:
      return Variant::S;
    case ModelKind::P:
      return Variant::P;
    case ModelKind::C:
    case ModelKind::D:
    case ModelKind::O:
      break;
  }
  return Variant::C;
}

// Blanks in place of a standard deviation and its separator.
const std::string kNoDeviation(14, ' ');

// Rounded to whole seconds; 0 for a value no integer can hold.
long long Rounded(double x) {
  // The bound 9e18 lies just below the largest long long (about 9.22e18), so llround cannot
  // overflow; NaN and infinities fail the isfinite test.
  return std::isfinite(x) && std::fabs(x) < 9e18 ? std::llround(x) : 0;
}

std::string DateText(const ReportDate& d) {
  return IntStr(d.Day) + ":" + IntStr(d.Month) + ":" + IntStr(d.Year);
}

std::string DataLabel(const RunData& run) {
  return run.DataKind == 'P' ? "(interference)" : " (absorption)";
}

// Holds references to the caller's context, channels and date, so these must outlive the writer.
// One object serves one report: walk_ only moves forward, and a second table from the same object
// would find the free list already used up.
class ReportWriter {
 public:
  // s' is s times ReferenceOmega2, so 1e13 / ReferenceOmega2 turns it into Svedberg units: with
  // 2.5e7 rad^2/s^2 the factor is 4e5, and s' = 1e-5 prints as 4. Without a reference speed the
  // factor is NaN, so the rows in Svedberg units cannot show a plausible but wrong number.
  ReportWriter(const ReportContext& ctx, ReportIo& io, ReportDate& stored_date)
      : ctx_(ctx),
        io_(io),
        date_(stored_date),
        p_(ctx.Parameters),
        start_(ctx.StartValues),
        variant_(VariantOf(ctx.Parameters.Kind)),
        sigma_scale_(ctx.Run.ReferenceOmega2 != 0.0 ? 1e13 / ctx.Run.ReferenceOmega2
                                                    : std::nan("")) {}

  // The order matters. The header prints the stored date before RunSummary may replace it,
  // RunSummary supplies the slit speed for the statistics, and ParameterHead must take the first
  // free slots and set sigma_s_ before the rows of a layout run.
  void Write() {
    Header();
    const double slit = RunSummary();
    FitStatistics(slit);
    ConsoleTail();
    ParameterHead();
    switch (variant_) {
      case Variant::N:
        RowsN();
        break;
      case Variant::R:
        RowsR();
        break;
      case Variant::C:
        RowsC();
        break;
      case Variant::H:
      case Variant::P:
        RowsSimple();
        break;
      case Variant::S:
        RowsS();
        break;
    }
  }

  // Public because printRunSummary runs it alone, without header or table. Besides printing, it
  // updates the caller's stored date and returns the slit speed in mm/s.
  double RunSummary() {
    const RunData& run = ctx_.Run;
    if (run.SecondSeriesStart > 0) Line(ctx_.FileNameStem);
    FileNumbers();
    // Today is optional; without it the stored date stays as it was.
    if (io_.Today) date_ = io_.Today();
    // Title lines are counted from 1, so size() is itself the last index. Empty ones are skipped
    // and leave no blank line.
    for (std::size_t i = 1; i <= run.TitleLines.size(); ++i)
      if (!run.TitleLines[i].empty()) Line(run.TitleLines[i]);
    // The directory belongs here only on the printer; on the console ConsoleTail shows it later.
    // The radial step is shown for interference data alone and bypasses the report channel.
    if (io_.Printing) {
      Line(DirectoryText());
    } else if (run.DataKind == 'P' && !ctx_.RadialStepText.empty()) {
      io_.Console.WriteLn(ctx_.RadialStepText);
    }

    // tau = 2 s' t is a pure number, as s' is in 1/s: s' = 1e-5 and a last scan at 6000 s give
    // 0.12. It becomes 0 when the window end has no scan.
    const DataSet* last = run.FindScanAt(run.WindowEnd);
    const double tau = 2.0 * p_[2] * (last ? last->ScanTime : 0.0);
    Line("Parameter(total/estimated)/tau(last set)       " + FormI(p_.Npar, 2) + "/" +
         FormI(p_.NFree, 2) + "        " + FormE(tau));
    // Looks for the first window position whose squared speed, relative to the reference, is not
    // 1. The tolerance 1e-13 keeps rounding from counting as a change of speed. The result is a
    // position in the scan order, not a file number, and stays 0 when no scan differs.
    if (run.SecondSeriesStart > 0) {
      int first_changed = 0;
      for (int k = run.WindowStart; k <= run.WindowEnd; ++k) {
        const DataSet* scan = run.FindScanAt(k);
        if (scan && std::fabs(scan->RelativeOmega2 - 1.0) > 1e-13) {
          first_changed = k;
          break;
        }
      }
      Line("Number of first file with second rotor speed : " + FormI(first_changed));
    }
    Line("Data points/files/time offset/TI-noise   " + FormI(ctx_.Result.NPoints, 8) + "/" +
         FormI(WindowSize(), 3) + "   " + FormL(ctx_.TimeShift, 5, 0) + "  " +
         FormB(ctx_.Settings.EliminateTI));
    Line("Cell,temperature,wavelength,rotor:rpm,rpc   " + FormI(run.Cell, 2) +
         FormF(run.Temperature, 6, 1) + FormF(run.Wavelength, 5, 0) + FormF(run.FirstRpm, 10, 0) +
         FormI(run.ReadingsCount, 4));
    io_.Console.TextColor(15);
    // Seconds per cm become mm per second: 400 s/cm gives 10 / 400 = 0.025. A zero or tiny scan
    // time gives 0 instead of a division by zero.
    const double slit = run.ScanTimePerCm > 1e-10 ? 10.0 / run.ScanTimePerCm : 0.0;
    // The first number is the total of good and faulted iterations, the second the faulted ones
    // alone: 12 good and 3 faulted print as 15 and 3.
    Line("Iterations/faulted/part.spec.vol./load.conc   " +
         FormI(ctx_.Result.Iterations + ctx_.Result.Faulted, 3) + "/" +
         FormI(ctx_.Result.Faulted, 2) + " " + FormF(ctx_.Solvent.Vbar(1), 7, 4) + "   " +
         FormB(ctx_.LoadingConcentrationKnown));
    return slit;
  }

 private:
  // ---- Output helpers ----
  void Begin() { io_.Out.Write(io_.Margin); }
  // Each complete line gets the margin here. Code that builds a line from pieces, for instance to
  // change colour within it, must call Begin itself first.
  void Line(const std::string& text) {
    Begin();
    io_.Out.WriteLn(text);
  }
  void EndLine() { io_.Out.WriteLn(); }
  void Colour(int c) { io_.Console.TextColor(c); }
  // Stops for a key only on screen; a printed report never waits, and a missing callback means no
  // pause.
  void Wait() {
    if (!io_.Printing && io_.WaitForKey) io_.WaitForKey();
  }

  // Both ends of the window count: 3 to 7 is 5 scans. A window whose end lies before its start
  // gives 0, not a negative number.
  int WindowSize() const { return std::max(0, ctx_.Run.WindowEnd - ctx_.Run.WindowStart + 1); }
  // The clamp keeps loops over the components at one or more and within the slots a model can
  // have.
  int Components() const { return std::clamp(p_.Components(), 1, ModelMaxComponents); }

  // For P with the new file names the first file is added to the directory: number 12 with width 5
  // gives "\00012.R__".
  std::string DirectoryText() const {
    std::string text = ctx_.DataDirectory;
    if (variant_ == Variant::P && ctx_.NewFileNames)
      text += "\\" + ZeroPadStr(ctx_.FirstFileNumber, ctx_.FileNumberWidth) + ".R__";
    return text;
  }

  // ---- Results that cannot be right: in red before everything else ----
  void Warnings() {
    // Without a fit there are no results to judge, so neither warnings nor an end reason are
    // printed.
    if (ctx_.Result.Termination == FitTermination::NotRun) return;
    const std::vector<std::string> found = ResultWarnings(ctx_.Run, p_, ctx_.Result);
    if (found.empty()) return;
    Colour(12);
    for (const std::string& finding : found) Line(WarningLine(finding));
    Colour(15);
  }

  // Why the fit ended, after the statistics.
  void EndReason() {
    if (ctx_.Result.Termination == FitTermination::NotRun) return;
    Line("End of fit: " + std::string(TerminationMessage(ctx_.Result.Termination)));
  }

  // ---- Header ----
  void Header() {
    const std::string label = DataLabel(ctx_.Run);
    const std::string date = DateText(date_);
    const char letter = ModelLetter(p_.Kind);
    // On the printer a blank line sets the report off from what stands above it; the N layout with
    // two components goes without it.
    const bool empty_line = io_.Printing && (variant_ != Variant::N || Components() != 2);
    if (empty_line) EndLine();
    Warnings();
    switch (variant_) {
      case Variant::N:
        Line(std::string("KEVO (") + letter + " = correct air + bottom boundary) " + label +
             "  Date: " + date);
        break;
      case Variant::R:
        Line("KEVO(R=synthetic cell with bottom boundary)" + label + "Date: " + date);
        break;
      case Variant::C:
        Line(std::string("KEVO (") + letter + " = with air liquid boundary) " + label +
             "       date: " + date);
        break;
      case Variant::H:
        Line("Kevo (H=for synthetic boundary cells) " + label + "     Date: " + date);
        break;
      case Variant::S:
        Line("Estimation of diffusion and concentrat. dependent Svedberg coefficient");
        Line(p_.Kind == ModelKind::M
                 ? "KEVO (M=Standard cell with meniscus boundary, Quelin,Vantor)"
                 : "KEVO (S = For synthetic boundary cells)");
        Line("Fujita (1975) Formula 2.147; " + label + "              Date: " + date);
        break;
      case Variant::P:
        Line("For synthetic boundary cells " + label);
        Line("Fujita (1975) Formula 2.147; " + label + "              Date: " + date);
        Line("KEVO (P = Synthetic boundary) ");
        break;
    }
  }

  // The numbers of the scan files of the window; on the printer at most two lines of 72
  // characters through the report channel, on the console lines of 80 to the console.
  void FileNumbers() {
    const RunData& run = ctx_.Run;
    const bool printing = io_.Printing;
    TextSink& sink = printing ? io_.Out : io_.Console;
    const int limit = printing ? 72 : 80;
    const int end = std::min(run.WindowEnd, MaxScans);
    int column = 0;
    int lines = 0;
    for (int k = std::max(1, run.WindowStart); k <= end; ++k) {
      // The scan's place in the loading order is turned back into its file number: scan 4 with
      // step 2 and first number 10 gives 3 x 2 + 10 = 16. The product is formed in long long, so a
      // large step does not overflow an int. Only the first three characters are printed.
      const long long number =
          static_cast<long long>(run.ScanOrder[k] - 1) * ctx_.FileNumberStep + ctx_.FirstFileNumber;
      const std::string text = IntStr(number).substr(0, 3);
      const int length = static_cast<int>(text.size());
      // column counts numbers and their blanks but not the margin. Three-digit numbers take four
      // columns, so 18 fill a printer line of 72 and 20 a console line of 80; the next one wraps.
      // After the second full printer line the remaining numbers are dropped, and that line has
      // already been ended.
      if (column > 0 && column + length > limit) {
        sink.WriteLn();
        column = 0;
        if (printing && ++lines == 2) return;
      }
      if (column == 0) sink.Write(io_.Margin);
      sink.Write(text);
      column += length;
      if (column < limit) {
        sink.Write(" ");
        ++column;
      }
    }
    // Ends a line that was begun; an empty window prints nothing at all, not even a blank line.
    if (column > 0) sink.WriteLn();
  }

  // ---- Fit statistics ----
  void FitStatistics(double slit) {
    const RunData& run = ctx_.Run;
    const FitResult& fit = ctx_.Result;
    const FitSettings& settings = ctx_.Settings;
    const double od_max = ComputeWindowStatistics(run).MaxValue;
    const DataSet* first = run.FindScanAt(run.WindowStart);
    const long long start_time = first ? Rounded(first->ScanTime) : 0;
    // The interval between the last two loaded scans, whatever the fit window is. It needs at
    // least three scans and is 0 otherwise; the size test keeps Scan() within the loaded data.
    const long long time_diff =
        run.ScanCount >= 3 && static_cast<int>(run.Scans.size()) >= run.ScanCount
            ? Rounded(run.Scan(run.ScanCount).ScanTime - run.Scan(run.ScanCount - 1).ScanTime)
            : 0;
    const std::string radius_range = FormF(run.FirstRadius, 9, 4) + "/" +
                                     FormF(run.BottomRadius, 6, 4) + FormF(run.LastRpm, 9, 0);
    const std::string epsilon = FormE(ReportEpsilon(p_));

    if (variant_ == Variant::N || variant_ == Variant::R) {
      Line("Maximal iterations/OD-max/slit speed(mm/sec) " + FormI(settings.MaxIterations) +
           "     " + FormF(od_max, 5, 2) + "    " + FormF(slit, 6, 4));
      Line("Radius range/rpm/Calc. last bottom point  " + radius_range + "   " +
           FormC(ctx_.LastBottomAnswer));
    }
    // The N layout prints its own complete set of statistics and returns, so the common lines at
    // the end serve the other layouts only. The validity line is written in pieces because its
    // colour changes along the way.
    if (variant_ == Variant::N) {
      Begin();
      Colour(13);
      io_.Out.Write("Test for validity<1/no.of data file");
      Colour(15);
      io_.Out.Write("/RI-noise ");
      Colour(13);
      io_.Out.Write(FormF(ctx_.ValidityValue, 6, 3) + "  " + FormI(ctx_.ValidityFile, 5));
      Colour(15);
      io_.Out.WriteLn("     " + FormB(settings.EliminateRI));
      Line("Cancel outlies/start time(s)/TI-noise substract. " + FormC(ctx_.OutlierAnswer) + " " +
           FormI(start_time, 7) + "     " + FormB(ctx_.ContourSubtracted));
      Line("Standard deviation(rmsd)/time diff./SSR   " + FormF(fit.Rmsd, 10, 5) + "  " +
           FormI(time_diff, 4) + "  " + FormE(fit.SSR));
      Line("Damping parameter,start / epsilon     " + FormF(fit.FinalDamping, 13, 4) + " " +
           FormF(settings.Damping, 6, 2) + "  " + epsilon);
      EndReason();
      return;
    }
    if (variant_ == Variant::R) {
      Begin();
      Colour(13);
      io_.Out.WriteLn("Test for validity <1 /number of data file    " +
                      FormF(ctx_.ValidityValue, 5, 3) + "   " + FormI(ctx_.ValidityFile, 5));
      Colour(15);
      Line("TI-noise / RI-noise                            " + FormB(ctx_.ContourSubtracted) +
           "           " + FormB(settings.EliminateRI));
      Line("Cancel outlies/start time(s)                   " + FormC(ctx_.OutlierAnswer) + "   " +
           FormI(start_time, 7));
    } else {
      Line("Max. iterations/slit speed(mm/sec)/RI-noise  " + FormI(settings.MaxIterations) +
           "      " + FormF(slit, 6, 4) + "   " + FormB(settings.EliminateRI));
      Line("Radius range / rpm                        " + radius_range);
      Line(std::string(variant_ == Variant::P
                           ? "Cancel outlies/start time(s)/TI-noise substruct. "
                           : "Cancel outlies/start time(s)/TI-noise substract. ") +
           FormC(ctx_.OutlierAnswer) + " " + FormI(start_time, 7) + "     " +
           FormB(ctx_.ContourSubtracted));
    }
    Line("Standard deviation(rmsd)/time diff./SSR   " + FormF(fit.Rmsd, 10, 5) + "  " +
         FormI(time_diff, 4) + "   " + FormE(fit.SSR));
    Line("Damping parameter,start / epsilon     " + FormF(fit.FinalDamping, 13, 4) + " " +
         FormF(settings.Damping, 6, 2) + "   " + epsilon);
    EndReason();
  }

  // The console line with the model and the data directory, and the wait before the table.
  void ConsoleTail() {
    if (io_.Printing) return;
    std::string tag;
    switch (variant_) {
      case Variant::R:
        tag = "(R)";
        break;
      case Variant::H:
        tag = "(H)";
        break;
      case Variant::P:
        tag = "(F)";
        break;
      default:
        tag = std::string("(") + ModelLetter(p_.Kind) + ")";
        break;
    }
    // The tag has three characters, so cutting the directory to 75 or 76 keeps the line below 80
    // columns and stops it from wrapping.
    io_.Console.WriteLn(tag + DirectoryText().substr(0, variant_ == Variant::C ? 76 : 75));
    Colour(14);
    // Larger N tables (Npar from 14) and C tables (Npar from 12) do not stop here but after the
    // first diffusion row, in RowsN and RowsC. The limits there must stay the complement of these,
    // or a report would stop twice or not at all.
    if ((variant_ == Variant::N && p_.Npar < 14) || (variant_ == Variant::C && p_.Npar < 12) ||
        (variant_ != Variant::N && variant_ != Variant::C))
      Wait();
  }

  // ---- Parameter table ----
  bool TakeIfNextFree(int position) {
    // Works only if the rows come in the order of the free list. With positions 1, 2 and 4 free,
    // rows 1 and 2 take slots 0 and 1, row 3 takes none and row 4 takes slot 2. A free position
    // that no row asks for blocks the walk, and all later rows would print without a deviation.
    if (walk_ < p_.NFree && p_.FreeIndex[walk_] == position) {
      ++walk_;
      return true;
    }
    return false;
  }
  // Standard deviations are stored in the order of the free list, so the slot just passed is also
  // the index here. Call it only after TakeIfNextFree returned true. A result with too few
  // deviations gives NaN, not a read past the end.
  double StdDevOfTaken() const {
    const int index = walk_ - 1;  // the entry just taken
    return index >= 0 && index < static_cast<int>(ctx_.Result.StdDev.size())
               ? ctx_.Result.StdDev[index]
               : std::nan("");
  }

  // An ordinary row; returns the (unscaled) standard deviation, 0 when not estimated.
  double Row(const std::string& label, int position, double scale = 1.0) {
    // The scale applies to value, deviation and start value alike, but the returned deviation
    // stays unscaled because the derivations need it in the units of the parameter.
    const std::string head = label + FormE(p_[position] * scale) + "   ";
    const std::string start = FormE(start_[position] * scale);
    if (TakeIfNextFree(position)) {
      const double sd = StdDevOfTaken();
      Line(head + FormE(sd * scale) + "   " + start);
      return sd;
    }
    Line(head + kNoDeviation + start);
    return 0.0;
  }

  void BaseLineRow() {
    // The call is made for its effect on walk_, and its answer is ignored. If position 3 is in the
    // free list its slot must still be passed over: with 1, 2, 3, 4 free, the walk would otherwise
    // stand at 3 and the meniscus row would lose its deviation.
    if (ctx_.Settings.EliminateRI && !ctx_.Settings.EliminateTI) {
      TakeIfNextFree(3);  // noise elimination keeps the base line out of the fit
      Line("Base line                      " + FormE(p_[3] + ctx_.MeanRINoise) + "   " +
           kNoDeviation + FormE(start_[3]));
      return;
    }
    Row("Base line                      ", 3);
  }

  // P1 to P4; leaves the standard deviation of s' for the rows below.
  void ParameterHead() {
    // These four rows start every table and use up the free slots of positions 1 to 4, so they
    // must come before any row of a layout.
    Line("PARAMETER                         VALUE     STD.DEVIATION  START VALUES");
    Colour(15);
    Row("Initial absorbance             ", 1);
    sigma_s_ = Row("Svedberg coeff. (Svedb.units)  ", 2, sigma_scale_);
    BaseLineRow();
    Row("Meniscus radius                ", 4);
  }

  ComponentInput Component(int j, double sigma_s) const {
    return ReportComponentInput(ctx_, j, sigma_s);
  }

  // The diffusion coefficient row of component j. Its deviation is the fit's when D was
  // estimated, the one that follows from s in the fixed modes, none otherwise.
  ComponentInput DiffusionRow(const std::string& label, int j, double sigma_s) {
    // A fitted D comes first, even for a component with a fixed relation, as its deviation is then
    // the fit's own. Otherwise the deviation follows from s: for fixed molar mass, K = 0.05 and
    // sigma(s') = 1e-7 give 5e-9. The returned input carries SigmaD on to the derived block.
    ComponentInput c = Component(j, sigma_s);
    const int position = SlotsOf(p_.Kind, j).D;
    const std::string head = label + FormE(p_[position]) + "   ";
    const std::string start = FormE(start_[position]);
    if (TakeIfNextFree(position)) {
      c.SigmaD = StdDevOfTaken();
      Line(head + FormE(c.SigmaD) + "   " + start);
    } else if (c.FixedMolarMass || c.FixedFrictionRatio) {
      // A deviation that cannot be computed is printed from the empty optional, while the
      // derivation goes on with 0.
      const std::optional<double> sd = DependentDiffusionStdDev(c);
      c.SigmaD = sd.value_or(0.0);
      Line(head + FormE(sd) + "   " + start);
    } else {
      c.SigmaD = 0.0;
      Line(head + kNoDeviation + start);
    }
    return c;
  }

  // The derived block of component j and its line at the standard conditions.
  void Block(const ComponentInput& c, int j = 1) {
    const ReportChannels ch{io_.Out, io_.Console, io_.Margin};
    const RunConditions run{ctx_.Run.Temperature, ctx_.Run.ReferenceOmega2};
    deriveAndPrintComponent(ch, c, run, ctx_.Solvent);
    // deriveAndPrintComponent leaves its last line open; without this line end the standard line
    // would be attached to it.
    EndLine();
    PrintStandardLine(ch, ComponentStandard(p_, j, ctx_.Solvent, run), Components() > 1);
  }

  static constexpr const char* kDiffusionLabel = "Diffusion coefficient          ";
  static constexpr const char* kMeniscusArchibald =
      "Molecular mass at meniscus after Archibald(1.File)         ";

  // Components 2..4 of models N and C, each in its own colour.
  void FurtherComponents() {
    // Does nothing for a single component. Amplitude, s and D must stay in this order to match the
    // free list, and each component hands its own s deviation to its D row; sigma_s_ belongs to
    // the first component only.
    for (int j = 2; j <= Components(); ++j) {
      const ComponentSlots slots = SlotsOf(p_.Kind, j);
      const std::string digit = std::to_string(j);
      EndLine();
      Colour(j == 2 ? 13 : 10);
      Row(digit + ".Initial absorbance           ", slots.Amplitude);
      const double sigma_s = Row(digit + ".Svedberg coeff.(Svedb.units) ", slots.S, sigma_scale_);
      const ComponentInput c = DiffusionRow(digit + ".Diffusion coefficient        ", j, sigma_s);
      Colour(15);
      Block(c, j);
    }
  }

  void RowsN() {
    Row("Bottom radius                  ", 5);
    Row("Rotation parameter             ", 6);
    Block(DiffusionRow(kDiffusionLabel, 1, sigma_s_));
    // The pause that ConsoleTail left out for a large table comes here, before the further
    // components scroll the first one away.
    if (p_.Npar > 13) Wait();
    FurtherComponents();
    if (io_.Printing || p_.Npar == 7) EndLine();
    // Seven parameters are P1 to P6 and one D, a single component, and only then is the Archibald
    // line printed. On screen it is left without its line end.
    if (p_.Npar == 7) {
      Begin();
      io_.Out.Write("Archibald mass at meniscus/bottom (1.File)   " +
                    FormE(ctx_.Archibald.Meniscus) + "   " + FormE(ctx_.Archibald.Bottom));
      if (io_.Printing) EndLine();
    }
  }

  void RowsR() {
    Row("Bottom radius                  ", 5);
    Row("Rotation parameter             ", 6);
    // The D row has to run before the block, which needs its result; the Archibald mass is put
    // between the two.
    const ComponentInput c = DiffusionRow(kDiffusionLabel, 1, sigma_s_);
    Line("Molecular mass at  bottom  after Archibald(1.File)         " +
         FormE(ctx_.Archibald.Bottom));
    Block(c);
    if (io_.Printing) EndLine();
  }

  void RowsC() {
    const ComponentInput c = DiffusionRow(kDiffusionLabel, 1, sigma_s_);
    // Takes the place of the pause that ConsoleTail skips for Npar above 11, here before the
    // derived block.
    if (p_.Npar > 11) Wait();
    Block(c);
    FurtherComponents();
    if (io_.Printing || p_.Npar == 5) EndLine();
    if (p_.Npar == 5) Line(kMeniscusArchibald + FormE(ctx_.Archibald.Meniscus));
  }

  // Serves H and P, whose tables have no rows between the meniscus and the diffusion coefficient.
  void RowsSimple() {
    Block(DiffusionRow(kDiffusionLabel, 1, sigma_s_));
    if (io_.Printing) EndLine();
  }

  // The label is split into two literals on purpose: a hexadecimal escape takes in every hex digit
  // that follows, so the c of "c/cload" would otherwise become part of the escape \xB7.
  void RowsS() {
    // "Parameter µ in Sc=So-µ·c/cload " in Windows-1252 (181 micro sign, 183 middle dot).
    Row("Parameter \xB5 in Sc=So-\xB5\xB7"
        "c/cload ",
        5);
    const ComponentInput c = DiffusionRow(kDiffusionLabel, 1, sigma_s_);
    if (p_.Kind == ModelKind::M) Line(kMeniscusArchibald + FormE(ctx_.Archibald.Meniscus));
    Block(c);
    if (io_.Printing) EndLine();
  }

  const ReportContext& ctx_;
  ReportIo& io_;
  // The caller's own date, not a copy: RunSummary writes to it, and the new value outlives the
  // report.
  ReportDate& date_;
  const ParameterVector& p_;
  const ParameterVector& start_;
  Variant variant_;
  double sigma_scale_;  // 1e13 / ReferenceOmega2: ScaledS to Svedberg units
  int walk_ = 0;        // next slot of the free list
  double sigma_s_ = 0.0;
};

}  // namespace

// Components count from 1 here. sigma_scaled_s is the deviation of s' in 1/s, not in Svedberg
// units. SigmaD keeps its default 0; DiffusionRow fills it in once it knows where the deviation
// comes from.
ComponentInput ReportComponentInput(const ReportContext& ctx, int j, double sigma_scaled_s) {
  const ParameterVector& p = ctx.Parameters;
  const ComponentSlots slots = SlotsOf(p.Kind, j);
  const ComponentRelation& rel = ctx.Relations[j];
  ComponentInput c;
  c.FixedMolarMass = rel.FixedMolarMass;
  c.FixedFrictionRatio = rel.FixedFrictionRatio;
  c.K = rel.K;
  c.ScaledS = p[slots.S];
  c.D = p[slots.D];
  c.Phi = ctx.Solvent.Phi(j);
  c.Vbar = ctx.Solvent.Vbar(j);
  c.SigmaScaledS = sigma_scaled_s;
  return c;
}

// epsilon = 2 D / (s' rm^2), with rm the meniscus radius: D = 5e-7, s' = 1e-5 and rm = 6 give 1e-6
// / 3.6e-4, about 0.0028. The N layout reads D at its fixed index, the others at the last
// parameter. The result is empty when s' or the meniscus is zero or the quotient is not finite.
std::optional<double> ReportEpsilon(const ParameterVector& p) {
  const int pd = VariantOf(p.Kind) == Variant::N ? DIndex(ModelKind::N) : p.Npar;
  const double denominator = p[MeniscusPosition] * p[MeniscusPosition] * p[SPosition];
  if (pd < 1 || denominator == 0.0) return std::nullopt;
  const double e = 2.0 * p[pd] / denominator;
  return std::isfinite(e) ? std::optional<double>(e) : std::nullopt;
}

// Positions of the window without a scan are left out of both sum and count, so a gap does not
// pull the mean towards 0. A window without scans gives 0.
double MeanRINoiseOf(const RunData& run) {
  double sum = 0.0;
  int count = 0;
  for (int k = run.WindowStart; k <= run.WindowEnd; ++k) {
    if (const DataSet* scan = run.FindScanAt(k)) {
      sum += scan->RINoise;
      ++count;
    }
  }
  return count > 0 ? sum / count : 0.0;
}

// A new writer for each report starts the walk through the free list at its first slot.
void PrintResultsReport(const ReportContext& ctx, ReportIo& io, ReportDate& stored_date) {
  ReportWriter(ctx, io, stored_date).Write();
}

// Like the full report, this replaces stored_date when io can tell today's date. The returned slit
// speed is in mm/s, 0 when the scan time per cm is not known.
double printRunSummary(const ReportContext& ctx, ReportIo& io, ReportDate& stored_date) {
  return ReportWriter(ctx, io, stored_date).RunSummary();
}

}  // namespace kevo
