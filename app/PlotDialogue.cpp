/*
 * Builds one HP-GL plot through a dialogue on the console: writeHpglPlot settles the kind of plot,
 * askPlotFile the scans, file and geometry, and drawAxesAndTexts the content, ticks and legends.
 * PlotRun carries the geometry, the ordinate scale and the growing text from step to step, and the
 * text reaches the plot file only after the last question. The order matters, because the content
 * leaves the scale that the ticks and the residuals under the data are drawn with. PlotSettings
 * outlives a plot: its counter, path and Y offset let a later plot be appended, and FinishPlotFile
 * ends the last file written.
 */
#include "app/PlotDialogue.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <string>

#include "Crt/Input.h"
#include "files/WholeFile.h"
#include "output/PlotFile.h"
#include "text/Format.h"

namespace kevo {
namespace {

// The cast keeps characters above 127 from reaching isdigit as negative values, for which its
// behaviour is undefined.
bool StartsWithDigit(const std::string& s) {
  return !s.empty() && std::isdigit(static_cast<unsigned char>(s[0])) != 0;
}

// Reads as far as the text is a number and ignores the rest, so "12abc" gives 12; text without a
// leading number gives 0.
double LeadingNumber(const std::string& s) { return std::strtod(s.c_str(), nullptr); }

// A one-key question with Enter standing for `enter`: only Y, N and Enter are taken.
bool AskYN(Console& c, std::string_view question, bool enter) {
  const char k = AskKey(c, question, "YN\r");
  // Enter arrives as '\r' and takes the value of `enter`; the answer is then echoed as Y or N, so
  // the operator sees what Enter chose.
  const bool yes = k == 'Y' || (k == '\r' && enter);
  c.WriteLn(yes ? "Y" : "N");
  return yes;
}

// Any key, upper-cased (an extended key reads as 0).
char AnyKey(Console& c) {
  const std::uint8_t k = c.ReadKey();
  // An extended key comes as 0 followed by a second code. That code is read away here, otherwise
  // it would answer the next question.
  if (k == 0) {
    c.ReadKeyInLine();
    return 0;
  }
  return static_cast<char>(std::toupper(k));
}

// A text question asked again in place until `ok` accepts the answer.
template <class Ok>
std::string AskText(Console& c, const std::string& question, Ok ok) {
  for (;;) {
    c.Write(question);
    const std::string answer = c.ReadAnswerLine();
    if (ok(answer)) return answer;
    RemoveAnsweredRow(c);
  }
}

// Refuses a sign or a leading point ("-5", ".5") but lets "3x" through, which LeadingNumber later
// takes as 3.
bool EmptyOrDigit(const std::string& s) { return s.empty() || StartsWithDigit(s); }

// A number question asked again in place until `ok` accepts the answer: an empty answer keeps
// `kept` and shows `shown` in place at `column`, any other gives the answer's leading number.
template <class Ok>
double AskNumber(Console& c, const std::string& question, Ok ok, double kept, int column,
                 const std::string& shown) {
  // `ok` has to accept the empty answer, otherwise Enter could never reach the default below.
  const std::string answer = AskText(c, question, ok);
  if (!answer.empty()) return LeadingNumber(answer);
  WriteDefaultInPlace(c, column, shown);
  return kept;
}

// The same for a whole number, shown as it is.
template <class Ok>
int AskWhole(Console& c, const std::string& question, Ok ok, int kept, int column) {
  // The cast cuts the fraction off: an answer of 3.9 becomes 3.
  return static_cast<int>(AskNumber(c, question, ok, kept, column, IntStr(kept)));
}

// Copies the settings as they are at the call, so it gives the final selection only after
// askPlotFile has fixed First, Last and Step.
DrawSelection SelectionOf(const PlotSettings& ps) {
  DrawSelection sel;
  sel.First = ps.First;
  sel.Last = ps.Last;
  sel.Step = ps.Step;
  sel.Spread = ps.Spread;
  sel.Corrected = ps.Corrected;
  sel.DifferentSymbols = ps.DifferentSymbols;
  return sel;
}

// The plot being built: its geometry, the content's ordinate scale and the bytes.
struct PlotRun {
  PlotGeometry Geometry;
  // Set by whatever drew the content; the ordinate ticks, numbers and frame of values all read it
  // afterwards.
  OrdinateScale Scale;
  StringSink Out;
  PlotView View;
  // Vscale of the concentration drawing, kept for the residuals below the data; it stays 1.0 when
  // no concentration is drawn.
  double DataVscale = 1.0;
  // Number of residual traces, filled only for a plot of residuals alone.
  int Traces = 0;
};

// The plot-file questions: scans to draw, pen style, device, appending, offsets, folder,
// name (asked again from the offsets while the file cannot be created), size and rotation;
// then the file's first line and the geometry.
void askPlotFile(Console& c, PlotSettings& ps, const PlotSource& src, PlotRun& run) {
  const RunData& data = *src.Run;
  // The noise and distribution plots are not drawn scan by scan, so they skip the choice of scans.
  if (!ps.TiOnly && !ps.RiOnly && !ps.Distribution) {
    c.TextColor(14);
    const int first_used = data.WindowStart;
    const int last_used = data.WindowEnd;
    ps.First = AskWhole(
        c, "First data file to draw                   " + FormatInt(first_used, 4) + " : ",
        [&](const std::string& a) {
          return a.empty() || (StartsWithDigit(a) && LeadingNumber(a) >= first_used);
        },
        first_used, 50);
    ps.Last = AskWhole(
        c, "Last data file to draw                    " + FormatInt(last_used, 4) + " : ",
        [&](const std::string& a) {
          return a.empty() || (StartsWithDigit(a) && LeadingNumber(a) <= last_used);
        },
        last_used, 50);
    const std::string step =
        AskText(c, "Sequence of data files to draw (each 1. 2. n.) : ", EmptyOrDigit);
    ps.Step = step.empty() ? 1 : static_cast<int>(LeadingNumber(step));
    // An answer of 0 would make no progress through the scans and would divide by zero in the loop
    // below.
    if (ps.Step <= 0) ps.Step = 1;
    // A plot of residuals alone holds at most nine traces, so the step is raised until they fit:
    // scans 1 to 40 with step 1 end at step 5, as 40 / 4 = 10 is still too many and 40 / 5 = 8 is
    // not. Extension holds the first scan here and ends up in the suffix of the name label.
    if (ps.ResidualOnly) {
      ps.Extension = ps.First;
      while ((ps.Last - ps.First + 1) / static_cast<double>(ps.Step) > 9.000001) ++ps.Step;
    }
    // Shows the step in force, which may be larger than the one typed when only residuals are
    // drawn.
    if (step.empty() || ps.ResidualOnly) WriteDefaultInPlace(c, 50, IntStr(ps.Step));
  }
  c.TextColor(15);
  ps.PencilBold =
      AskOneOfTwo(c, "Text bold or normal for pencil plotter   (B/N) : ", 'B', 'N') == 'B';
  ps.Device = AskOneOfTwo(c, "Plot file for (P)lotter, HP-(L)aserprinter     : ", 'P', 'L');
  ps.PointRadius = 30;

  // Counts the plots in the current file. Appending is offered from the second on; a refusal puts
  // the count back to 1, and a failed write sets it to 0 so that the next plot starts a file
  // without the question.
  ++ps.Counter;
  bool appended = false;
  if (ps.Counter > 1) {
    appended =
        AskYN(c, "Shall the new plot file appended to the first plot file  (Y/N)  : ", false);
    if (!appended) {
      // The previous file is closed with an extra "DF;" line.
      if (const std::string e = ClosePlotFile(ps.FilePath); e.empty())
        ps.LastWrittenPath = ps.FilePath;
      else
        c.WriteLn("Plot file not closed: " + e);
      ps.Counter = 1;
      ps.YOffset = 0;
    }
  }
  ps.Append = appended;

  // An appended plot keeps the path, size, rotation and X offset of the plot before it, and its Y
  // offset comes from where that plot ended.
  if (!appended) {
    for (;;) {
      // The offsets typed are stored at once, so after a refused file name they come back as the
      // defaults of the next round.
      ps.XOffset = AskWhole(c, "X-Offset     (5200)   " + FormatInt(ps.XOffset, 4) + "  : ",
                            EmptyOrDigit, ps.XOffset, 31);
      ps.YOffset = AskWhole(c, "Y-Offset     (3500)   " + FormatInt(ps.YOffset, 4) + "  : ",
                            EmptyOrDigit, ps.YOffset, 31);
      askPlotDirectory(c, ps.Directory);
      const std::string name = AskText(
          c, "File name without extender  :  ", [](const std::string& a) { return !a.empty(); });
      const std::string path = ps.Directory + name + ".HGL";
      if (path.size() > kMaxPlotPathLength) {
        // Cut to its length the name would lose its extension and could be another file.
        c.WriteLn("Path and file name longer than " + IntStr(kMaxPlotPathLength) +
                  " characters: " + path);
        continue;
      }
      ps.FilePath = path;
      ps.Name = name;
      // Tested before the remaining questions, so that a wrong folder shows up here and not after
      // the whole dialogue.
      if (CanCreateFileBeside(ps.FilePath)) break;
      c.WriteLn("No file can be created as " + ps.FilePath);
    }
    c.TextColor(14);
    auto size_ok = [](const std::string& a) {
      return a.empty() || (StartsWithDigit(a) && LeadingNumber(a) > 0);
    };
    const double width = 20.0;
    const double height = (ps.TiOnly || ps.RiOnly) ? 9.0 : 15.0;
    ps.Width = AskNumber(c, "Width of the graph    cm    =  ", size_ok, width, 32,
                         FormatFixed(width, 5, 2));
    ps.Height = AskNumber(c, "Height of the graph   cm    =  ", size_ok, height, 32,
                          FormatFixed(height, 5, 2));
    const bool rotate = AskYN(c, "Rotate the Graph  90\xB0 (Y/N) :  ", false);
    // The geometry is turned only for the pen plotter, while the file header below takes the bare
    // answer.
    ps.Rotated = rotate && ps.Device == 'P';
    c.TextColor(15);
    // Only a new file gets the header; an appended plot adds just its start line and what follows.
    run.Out.Write(PlotFileHeader(rotate));
  }
  run.Out.WriteLn(kPlotStartLine);

  GeometryRequest req;
  req.Width = ps.Width;
  req.Height = ps.Height;
  req.XOffset = ps.XOffset;
  req.YOffset = ps.YOffset;
  req.RotatedPenPlotter = ps.Rotated;
  req.ResidualsBelowData = ps.ResidualsBelow;
  // Model L shares the layout of N and R.
  req.ModelNOrR = src.Params->Kind == ModelKind::N || src.Params->Kind == ModelKind::R ||
                  src.Params->Kind == ModelKind::L;
  req.ResidualOnly = ps.ResidualOnly;
  // The geometry needs the number of traces in advance, counted from the same selection that later
  // draws them.
  if (ps.ResidualOnly) {
    run.Traces = static_cast<int>(DrawnPositions(SelectionOf(ps)).size());
    req.Traces = run.Traces;
  }
  run.Geometry = ComputePlotGeometry(req);
  // Stored back so that the settings hold the offset the geometry worked out, not just the one
  // requested.
  ps.YOffset = run.Geometry.YOffset;
}

// Draws the one kind of content the flags ask for and leaves its ordinate scale in run.Scale.
void DrawContent(Console& c, PlotSettings& ps, const PlotSource& src, PlotRun& run) {
  const PlotGeometry& g = run.Geometry;
  if (ps.TiOnly) {
    run.Scale = drawTiNoisePlot(run.Out, g, src);
    return;
  }
  if (ps.RiOnly) {
    run.Scale = drawRiNoisePlot(run.Out, g, src);
    return;
  }
  if (ps.Distribution) {
    // Works on a copy: the c(s) values take the place of the g*(s) values, so one drawing routine
    // serves both and the caller's source stays as it was.
    PlotSource shown = src;
    if (ps.Sedimentation) {
      shown.DistributionS = src.SedimentationS;
      shown.DistributionG = src.SedimentationC;
    }
    run.Scale =
        drawDistributionPlot(run.Out, g, shown, run.View.AbscissaStart, run.View.AbscissaSpan);
    return;
  }
  if (ps.ResidualOnly) return;  // the traces are drawn already
  const DrawSelection sel = SelectionOf(ps);
  DataPointStyle style;
  // Gradient and concentration can both be drawn. The concentration comes second, so its scale is
  // the one left for the ticks.
  if (run.View.ShowGradient) run.Scale = drawDataAndFit(run.Out, g, src, run.View, sel, 0, style);
  if (run.View.ShowConcentration) {
    c.TextColor(13);
    const std::string r =
        AskText(c, "Radius of data point    " + FormatInt(ps.PointRadius, 3) + " :  ",
                [](const std::string&) { return true; });
    // Enter keeps the radius. Anything but a whole number from 0 to 99999 falls back to 30, so
    // "12.5" gives 30.
    if (!r.empty()) {
      double v = 0;
      const bool whole = ConvertDecimal(r, v) && v == std::floor(v) && v >= 0 && v < 100000;
      ps.PointRadius = whole ? static_cast<int>(v) : 30;
    }
    ps.Fill = false;
    // The question of filling applies only when all scans share the common symbol.
    if (!ps.DifferentSymbols) {
      ps.Fill = AskYesNo(c, "Fill circuits         (Y/N) :  ");
    }
    c.TextColor(15);
    style.Radius = ps.PointRadius;
    style.Fill = ps.Fill;
    style.Curves = false;
    // Fit curves are offered only over corrected points and only when the fit was allowed at least
    // one iteration.
    if (ps.Corrected && src.MaxIterations >= 1) {
      style.Curves = AskYN(c, "Draw fit curves       (Y/N) :  ", true);
    }
    run.Scale = drawDataAndFit(run.Out, g, src, run.View, sel, 1, style);
    run.DataVscale = run.Scale.Vscale;
  }
}

// The distribution plots have no mode of their own and use that of the data.
OrdinateMode ModeOf(const PlotSettings& ps) {
  if (ps.ResidualOnly) return OrdinateMode::ResidualOnly;
  if (ps.TiOnly || ps.RiOnly) return OrdinateMode::Noise;
  return OrdinateMode::Data;
}

std::string EditLegend(Console& c, std::string text) {
  c.WriteLn("Change text or acknowledge with \"Enter\"");
  EditLine(c, text);
  return text;
}

// Draws the content first, because the ticks and numbers need its scale, then asks for each
// addition in turn and appends it to the same output.
void drawAxesAndTexts(Console& c, PlotSettings& ps, const PlotSource& src, PlotRun& run) {
  const PlotView saved = run.View;
  const PlotGeometry& g = run.Geometry;
  TextSink& out = run.Out;
  DrawContent(c, ps, src, run);

  if (!run.View.VerticalLabels.empty() || !run.View.HorizontalLabels.empty()) {
    c.TextColor(13);
    if (AskYN(c, "Write additional text on plot    (Y/N) : ", true)) {
      if (!run.View.VerticalLabels.empty())
        WriteVerticalLabels(out, g, run.View.VerticalLabels, run.View.ScreenWidth,
                            run.View.ScreenHeight);
      if (!run.View.HorizontalLabels.empty())
        WriteHorizontalLabels(out, g, run.View.HorizontalLabels, run.View.ScreenWidth,
                              run.View.ScreenHeight);
    }
  }
  if (AskYN(c, "Draw frame                       (Y/N) : ", true)) WriteFrame(out, g);
  // With pencil bold this line is left out, and the boldness goes to the label writers as `bold`
  // instead.
  if (!ps.PencilBold) out.Write(ps.SlideBold ? "SD6,4;" : "SD6,3;");

  const bool bold = ps.PencilBold;
  if (AskYesNo(c, "Draw tickse to the abcissa       (Y/N) : ")) {
    AbscissaTicks t;
    if (ps.RiOnly) {
      // Window positions counted from 1 under the plotted values.
      const int n = src.Run->WindowEnd - src.Run->WindowStart + 1;
      t = ComputeAbscissaTicks(n + 1, 0.0, g.PW);
    } else {
      t = ComputeAbscissaTicks(run.View.AbscissaSpan, run.View.AbscissaStart, g.PW);
    }
    out.WriteLn("SP1;");
    WriteAbscissaTicks(out, g, t);
    if (AskYesNo(c, "Write the radius values          (Y/N) : ")) {
      WriteSizeLine(out, g.Width * 0.02, g.TextScale * g.Height * 0.03);
      WriteAbscissaNumbers(out, g, t, bold, ps.RiOnly);
    }
  }
  if (AskYesNo(c, "Write legend under abcissa       (Y/N) : ")) {
    WriteSizeLine(out, g.Width * 0.025, g.TextScale * g.Height * 0.03);
    std::string text = ps.RiOnly         ? "data sets"
                       : ps.Distribution ? "Sedimentation coefficient"
                                         : "radius [cm]";
    text = EditLegend(c, text);
    WriteAbscissaLegend(out, g, text, bold);
    c.WriteLn();
  }
  OrdinateNumbersInfo numbers;
  // Starting value for the legend's placing when no numbers are written; WriteOrdinateNumbers
  // replaces it otherwise.
  numbers.Xlab = g.X0;
  const OrdinateMode mode = ModeOf(ps);
  if (AskYesNo(c, "Draw tickse to the ordinate      (Y/N) : ")) {
    const OrdinateTicks t = ComputeOrdinateTicks(g, run.Scale, mode, run.View.BottomDistance);
    out.WriteLn("SP1;");
    WriteOrdinateTicks(out, g, run.Scale, t, mode, ps.ResidualsBelow);
    if (AskYesNo(c, "Write absorbance(fringes) values (Y/N) : ")) {
      if (ps.ResidualOnly)
        WriteSizeLine(out, g.Width * 0.018, g.TextScale * g.Height * 0.027);
      else
        WriteSizeLine(out, g.Width * 0.02, g.TextScale * g.Height * 0.03);
      numbers = WriteOrdinateNumbers(out, g, run.Scale, t, mode, ps.ResidualsBelow, bold);
    }
  }
  if (AskYesNo(c, "Write legend beside the ordinate (Y/N) : ")) {
    WriteSizeLine(out, g.Width * 0.025, g.TextScale * g.Height * 0.03);
    // Sedimentation is tested before Distribution because a c(s) plot has both flags set.
    std::string text = ps.Sedimentation           ? "c(s)"
                       : ps.Distribution          ? "g*(s)"
                       : ps.ResidualOnly          ? " residuals(OD)"
                       : src.Run->DataKind == 'R' ? "absorbance"
                                                  : "fringes";
    text = EditLegend(c, text);
    WriteOrdinateLegend(out, g, text, bold, numbers, ps.Append, ps.ResidualOnly ? run.Traces : 0);
    c.WriteLn();
  }
  // Puts the caller's abscissa range back, so the residuals drawn afterwards do not depend on
  // changes made while drawing the content.
  run.View.AbscissaStart = saved.AbscissaStart;
  run.View.AbscissaSpan = saved.AbscissaSpan;
}

}  // namespace

// Asks until the answer begins like a path and changes `directory` only then, always ending it
// with '/'. Whether the folder exists is not tested here.
void askPlotDirectory(Console& c, std::string& directory) {
  for (;;) {
    c.Write("device with path way (without file name)       : ");
    std::string answer = c.ReadAnswerLine();
    const unsigned char first = answer.empty() ? 0 : static_cast<unsigned char>(answer[0]);
    // The range 65 to 122 runs from 'A' to 'z' with the signs between them; an empty answer counts
    // as 0 and is refused, which makes answer[0] and back() below valid.
    const bool ok = (first >= 65 && first <= 122) || first == '/' || first == '.' || first == '~';
    if (!ok) {
      RemoveAnsweredRow(c);
      continue;
    }
    const std::uint8_t attr = c.TextAttr();
    c.TextColor(14);
    WriteDefaultInPlace(c, 50, answer.substr(0, 1));
    c.SetTextAttr(attr);
    // With HOME set to /home/user, "~/plots" becomes "/home/user/plots/"; a form such as "~name"
    // is left unexpanded, as is "~" when HOME is missing or empty.
    if (answer[0] == '~' && (answer.size() == 1 || answer[1] == '/')) {
      if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0')
        answer = std::string(home) + answer.substr(1);
    }
    if (answer.back() != '/') answer += '/';
    directory = answer;
    return;
  }
}

// Runs the whole dialogue for one plot and returns whether its file was written; on failure the
// reason is shown on the console.
bool writeHpglPlot(Console& c, PlotSettings& ps, const PlotSource& src, const PlotView& view,
                   const PlotOffers& offers) {
  PlotRun run;
  run.View = view;
  c.TextColor(13);
  // The settings persist between plots, so the kind chosen last time has to be cleared before the
  // questions.
  ps.ResidualOnly = ps.TiOnly = ps.RiOnly = ps.Distribution = ps.ResidualsBelow = false;
  ps.Sedimentation = false;
  ps.ExtensionEntered = false;
  ps.Sprocket = false;
  bool to_file = false;  // straight to the plot-file dialogue
  bool ask_residual_style = false;

  // The question comes before the test of the iterations: without a fit it is still asked, and a Y
  // leads on to the other kinds.
  if (AskYN(c, "Draw only (max.9) residual plots  (Y/N) : ", false) && src.MaxIterations > 0) {
    const char k = AskKey(
        c, "Resolution of the residual plot (s)mall,(l)ow,(m)edium,(h)igh,(e)xtreme : ", "SLMHE");
    c.WriteLn(std::string(1, k));
    ps.Resolution = k == 'S' ? 1.62 : k == 'L' ? 0.54 : k == 'M' ? 0.18 : k == 'H' ? 0.054 : 0.018;
    ps.ResidualOnly = true;
    ask_residual_style = true;
  } else {
    // The plots of one kind, each offered where the run has it until one is taken: it goes
    // straight to the plot-file questions.
    auto offer = [&](bool offered, std::string_view question) {
      // Once one kind is taken, the later offers return false without asking, so at most one is
      // chosen.
      if (to_file || !offered) return false;
      c.TextColor(11);
      to_file = AskYN(c, question, false);
      return to_file;
    };
    ps.Distribution =
        offer(offers.DistributionComputed, "Draw Sedimentation distribution   (Y/N) : ");
    if (offer(offers.SedimentationComputed, "Draw c(s) distribution            (Y/N) : "))
      ps.Distribution = ps.Sedimentation = true;
    ps.TiOnly =
        offer(src.EliminateTI || src.SubtractTI, "Draw only the TI-noise plot       (Y/N) : ");
    ps.RiOnly = offer(src.EliminateRI, "Draw only the RI-noise plot       (Y/N) : ");
    if (!to_file) {
      c.TextColor(14);
      ps.Spread = AskYN(c, "Spread data traces if possible    (Y/N) : ", true);
      if (src.EliminateRI || src.EliminateTI || src.SubtractTI) {
        c.TextColor(10);
        c.Write("Draw data points (O)riginal or (C)orrected for RI and TI noise (O/C) : ");
        // Any key but O, Enter included, means corrected.
        ps.Corrected = AnyKey(c) != 'O';
        c.GotoXY(72, c.WhereY());
        c.WriteLn(ps.Corrected ? "C" : "O");
        c.TextColor(15);
      } else {
        // Without noise terms there is nothing to choose; the value also lets DrawContent offer
        // the fit curves.
        ps.Corrected = true;
      }
      c.Write("(C)ommon data point symbols or (d)ifferent symbols   (C/D) : ");
      const char k = AnyKey(c);
      ps.DifferentSymbols = !(k == 'C' || k == '\r');
      c.WriteLn(ps.DifferentSymbols ? "D" : "C");
      c.TextColor(13);
      if (AskYN(c, "Draw additional the residuals            (Y/N) : ", true) &&
          src.MaxIterations > 0) {
        ps.ResidualsBelow = true;
        ask_residual_style = true;
      } else {
        c.TextColor(15);
      }
    }
  }
  if (ask_residual_style) {
    ps.Sprocket =
        AskOneOfTwo(c, "As (c)ircles or (s)procket line          (C/S) : ", 'S', 'C') == 'S';
    if (!ps.ResidualOnly) {
      const bool allege =
          AskOneOfTwo(c, "Extension factor (a)llege or (d)efault   (A/D) : ", 'A', 'D') == 'A';
      if (allege) {
        const std::string e =
            AskText(c, "Extension factor relative to the data points   : ", EmptyOrDigit);
        // An empty answer or 0 leaves ExtensionEntered false, so the factor is treated as not
        // given.
        if (!e.empty() && LeadingNumber(e) > 0) {
          ps.Extension = LeadingNumber(e);
          ps.ExtensionEntered = true;
        }
      }
    }
    c.TextColor(15);
  }

  askPlotFile(c, ps, src, run);
  // Can be set only now, since PencilBold is asked in askPlotFile.
  const bool thick = ps.SlideBold && !ps.PencilBold;
  // These traces are drawn ahead of the axes, because DrawContent adds nothing for this kind and
  // the ticks need the scale returned here.
  if (ps.ResidualOnly) {
    run.Scale = drawResidualTraces(run.Out, run.Geometry, src, run.View, SelectionOf(ps),
                                   ps.Resolution, ps.Sprocket, thick);
  }
  run.Out.WriteLn(thick ? "PW0.5;" : "PW0.3;");
  drawAxesAndTexts(c, ps, src, run);
  // Clears a factor left from an earlier plot; drawResidualsBelowData then gets 0 and returns the
  // factor that is stored and shown.
  if (!ps.ExtensionEntered && !ps.ResidualOnly) ps.Extension = 0.0;
  if (ps.ResidualsBelow) {
    ps.Extension = drawResidualsBelowData(run.Out, run.Geometry, src, run.View, SelectionOf(ps),
                                          run.DataVscale, ps.Extension, ps.Sprocket, thick);
    c.WriteLn("Extension of the residuals ref.to data :" + FormatFixed(ps.Extension, 5, 2));
  }
  if (AskYN(c, "Print the data file-name         (Y/N) : ", true)) {
    std::string suffix;
    if (ps.Distribution)
      suffix = RealStrLeft(6, 0, src.DistributionLastScan);
    else
      suffix = RealStrLeft(5, 2, ps.RiOnly ? 5.0 : ps.Extension) + "x";
    WriteNameLabel(run.Out, src.DataDirectory, ps.Name, suffix);
  }
  run.Out.WriteLn(kPlotEndLine);
  // Back to corrected for the next plot, whose kind may skip the question about original or
  // corrected points.
  ps.Corrected = true;

  // The collected text goes out in a single call, so nothing of this plot is in the file until all
  // the questions are answered.
  const PlotFileOutcome written = WritePlotFile(ps.FilePath, run.Out.str(), ps.Append);
  const bool ok = written.Failure.empty();
  if (ok) {
    ps.FileWritten = true;
    ps.LastWrittenPath = ps.FilePath;
    // The plot file as pictures for papers, beside it.
    for (const std::string& path : written.PicturesNotWritten)
      c.WriteLn("Plot picture not written: " + path);
  } else {
    c.WriteLn("Plot file not written: " + written.Failure);
    ps.Counter = 0;  // the next plot starts a new file
  }
  // An appended plot starts from this offset, derived from the Y1 of the plot just made.
  ps.YOffset = run.Geometry.Y1 - 1500;
  return ok;
}

// Returns an empty text both on success and when no plot was written, so only a real failure gives
// the caller a message.
std::string FinishPlotFile(const PlotSettings& ps) {
  if (!ps.FileWritten || ps.LastWrittenPath.empty()) return {};
  if (std::string e = AppendPlotFileFinish(ps.LastWrittenPath); !e.empty())
    return "Plot file not closed: " + e;
  return {};
}

}  // namespace kevo
