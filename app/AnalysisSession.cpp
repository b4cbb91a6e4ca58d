#include "app/AnalysisSession.h"

#include <filesystem>
#include <string>

#include "display/FitDisplay.h"
#include "display/InteractiveDisplay.h"

namespace kevo {

namespace {

// The analysis pictures on the session's graphics window (or its off-screen surface).
class SessionOutputs : public AnalysisOutputs {
 public:
  explicit SessionOutputs(Session& session) : session_(session) {}

  void ShowDataBeforeFit(const RunData& run, AnalysisState& st) override {
    Open();
    DisplayChoices choices = Choices(st);
    choices.FitMade = false;
    const FitPicture pic = Picture(run, st, false);
    ShowFit(*session_.graph, session_.console, session_.display, pic, FitView::Concentration,
            TraceVariant::First, choices);
    session_.graph->SetColor(15);
    session_.graph->OutTextXY(0, 0,
                              "files: " + std::to_string(run.WindowEnd - run.WindowStart + 1));
  }

  void ShowResult(RunData& run, AnalysisState& st) override { Draw(run, st, DisplayMode::A); }

  void ShowFitDisplay(RunData& run, AnalysisState& st) override { Draw(run, st, DisplayMode::J); }

 private:
  void Open() {
    if (session_.graph->HasWindow())
      ResumeDisplay(*session_.graph, session_.console, session_.display);
    else
      SetupDisplay(*session_.graph, session_.console, session_.display);
  }

  static DisplayChoices Choices(const AnalysisState& st) {
    DisplayChoices c;
    c.ShowData = st.Choices.DataPoints;
    c.ShowResiduals = st.Choices.Residuals;
    c.OneByOne = st.Choices.OneByOne;
    c.PartialTraces = st.Choices.PartialTraces;
    c.FirstOffset = st.Choices.FirstOffset;
    c.LastOffset = st.Choices.LastOffset;
    c.FitMade = st.FitExists;
    return c;
  }

  static FitPicture Picture(const RunData& run, const AnalysisState& st, bool fitted) {
    FitPicture pic;
    pic.Run = &run;
    pic.Params = &st.Params;
    pic.Model = &st.Inputs;
    pic.Tables = fitted && st.Fit->Tables().Valid ? &st.Fit->Tables() : nullptr;
    pic.TINoiseFitted = st.Settings.EliminateTI;
    pic.RINoiseFitted = st.Settings.EliminateRI;
    return pic;
  }

  void Draw(RunData& run, AnalysisState& st, DisplayMode mode) {
    Open();
    const bool fitted = st.FitExists;
    const FitPicture pic = Picture(run, st, fitted);
    const FitView view = st.Choices.Gradients && !st.Choices.Concentrations
                             ? FitView::Gradient
                             : FitView::Concentration;
    ShowFit(*session_.graph, session_.console, session_.display, pic, view, TraceVariant::First,
            Choices(st));
    session_.display.DisplayOffset = st.DisplayOffset;
    InteractiveRequest request = FitDisplayRequest(session_.display, mode);
    request.WorkingFolder = session_.working_folder;
    request.FirstOffset = st.Choices.FirstOffset;
    InteractiveDisplay(*session_.graph, session_.console, session_.display, run, request);
    session_.graph->RestoreCrtMode();
  }

  Session& session_;
};

}  // namespace

AnalysisEnd RunSessionAnalysis(Session& session, AnalysisState& st) {
  st.Threads = session.options.threads;
  ResetAnalysis(st);
  st.Solvent.PartialSpecificVolume = session.solvent.PartialSpecificVolume;
  st.Solvent.Density = session.solvent.Density;
  BeginAnalysis(session.run, session.loaded, st);
  st.ReferenceRadius = session.reference_radius;
  st.ContourSubtracted = session.subtract_contour;
  st.FirstFileNumber = session.file_choice.start_number;
  st.FileNumberStep = session.file_step;
  st.FileNumberWidth =
      session.file_choice.number_digits > 0 ? session.file_choice.number_digits : 5;
  st.ScanFileName = session.file_choice.start_file_name;
  st.DataDirectory =
      std::filesystem::path(session.file_choice.start_file_name).parent_path().string();
  st.OutputFolder = session.working_folder.string();
  SessionOutputs outputs(session);
  const AnalysisEnd end = RunAnalysis(session.console, session.run, session.prep, st, outputs);
  session.solvent.PartialSpecificVolume = st.Solvent.PartialSpecificVolume;
  session.solvent.Density = st.Solvent.Density;
  return end;
}

}  // namespace kevo
