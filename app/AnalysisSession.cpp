/*
 * Runs the analysis of a loaded run: the session's settings are copied into the analysis state,
 * RunAnalysis takes control, and the solvent values are copied back at the end. While it runs, it
 * calls an outputs object that draws, plots, exports and prints with the session's own window,
 * display state and printer. The interactive pictures follow one path: open or resume the window,
 * draw, let the user work with the cross hairs, then return to text mode. Display state is shared
 * between these calls, so a plot file uses the scaling and labels that the session's display holds
 * at that moment.
 */
#include "app/AnalysisSession.h"

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "Crt/Input.h"
#include "Hardcopy/Printer.h"
#include "app/AnalysisStatus.h"
#include "app/DistributionDialogue.h"
#include "app/FitSequence.h"
#include "app/OptionMenu.h"
#include "app/PlotDialogue.h"
#include "app/PrintedReportDialogue.h"
#include "app/SedfitDialogue.h"
#include "display/FitDisplay.h"
#include "display/InteractiveDisplay.h"
#include "results/Report.h"

namespace kevo {

namespace {

// The status line while the scans of the window (and their curves) are drawn.
std::string DrawingStatus(const RunData& run) {
  // WindowStart and WindowEnd are both inclusive: a window from 3 to 7 gives 7 - 3 + 1 = 5 scans.
  return "display: drawing " + std::to_string(run.WindowEnd - run.WindowStart + 1) + " scans";
}

// The analysis pictures on the session's graphics window (or its off-screen surface).
class SessionOutputs : public AnalysisOutputs {
 public:
  explicit SessionOutputs(Session& session) : session_(session) {}

  void ShowDataBeforeFit(const RunData& run, AnalysisState& st) override {
    Open();
    DisplayChoices choices = Choices(st);
    // An earlier fit may still exist when a new one is about to start. Clearing FitMade and
    // passing false to Picture keeps its results out of this picture of the bare data.
    choices.FitMade = false;
    const FitPicture pic = Picture(run, st, false);
    {
      StatusWhile busy(session_.TextConsole, DrawingStatus(run));
      ShowFit(*session_.Graph, session_.TextConsole, session_.Display, pic, FitView::Concentration,
              TraceVariant::First, choices);
    }
    session_.Graph->SetColor(15);
    session_.Graph->OutTextXY(0, 0,
                              "files: " + std::to_string(run.WindowEnd - run.WindowStart + 1));
    // Assigning a new observer destroys the one made for the previous fit, so a pointer obtained
    // from Observer() must not be used after the next call of this method.
    observer_ = std::make_unique<GraphicsFitObserver>(
        session_.TextConsole, *session_.Graph, st.Model, st.Params.Npar, run.ReferenceOmega2);
  }

  // Null until ShowDataBeforeFit has run. The observer stays owned by this object.
  FitObserver* Observer() override { return observer_.get(); }

  // The distribution dialogue with the picture of the distribution, on which the peaks are
  // marked with the keys 1 to 4.
  bool OfferDistribution(Console& console, RunData& run, AnalysisState& st) override {
    DistributionContext ctx;
    ctx.ScanFileName = st.ScanFileName;
    ctx.OutputFolder = st.OutputFolder;
    // The callback holds console, run and st by reference, so it may be used only while this call
    // is running.
    ctx.SedimentationDistribution = [&] {
      SedimentationDistributionOption(console, run, st, *this);
    };
    const PeakMarker mark = [this](const RunData& r, const DistributionState& d) {
      return MarkPeaks(r, d);
    };
    // True only when the user left for the option menu; every other way out of the dialogue gives
    // false.
    return RunDistributionDialogue(console, run, st.Distribution, ctx, mark) ==
           DistributionExit::OptionMenu;
  }

  PeakMarks MarkSedimentationPeaks(const RunData& run, const std::vector<double>& s,
                                   const std::vector<double>& c, double meniscus,
                                   double bottom) override {
    Open();
    PlotDistribution(*session_.Graph, session_.Display, DistributionPicture{s, c, true});
    DistributionMarks marks;
    // ScanOrder turns a position in the window into a scan number. An empty window, with its end
    // before its start, has no last scan and gives 0.
    marks.LastFile = run.WindowEnd >= run.WindowStart ? run.ScanOrder[run.WindowEnd] : 0;
    // The hair's radius: where a boundary of the s under it stands at the last scan, in the
    // cell of c(s).
    if (!s.empty() && run.WindowEnd >= 1) {
      const DataSet& last = run.Scan(run.ScanOrder[run.WindowEnd]);
      const double w2t = last.ScanTime * last.Omega2;
      marks.BoundaryMeniscus = meniscus;
      // The factor 1e-13 turns s from Svedberg into seconds, so that s times BoundaryGrowth is the
      // exponent s·ω²t of a moving boundary. With w2t = 1e11 the growth is 0.01; s = 5 then gives
      // 0.05, and a boundary from a meniscus at 6.0 stands at 6.0·e^0.05, about 6.31.
      marks.BoundaryGrowth = 1e-13 * w2t;
      marks.RadiusLimit = bottom;
    }
    return MarkOnDistributionPicture(run, marks);
  }

  void ShowResult(RunData& run, AnalysisState& st) override { Draw(run, st, DisplayMode::A); }

  void ShowFitDisplay(RunData& run, AnalysisState& st) override { Draw(run, st, DisplayMode::J); }

  void ClearTypedLabels() override { session_.Display.ClearLabels(); }

  void SedfitFiles(Console& console, RunData& run, AnalysisState& st) override {
    // The inputs point into run and st instead of owning copies of them, so they are valid only as
    // long as both objects live.
    SedfitInputs in;
    in.Run = &run;
    in.StartValues = &st.StartValues;
    in.ConcentrationDivisor = session_.Prep.ConcentrationDivisor;
    in.LoadingConcentration = session_.Prep.LoadingConcentration;
    in.Phi1 = st.Solvent.Phi(1);
    in.MeanRINoise = st.MeanRINoise;
    in.EliminateTI = st.Settings.EliminateTI;
    in.EliminateRI = st.Settings.EliminateRI;
    in.SubtractTI = st.ContourSubtracted;
    in.FileNumberWidth = st.FileNumberWidth;
    in.CurrentDirectory = session_.WorkingFolder.string();
    writeSedfitExport(console, st.ExportDirectory, in, st.Params);
  }

  void PlotFile(Console& console, RunData& run, AnalysisState& st, bool bold) override {
    // The fitted values of the last pass, scan by scan.
    std::vector<std::vector<double>> fitted;
    // The tables are fetched before FitExists is tested, so st.Fit must hold an object here even
    // if no fit has been made yet.
    const FitTables& tables = st.Fit->Tables();
    if (st.FitExists && tables.Valid) {
      // Scans and points count from 1, the vectors from 0: scan 1, point 1 goes to fitted[0][0].
      // All scans of the run get a row, also those outside the window.
      fitted.resize(static_cast<std::size_t>(run.ScanCount));
      for (int sc = 1; sc <= run.ScanCount; ++sc) {
        auto& values = fitted[sc - 1];
        values.assign(static_cast<std::size_t>(run.Scan(sc).PointCount()), 0.0);
        // A point the tables do not hold keeps the 0.0 assigned above, so each row has as many
        // values as its scan has points.
        for (int i = 1; i <= run.Scan(sc).PointCount(); ++i)
          if (tables.Holds(sc, i)) values[i - 1] = tables.FittedValue(sc, i);
      }
    }
    PlotSource source;
    source.Run = &run;
    source.Params = &st.Params;
    source.Model = &st.Inputs;
    // Null says that there are no fitted values. Otherwise the pointer refers to the local vector,
    // which must therefore live until writeHpglPlot has returned.
    source.FittedValue = fitted.empty() ? nullptr : &fitted;
    source.MaxIterations = st.FitExists ? st.Settings.MaxIterations : 0;
    source.EliminateTI = st.Settings.EliminateTI;
    source.EliminateRI = st.Settings.EliminateRI;
    source.MeanRINoise = st.MeanRINoise;
    source.MeanTINoise = st.MeanTINoise;
    source.DisplayOffset = st.DisplayOffset;
    source.DataDirectory = st.DataDirectory;
    // The subtracted 3000 rpm contour: point i of scan s met contour point ContourStart[s] + i.
    const PreparationState& prep = session_.Prep;
    // The flag alone is not enough: without contour values nothing is handed on, and Contour and
    // ContourMean keep their initial state.
    source.SubtractTI = st.ContourSubtracted && !prep.ContourValue.empty();
    if (source.SubtractTI) {
      auto contour = [&prep](int scan, int point) {
        if (scan < 1 || static_cast<std::size_t>(scan) > prep.ContourStart.size()) return 0.0;
        const int c = prep.ContourStart[scan] + point;
        if (c < 1 || static_cast<std::size_t>(c) > prep.ContourValue.size()) return 0.0;
        return prep.ContourValue[c];
      };
      source.Contour = contour;
      // Its mean over the window's longest fit range.
      double sum = 0.0;
      int count = 0;
      // The mean is taken over one scan, the one named by LargestLastScan, from its first to its
      // last fitted point inclusive. If that scan number is below 1 or the range is empty, count
      // stays 0 and the mean becomes 0.0 instead of a division by zero.
      if (run.LargestLastScan >= 1) {
        const DataSet& d = run.Scan(run.LargestLastScan);
        for (int i = d.FirstPoint; i <= d.LastPoint; ++i, ++count)
          sum += contour(run.LargestLastScan, i);
      }
      source.ContourMean = count > 0 ? sum / count : 0.0;
    }
    // The distribution as shown (s in seconds).
    if (st.Distribution.Profile) {
      const DistributionCurve curve =
          CurveOf(*st.Distribution.Profile, st.Distribution.CorrectionS);
      // Only s changes its unit, 5 Svedberg becoming 5e-13 s. The ordinates in G are passed on as
      // they are, so both vectors must stay in the same order.
      for (double s_svedberg : curve.S) source.DistributionS.push_back(s_svedberg * 1e-13);
      source.DistributionG = curve.G;
      source.DistributionLastScan = st.Distribution.Profile->Group.Last();
    }
    for (double s_svedberg : st.SedimentationS) source.SedimentationS.push_back(s_svedberg * 1e-13);
    source.SedimentationC = st.SedimentationC;
    const DisplayState& d = session_.Display;
    // The view is a copy of the display's present geometry. It has to be filled before the plot is
    // written and does not follow later changes of the display.
    PlotView view;
    view.AbscissaStart = d.Scaling.XOrigin;
    view.AbscissaSpan = d.Scaling.XRange;
    view.ScreenWidth = d.Layout.PlotWidth;
    view.ScreenHeight = d.Layout.FrameHeight;
    view.BottomDistance = d.Layout.LowestAbove;
    view.SplitRadius = d.Scaling.SplitRadius;
    view.ExtraBottomOffset = d.ExtraBottomOffset != 0;
    view.ShowConcentration = st.Choices.Concentrations;
    view.ShowGradient = st.Choices.Gradients;
    for (const auto& l : d.VerticalLabels)
      view.VerticalLabels.push_back({l.Text, double(l.X), double(l.Y)});
    for (const auto& l : d.HorizontalLabels)
      view.HorizontalLabels.push_back({l.Text, double(l.X), double(l.Y)});
    // The choice is stored in the state's plot settings, not just passed along, so it is still
    // there after this call.
    st.Plot.SlideBold = bold;
    PlotOffers offers;
    offers.DistributionComputed = st.Distribution.Profile.has_value();
    offers.SedimentationComputed = !st.SedimentationS.empty();
    writeHpglPlot(console, st.Plot, source, view, offers);
  }

  void printReport(Console& console, RunData& run, AnalysisState& st) override {
    PrinterText text(session_.SharedPrinter);
    const ReportContext report = ReportContextOf(run, session_.Prep, st);
    PrintedReportInputs in(report, console, text, st.HardcopyPending, st.Date);
    // A date source set in the state takes precedence; the system date is used only when there is
    // none.
    in.Today = st.Today ? st.Today : std::function<ReportDate()>(SystemDate);
    // The report shows the current file name and the folder of the series (its mask "/*.*"
    // dropped).
    in.CurrentFileName = st.ScanFileName;
    in.CurrentDirectory = st.DataDirectory + "/*.*";
    in.SedimentationLines = st.SedimentationLines;
    const PrintedReportOutcome outcome = PrintReportOnPrinter(console, in);
    // The file name stem that comes out of the report dialogue is kept in the state, so it
    // outlasts the local outcome.
    st.FileNameStem = outcome.FileNameStem;
  }

  void PrintHardcopyOnly(Console& console, AnalysisState& st) override {
    PrinterText text(session_.SharedPrinter);
    console.TextColor(color::kWhite);
    PrintPendingHardcopy(console, text, st.HardcopyPending);
  }

  void PrinterFormFeed(Console& console) override {
    PrinterText text(session_.SharedPrinter);
    console.TextColor(color::kWhite);
    PrintFormFeed(console, text);
  }

  // The graphics window is closed before the base class does its own finishing on the console.
  void Finish(Console& console, AnalysisState& st) override {
    session_.Graph->CloseGraph();
    AnalysisOutputs::Finish(console, st);
  }

 private:
  // The cross hairs of display mode B on the distribution picture drawn last: the peaks
  // marked there with the keys 1 to 4.
  PeakMarks MarkOnDistributionPicture(const RunData& run, DistributionMarks& marks) {
    InteractiveRequest request = DistributionDisplayRequest(session_.Display, marks);
    request.WorkingFolder = session_.WorkingFolder;
    RunData scratch = run;  // the distribution's cross hairs mark no radii
    InteractiveDisplay(*session_.Graph, session_.TextConsole, session_.Display, scratch, request);
    // Leaves the window in existence but returns to text mode, which is why Open must run again
    // before the next picture.
    session_.Graph->RestoreCrtMode();
    PeakMarks out;
    // Peaks are numbered from 1 like their keys, so element 0 of the arrays is not copied.
    for (int k = 1; k <= MaxDistributionPeaks; ++k) {
      const auto i = static_cast<std::size_t>(k);
      out.S[i] = marks.S[i];
      out.Chosen[i] = marks.Chosen[i];
    }
    return out;
  }

  PeakMarks MarkPeaks(const RunData& run, const DistributionState& d) {
    // With no profile there is nothing to draw, and the marks come back unchanged.
    if (!d.Profile) return d.Marks;
    const DistributionProfile& profile = *d.Profile;
    const DistributionCurve curve = CurveOf(profile, d.CorrectionS);
    Open();
    PlotDistribution(*session_.Graph, session_.Display, DistributionPicture{curve.S, curve.G});
    DistributionMarks marks;
    marks.LastFile = profile.Group.Last();
    marks.AveragingCount = profile.Group.AveragingCount;
    marks.Spacing = profile.Group.Spacing;
    marks.RadiusAtOrigin = curve.FirstRadius;
    marks.RadiusAtEnd = curve.LastRadius;
    // The earlier marks are the starting point, so peaks the user does not touch are kept. The
    // count is rebuilt from the flags: with peaks 1 and 3 chosen it becomes 2.
    for (int k = 1; k <= MaxDistributionPeaks; ++k) {
      const auto i = static_cast<std::size_t>(k);
      marks.S[i] = d.Marks.S[i];
      marks.Chosen[i] = d.Marks.Chosen[i];
      if (marks.Chosen[i]) ++marks.ChosenCount;
    }
    return MarkOnDistributionPicture(run, marks);
  }

  // Every drawing path starts here. The first picture sets up the display; later ones resume the
  // existing window, which the previous picture left in text mode.
  void Open() {
    if (session_.Graph->HasWindow())
      ResumeDisplay(*session_.Graph, session_.TextConsole, session_.Display);
    else
      SetupDisplay(*session_.Graph, session_.TextConsole, session_.Display);
  }

  static DisplayChoices Choices(const AnalysisState& st) {
    DisplayChoices c;
    c.ShowData = st.Choices.DataPoints;
    c.ShowResiduals = st.Choices.Residuals;
    c.OneByOne = st.Choices.OneByOne;
    c.PartialTraces = st.Choices.PartialTraces;
    c.ZeroBased = st.Choices.WithoutResiduals;
    c.FirstOffset = st.Choices.FirstOffset;
    c.LastOffset = st.Choices.LastOffset;
    c.FitMade = st.FitExists;
    return c;
  }

  // The picture borrows run and st through pointers, and both must outlive it. Tables is null when
  // the caller asks for no fit or the tables are not valid, whereas the pool is always taken, so
  // st.Fit must be set even before the first fit.
  FitPicture Picture(const RunData& run, const AnalysisState& st, bool fitted) const {
    FitPicture pic;
    pic.Run = &run;
    pic.Params = &st.Params;
    pic.Model = &st.Inputs;
    pic.Tables = fitted && st.Fit->Tables().Valid ? &st.Fit->Tables() : nullptr;
    pic.TINoiseFitted = st.Settings.EliminateTI;
    pic.RINoiseFitted = st.Settings.EliminateRI;
    pic.Pool = &st.Fit->Pool();
    // The subtracted 3000 rpm contour over the contour points the scans met.
    const PreparationState& prep = session_.Prep;
    if (st.ContourSubtracted)
      for (int c = prep.ContourMinStart + 1;
           c <= prep.ContourMaxEnd && static_cast<std::size_t>(c) <= prep.ContourValue.size(); ++c)
        pic.SubtractedContour.push_back(prep.ContourValue[c]);
    return pic;
  }

  void Draw(RunData& run, AnalysisState& st, DisplayMode mode) {
    Open();
    const bool fitted = st.FitExists;
    const FitPicture pic = Picture(run, st, fitted);
    const DisplayChoices choices = Choices(st);
    auto show = [&](FitView view, TraceVariant variant) {
      ShowFit(*session_.Graph, session_.TextConsole, session_.Display, pic, view, variant, choices);
    };
    // Concentrations, gradients or both (G: the gradients over the concentrations, their
    // scaling stays for the cross hairs); with the partial traces of N and R the bottom part
    // is drawn over the meniscus part.
    const FitView view = st.Choices.Concentrations ? FitView::Concentration : FitView::Gradient;
    {
      StatusWhile busy(session_.TextConsole, DrawingStatus(run));
      show(view, TraceVariant::First);
      if (fitted && st.Choices.PartialTraces) show(view, TraceVariant::Second);
      // Needed only when both are chosen, since gradients alone were already drawn by the first
      // call. Without a fit neither this nor the second trace is added.
      if (fitted && st.Choices.Concentrations && st.Choices.Gradients)
        show(FitView::Gradient, TraceVariant::First);
    }
    session_.Display.DisplayOffset = st.DisplayOffset;
    InteractiveRequest request = FitDisplayRequest(session_.Display, mode);
    request.WorkingFolder = session_.WorkingFolder;
    if (mode == DisplayMode::J) {
      // Ctrl-L: the picture goes to the printer job; the job is ended by X or D.
      auto print = HardcopyOnPrinter(*session_.Graph, session_.SharedPrinter.Job(), &pointer_);
      // The handler keeps its own copy of print but refers to st, which must outlive the request.
      // The pending flag is set after print returns, so a hardcopy that throws does not set it.
      request.Hardcopy = [print, &st] {
        print();
        st.HardcopyPending = true;
      };
    }
    request.FirstOffset = st.Choices.FirstOffset;
    // The run itself is passed here, not a copy as for the distribution, so changes made to it
    // during the display remain.
    InteractiveDisplay(*session_.Graph, session_.TextConsole, session_.Display, run, request);
    session_.Graph->RestoreCrtMode();
  }

  Session& session_;
  std::unique_ptr<GraphicsFitObserver> observer_;
  // Initialised from session_, so it must stay declared after it. As a member it also outlives the
  // print handler that receives its address.
  ConsolePointer pointer_{session_.TextConsole};
};

}  // namespace

AnalysisEnd RunSessionAnalysis(Session& session, AnalysisState& st) {
  st.Threads = session.Options.Threads;
  ResetAnalysis(st);
  // Copied after ResetAnalysis, so that the reset cannot overwrite the values, and before
  // BeginAnalysis, so that they are in place when the analysis begins.
  st.Solvent.PartialSpecificVolume = session.Solvent.PartialSpecificVolume;
  st.Solvent.Density = session.Solvent.Density;
  BeginAnalysis(session.Run, session.Loaded, st);
  st.ReferenceRadius = session.ReferenceRadius;
  st.ContourSubtracted = session.SubtractContour;
  st.FirstFileNumber = session.ChosenFiles.StartNumber;
  st.FileNumberStep = session.FileStep;
  // Five digits are assumed when the chosen files give no digit count.
  st.FileNumberWidth = session.ChosenFiles.NumberDigits > 0 ? session.ChosenFiles.NumberDigits : 5;
  // New absorbance and interference files are numbered in front of their extension.
  st.NewFileNames = session.Run.DataSource != 'O';
  st.ScanFileName = session.ChosenFiles.StartFileName;
  // Keeps the folder only: "data/run1/00001.ra1" gives "data/run1", and a bare file name gives an
  // empty string.
  st.DataDirectory =
      std::filesystem::path(session.ChosenFiles.StartFileName).parent_path().string();
  st.OutputFolder = session.WorkingFolder.string();
  SessionOutputs outputs(session);
  const AnalysisEnd end = RunAnalysis(session.TextConsole, session.Run, session.Prep, st, outputs);
  // Only a restart closes the window here; after any other end it stays as RunAnalysis left it.
  if (end == AnalysisEnd::Restart) session.Graph->CloseGraph();
  // The analysis works on its own copies of the solvent values. Writing them back lets a restart
  // begin with the values used last; if RunAnalysis throws, the session keeps its old ones.
  session.Solvent.PartialSpecificVolume = st.Solvent.PartialSpecificVolume;
  session.Solvent.Density = st.Solvent.Density;
  return end;
}

}  // namespace kevo
