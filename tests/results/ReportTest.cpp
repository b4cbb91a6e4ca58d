// The results report of every model family, on the console and on the printer. The golden
// files hold the whole report, colour changes and waits marked in braces; each was read line
// by line against the layout this report must have.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "data/RunData.h"
#include "results/Report.h"
#include "tests/util/test_util.h"

namespace kevo {
namespace {

// One console: text, colour changes "{cN}" and waits "{wait}" in the order they happen.
class Transcript : public TextSink {
 public:
  void Write(std::string_view text) override { text_.append(text); }
  void TextColor(int colour) override { text_ += "{c" + std::to_string(colour) + "}"; }
  std::string text_;
};

// The lines of a text ended by CR LF.

// A run of `scans` scans at 40000 rpm and 20 degrees C, a scan every 600 s, 11 points from
// 6.0 to 7.0 cm; then the parameters of a fit of `kind` with `components` components.
struct ReportCase {
  RunData Run;
  ParameterVector P;
  ParameterVector Start;
  FitSettings Settings;
  FitResult Result;
  SolventConstants Solvent;
  ReportDate Stored{21, 12, 2026};
  std::vector<std::string> Waits;

  ReportCase(ModelKind kind, int components, int scans = 12) {
    ResetRun(Run);
    Run.DataKind = 'R';
    Run.Cell = 2;
    Run.Temperature = 20.0;
    Run.Wavelength = 280.0;
    Run.FirstRpm = Run.LastRpm = 40000.0;
    Run.ReferenceOmega2 = Omega2FromRpm(40000.0);
    Run.ReadingsCount = 3;
    for (int s = 1; s <= scans; ++s) {
      std::vector<double> r, v;
      for (int i = 0; i <= 10; ++i) {
        r.push_back(6.0 + 0.1 * i);
        v.push_back(0.05 * i + 0.01 * s);
      }
      ScanHeader h;
      h.Rpm = 40000.0;
      h.Omega2t = Run.ReferenceOmega2 * 600.0 * s;
      StoreScan(Run, s, r, v, h, "R 2 20.0 40000");
    }
    SetRelativeOmegaAndOrder(Run);
    InitialiseWindowTables(Run);
    Run.FirstRadius = 6.0;
    Run.BottomRadius = 7.0;
    Run.ScanTimePerCm = 20.0;  // slit speed 0.5 mm/s
    Run.TitleLines[1] = "BSA 1 mg/ml in PBS";
    Run.TitleLines[2] = "";
    Run.TitleLines[3] = "cell 2 run 17";

    Solvent.Viscosity = 1.002;
    Solvent.UpdateBuoyancy();

    P = MakeParameterVector(kind, components);
    const double w = Run.ReferenceOmega2;
    P[1] = 0.8;
    P[2] = 4.3e-13 * w;
    P[3] = 0.012;
    P[4] = 5.95;
    if (LayoutOf(kind) == Layout::LayoutC) {
      P[5] = 7.15;
      P[6] = -0.002;
    }
    if (LayoutOf(kind) == Layout::LayoutB) P[5] = 0.25;
    P[DIndex(kind)] = 6.0e-7;
    for (int j = 2; j <= components; ++j) {
      const ComponentSlots slots = SlotsOf(kind, j);
      P[slots.Amplitude] = 0.3 / j;
      P[slots.S] = 2.0 * j * 1e-13 * w;
      P[slots.D] = 8.0e-7 / j;
    }
    // Everything estimated but the meniscus.
    std::vector<int> free;
    for (int k = 1; k <= P.Npar; ++k)
      if (k != 4) free.push_back(k);
    P.SetFree(free);
    for (int k = 0; k < P.NFree; ++k) Result.StdDev[k] = 1e-3 * std::fabs(P[P.FreeIndex[k]]);
    Start = P;
    for (int k = 1; k <= P.Npar; ++k) Start[k] = P[k] * 1.1;

    Settings.MaxIterations = 200;
    Settings.Damping = 5.0;
    Result.Rmsd = 0.00412;
    Result.SSR = 0.002244;
    Result.Iterations = 17;
    Result.Faulted = 2;
    Result.FinalDamping = 0.0015625;
    Result.NPoints = 132;
  }

  ReportContext Context() const {
    ReportContext ctx{Run, P, Start, Settings, Result, Solvent};
    ctx.DataDirectory = "C:\\XLA\\RUN17";
    ctx.FirstFileNumber = 101;
    ctx.Archibald.Meniscus = 65000.0;
    ctx.Archibald.Bottom = LayoutOf(P.Kind) == Layout::LayoutC ? 71000.0 : 0.0;
    ctx.ValidityValue = 0.25;
    ctx.ValidityFile = 3;
    ctx.LastBottomAnswer = 'Y';
    ctx.OutlierAnswer = 'N';
    return ctx;
  }

  // The console report: both channels are the console.
  std::string Console(const ReportContext& ctx) {
    Transcript console;
    ReportIo io(console, console);
    io.WaitForKey = [&] { console.text_ += "{wait}"; };
    io.Today = [] { return ReportDate{22, 12, 2026}; };
    PrintResultsReport(ctx, io, Stored);
    return console.text_;
  }
  std::string Console() { return Console(Context()); }

  // The printed report: the printer's bytes, followed by what reached the console.
  std::string Printed(const ReportContext& ctx) {
    StringSink printer;
    Transcript console;
    ReportIo io(printer, console);
    io.Margin = "     ";
    io.Printing = true;
    io.WaitForKey = [&] { console.text_ += "{wait}"; };
    io.Today = [] { return ReportDate{22, 12, 2026}; };
    PrintResultsReport(ctx, io, Stored);
    return printer.str() + "---- console ----\r\n" + console.text_;
  }
  std::string Printed() { return Printed(Context()); }
};

TEST(Report, VariantsMatchTheirLayouts) {
  struct Case {
    ModelKind Kind;
    int Components;
    bool Printed;
    const char* Golden;
  };
  for (const Case& c : {
           Case{ModelKind::N, 1, false, "results/report_n1_console.txt"},
           Case{ModelKind::N, 1, true, "results/report_n1_printed.txt"},
           Case{ModelKind::N, 2, true, "results/report_n2_printed.txt"},
           Case{ModelKind::R, 1, false, "results/report_r_console.txt"},
           Case{ModelKind::C, 1, false, "results/report_c1_console.txt"},
           Case{ModelKind::C, 3, false, "results/report_c3_console.txt"},
           Case{ModelKind::O, 1, true, "results/report_o_printed.txt"},
           Case{ModelKind::H, 1, false, "results/report_h_console.txt"},
           Case{ModelKind::S, 1, false, "results/report_s_console.txt"},
           Case{ModelKind::M, 1, true, "results/report_m_printed.txt"},
           Case{ModelKind::P, 1, false, "results/report_p_console.txt"},
       }) {
    SCOPED_TRACE(c.Golden);
    ReportCase rc(c.Kind, c.Components);
    EXPECT_TRUE(test::MatchesGolden(c.Printed ? rc.Printed() : rc.Console(), c.Golden));
  }
}

TEST(Report, ColumnsLineUpUnderTheHead) {
  // Every parameter row: a 31-character label, then value, deviation and start value in
  // columns of 14, whether a deviation is shown or not.
  for (ModelKind kind : {ModelKind::N, ModelKind::C, ModelKind::S}) {
    ReportCase rc(kind, 1);
    rc.P.RemoveFree(2);
    int rows = 0;
    for (const std::string& line : test::CrLfLines(rc.Printed())) {
      const std::string body = line.size() > 5 ? line.substr(5) : "";
      bool is_row = false;
      for (const char* label : {"Initial", "Svedberg", "Base line", "Meniscus radius", "Diffusion",
                                "Bottom radius", "Rotation", "Parameter \xB5"})
        is_row = is_row || body.rfind(label, 0) == 0;
      if (!is_row) continue;
      ++rows;
      ASSERT_EQ(body.size(), 31u + 11 + 3 + 11 + 3 + 11) << body;
      EXPECT_EQ(body[31 + 7], 'E') << body;  // value
      EXPECT_EQ(body[59 + 7], 'E') << body;  // start value
      const bool has_sd = body[45 + 7] == 'E';
      EXPECT_TRUE(has_sd || body.substr(42, 17) == std::string(17, ' ')) << body;
    }
    EXPECT_GE(rows, 5);
  }
}

TEST(Report, FixedSvedbergCoefficientAndFrictionRatioMode) {
  ReportCase rc(ModelKind::C, 1);
  rc.P.RemoveFree(2);
  rc.P.RemoveFree(5);
  const RunConditions run{rc.Run.Temperature, rc.Run.ReferenceOmega2};
  ReportContext ctx = rc.Context();
  ctx.Relations[1].FixedFrictionRatio = true;
  ctx.Relations[1].K = *frictionRelationConstant(1.0, rc.Solvent.Phi(1), rc.Solvent.Vbar(1),
                                                 rc.Solvent.Viscosity, run);
  rc.P[5] = ctx.Relations[1].K / std::sqrt(rc.P[2]);
  std::string s_row, d_row, friction_row;
  for (const std::string& line : test::CrLfLines(rc.Console(ctx))) {
    if (line.rfind("Svedberg coeff.", 0) == 0) s_row = line;
    if (line.rfind("Diffusion coefficient", 0) == 0) d_row = line;
    if (line.find("const.frict.ratio/viscosity/rho") != std::string::npos) friction_row = line;
  }
  // s fixed: blanks instead of its deviation; D follows s, so its deviation is 0.
  EXPECT_EQ(s_row.substr(31, 28), " 4.3000E+00" + std::string(14, ' ') + "   ");
  EXPECT_EQ(d_row.substr(45, 11), " 0.0000E+00");
  // A sphere-like input reports a friction ratio of 1.
  ASSERT_FALSE(friction_row.empty());
  EXPECT_EQ(friction_row.substr(friction_row.find("rho") + 3, 11), " 1.0000E+00");
}

TEST(Report, FixedMolarMassHasNoMassDeviationAndADependentDRow) {
  ReportCase rc(ModelKind::N, 1);
  rc.P.RemoveFree(7);
  const RunConditions run{rc.Run.Temperature, rc.Run.ReferenceOmega2};
  ReportContext ctx = rc.Context();
  ctx.Relations[1].FixedMolarMass = true;
  ctx.Relations[1].K = *massRelationConstant(66000.0e-7, rc.Solvent.Phi(1), run);
  rc.P[7] = ctx.Relations[1].K * rc.P[2];
  const std::string text = rc.Console(ctx);
  // sigma(s') is 1e-3 s' (the free list's deviation), so sigma(D) = K sigma(s') = 1e-3 D.
  std::string d_row, mass_row;
  for (const std::string& line : test::CrLfLines(text)) {
    if (line.rfind("Diffusion coefficient", 0) == 0) d_row = line;
    if (line.rfind("Molecular mass/stdv", 0) == 0) mass_row = line;
  }
  char expected[32];
  std::snprintf(expected, sizeof expected, "% .4E", 1e-3 * rc.P[7]);
  EXPECT_EQ(d_row.substr(45, 11), expected);
  EXPECT_EQ(mass_row.substr(31, 25), " 6.6000E+04    0.0000E+00");
}

TEST(Report, QuantitiesThatCannotBeComputedSayUndefined) {
  ReportCase rc(ModelKind::H, 1);
  rc.P[5] = 0.0;  // D = 0
  rc.Solvent.Viscosity = 0.0;
  const std::string text = rc.Console();
  int undefined = 0;
  for (const std::string& line : test::CrLfLines(text)) {
    for (std::size_t at = line.find("undefined"); at != std::string::npos;
         at = line.find("undefined", at + 1))
      ++undefined;
    EXPECT_EQ(line.find("nan"), std::string::npos) << line;
    EXPECT_EQ(line.find("inf"), std::string::npos) << line;
  }
  // Mass, its deviation, Stokes radius, excluded volume, thickness, hydration, friction ratio.
  EXPECT_GE(undefined, 7);
  EXPECT_NE(text.find("Molecular mass/stdv/(psv*rho)    undefined     undefined"),
            std::string::npos);
}

TEST(Report, FileNumbersOnThePrinterStopAfterTwoLines) {
  ReportCase rc(ModelKind::H, 1, 300);
  ReportContext ctx = rc.Context();
  ctx.FirstFileNumber = 100;  // files 100 .. 399: all three digits
  const std::vector<std::string> lines = test::CrLfLines(rc.Printed(ctx));
  // Empty line, header, then the two lines of numbers.
  ASSERT_GE(lines.size(), 5u);
  EXPECT_EQ(lines[0], "");
  std::string expected1 = "     ", expected2 = "     ";
  for (int n = 100; n < 118; ++n) expected1 += std::to_string(n) + " ";
  for (int n = 118; n < 136; ++n) expected2 += std::to_string(n) + " ";
  EXPECT_EQ(lines[2], expected1);
  EXPECT_EQ(lines[2].size(), 5u + 72u);
  EXPECT_EQ(lines[3], expected2);
  EXPECT_EQ(lines[4], "     BSA 1 mg/ml in PBS");
}

TEST(Report, FileNumbersOnTheConsoleUseWholeLines) {
  ReportCase rc(ModelKind::H, 1, 45);
  rc.Run.WindowStart = 3;
  rc.Run.WindowEnd = 44;
  ReportContext ctx = rc.Context();
  ctx.FirstFileNumber = 1;
  ctx.FileNumberStep = 2;  // scans 3..44 are files 5, 7, ..., 87
  const std::vector<std::string> lines = test::CrLfLines(rc.Console(ctx));
  ASSERT_GE(lines.size(), 4u);
  // 80 columns; 59 ends in column 80 and goes without its blank.
  EXPECT_EQ(lines[1],
            "5 7 9 11 13 15 17 19 21 23 25 27 29 31 33 35 37 39 41 43 45 47 49 51 53 55 57 59");
  EXPECT_EQ(lines[2], "61 63 65 67 69 71 73 75 77 79 81 83 85 87 ");
  EXPECT_EQ(lines[3], "BSA 1 mg/ml in PBS");
}

TEST(Report, FileNumbersAreCutToThreeCharacters) {
  ReportCase rc(ModelKind::P, 1, 3);
  ReportContext ctx = rc.Context();
  ctx.FirstFileNumber = 12344;
  const std::vector<std::string> lines = test::CrLfLines(rc.Console(ctx));
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[3], "123 123 123 ");  // 12344, 12345, 12346
}

TEST(Report, SecondSeriesInterferenceAndNoiseOptions) {
  ReportCase rc(ModelKind::P, 1, 6);
  rc.Run.DataKind = 'P';
  rc.Run.SecondSeriesStart = 4;
  for (int s = 5; s <= 6; ++s) rc.Run.Scan(s).RelativeOmega2 = 1.44;  // 48000 rpm
  rc.Run.WindowStart = 2;
  rc.Settings.EliminateRI = true;  // and TI off: the base line shows the mean RI noise
  rc.P.RemoveFree(3);
  ReportContext ctx = rc.Context();
  ctx.MeanRINoise = 0.003;
  ctx.FileNameStem = "C:\\IF\\B";
  ctx.RadialStepText = "0.0007";
  ctx.NewFileNames = true;
  ctx.FirstFileNumber = 7;
  ctx.FileNumberWidth = 5;
  const std::vector<std::string> lines = test::CrLfLines(rc.Console(ctx));
  ASSERT_GE(lines.size(), 12u);
  EXPECT_EQ(lines[0], "For synthetic boundary cells (interference)");
  EXPECT_EQ(lines[3], "C:\\IF\\B");
  EXPECT_EQ(lines[4], "8 9 10 11 12 ");
  EXPECT_EQ(lines[7], "0.0007");
  EXPECT_EQ(lines[9], "Number of first file with second rotor speed : 5");
  EXPECT_EQ(lines[10].substr(41, 12), "     132/  5");
  const std::string text = rc.Console(ctx);
  EXPECT_NE(text.find("(F)C:\\XLA\\RUN17\\00007.R__\r\n"), std::string::npos);
  EXPECT_NE(text.find("Base line                       1.5000E-02" + std::string(17, ' ') +
                      " 1.3200E-02"),
            std::string::npos);
}

TEST(Report, EmptyWindowAndZeroSpeedDoNotBreakTheReport) {
  // Nothing loaded and no rotor speed: every table access is out of the window's range and
  // every Svedberg value divides by omega^2 = 0.
  ReportCase rc(ModelKind::N, 1, 0);
  rc.Run.ReferenceOmega2 = 0.0;
  const std::vector<std::string> lines = test::CrLfLines(rc.Printed());
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[1].rfind("     KEVO (N = correct air", 0), 0u);
  EXPECT_EQ(lines[2], "     BSA 1 mg/ml in PBS");  // no file numbers
  bool s_row = false;
  for (const std::string& line : lines) {
    if (line.rfind("     Svedberg coeff.", 0) == 0) {
      s_row = true;
      EXPECT_EQ(line.substr(36, 11), "  undefined");
    }
  }
  EXPECT_TRUE(s_row);
}

TEST(Report, MeanRINoiseOverTheWindow) {
  ReportCase rc(ModelKind::C, 1, 6);
  for (int s = 1; s <= 6; ++s) rc.Run.Scan(s).RINoise = 0.001 * s;
  rc.Run.WindowStart = 2;
  rc.Run.WindowEnd = 4;
  EXPECT_CLOSE(MeanRINoiseOf(rc.Run), 0.003, 1e-12);  // scans 2, 3, 4
  rc.Run.WindowStart = 5;
  rc.Run.WindowEnd = 4;
  EXPECT_EQ(MeanRINoiseOf(rc.Run), 0.0);
}

TEST(Report, TwoReportsInARowDifferOnlyInTheDate) {
  ReportCase rc(ModelKind::C, 2);
  const std::string first = rc.Console();
  // The run summary stored today's date; the second report shows it.
  EXPECT_EQ(rc.Stored.Day, 22);
  const std::string second = rc.Console();
  std::string expected = first;
  const std::size_t at = expected.find("date: 21:12:2026");
  ASSERT_NE(at, std::string::npos);
  expected.replace(at, 16, "date: 22:12:2026");
  EXPECT_EQ(second, expected);
}

TEST(Report, ConsoleWaits) {
  // Where the console report waits for a key, by model and number of parameters.
  struct Case {
    ModelKind Kind;
    int Components;
    const char* Before;  // text just before the wait
  };
  for (const Case& c :
       {Case{ModelKind::N, 3, "{c14}{wait}PARAMETER"}, Case{ModelKind::N, 4, "rho   {c0}"},
        Case{ModelKind::C, 3, "{c14}{wait}PARAMETER"},
        Case{ModelKind::C, 4, "Diffusion coefficient"},
        Case{ModelKind::H, 1, "{c14}{wait}PARAMETER"}}) {
    SCOPED_TRACE(std::string(1, ModelLetter(c.Kind)) + std::to_string(c.Components));
    ReportCase rc(c.Kind, c.Components);
    const std::string text = rc.Console();
    const std::size_t wait = text.find("{wait}");
    ASSERT_NE(wait, std::string::npos);
    EXPECT_EQ(text.find("{wait}", wait + 1), std::string::npos);  // only one
    if (c.Kind == ModelKind::N && c.Components == 4) {
      // 16 parameters: after the first component's block, before component 2.
      EXPECT_LT(text.find("Friction ratio"), wait);
      EXPECT_GT(text.find("2.Initial absorbance"), wait);
    } else if (c.Kind == ModelKind::C && c.Components == 4) {
      // 14 parameters: between the D row of component 1 and its block.
      EXPECT_LT(text.find("Diffusion coefficient"), wait);
      EXPECT_GT(text.find("Molecular mass/stdv"), wait);
    } else {
      EXPECT_EQ(text.compare(wait - 5, 20, c.Before), 0) << text.substr(wait - 40, 80);
    }
    // The printed report never waits.
    EXPECT_EQ(rc.Printed().find("{wait}"), std::string::npos);
  }
}

// After a fit the report names why it ended after the statistics, and puts what cannot be
// right in red before everything else, on the console and, with the margin, on the printer.
TEST(Report, EndReasonAndWarningsOfAFit) {
  const std::string end_converged = "End of fit: converged, change of SSR below 0.01 epsilon\r\n";
  const std::string bottom_warning =
      "RESULT NOT VALID: bottom 7.1500 cm lies outside the radii of the data (6.0000 to 7.0000 "
      "cm)\r\n";
  struct Case {
    const char* What;
    FitTermination End;
    double Bottom;
    bool EndLine, BottomFlag, StallFlag;
  } cases[] = {
      {"no fit made", FitTermination::NotRun, 7.15, false, false, false},
      {"converged, bottom beyond the data", FitTermination::ConvergedSSRChange, 7.15, true, true,
       false},
      {"converged, bottom within a millimetre", FitTermination::ConvergedSSRChange, 7.05, true,
       false, false},
      {"no progress", FitTermination::NoProgressStalled, 7.05, true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    ReportCase rc(ModelKind::N, 1);
    rc.P[5] = c.Bottom;
    rc.Result.Termination = c.End;
    const std::string console = rc.Console();
    const std::string printed = rc.Printed();
    const std::size_t header = console.find("KEVO (N");
    ASSERT_NE(header, std::string::npos);
    const std::size_t flag = console.find("RESULT NOT VALID");
    EXPECT_EQ(flag != std::string::npos, c.BottomFlag || c.StallFlag);
    if (flag != std::string::npos) {
      // Red, before the header, and white again before the header.
      EXPECT_EQ(console.rfind("{c12}", flag), flag - 5);
      EXPECT_LT(flag, header);
      EXPECT_NE(console.find("{c15}", flag), std::string::npos);
      EXPECT_LT(console.find("{c15}", flag), header);
    }
    EXPECT_EQ(console.find(bottom_warning) != std::string::npos, c.BottomFlag);
    EXPECT_EQ(printed.find("     " + bottom_warning) != std::string::npos, c.BottomFlag);
    const std::string stall =
        "RESULT NOT VALID: " + std::string(TerminationMessage(FitTermination::NoProgressStalled));
    EXPECT_EQ(console.find(stall) != std::string::npos, c.StallFlag);
    // The end reason right after the damping line.
    const std::size_t damping = console.find("Damping parameter,start / epsilon");
    ASSERT_NE(damping, std::string::npos);
    const std::size_t after = console.find("\r\n", damping) + 2;
    const std::string reason = "End of fit: " + std::string(TerminationMessage(c.End));
    EXPECT_EQ(console.compare(after, reason.size(), reason) == 0, c.EndLine);
    EXPECT_EQ(printed.find("     " + reason + "\r\n") != std::string::npos, c.EndLine);
    if (c.End == FitTermination::ConvergedSSRChange) {
      EXPECT_NE(console.find(end_converged), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace kevo
