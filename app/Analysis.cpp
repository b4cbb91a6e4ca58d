/*
 * Leads a loaded run through the distribution offer, the fit set-up and the fit to the option
 * menu, and holds the console defaults of the outputs. One AnalysisState is shared by these steps:
 * ResetAnalysis replaces it, BeginAnalysis fills in what follows from the loaded run, and
 * RunAnalysis works on the result. A reset therefore has to come before BeginAnalysis, or its
 * values are lost. Files that cannot be written are reported on the console and do not stop the
 * analysis.
 */
#include "app/Analysis.h"

#include "app/DistributionDialogue.h"
#include "app/FitSequence.h"
#include "app/FitSetup.h"
#include "app/OptionMenu.h"
#include "data/DistributionFile.h"
#include "files/WholeFile.h"
#include "output/DistributionFileWriter.h"
#include "output/DistributionTable.h"
#include "results/Solvent.h"

namespace kevo {

namespace {

void NotBuilt(Console& console, std::string_view what) {
  console.TextColor(color::kWhite);
  console.WriteLn(std::string(what) + " is not built yet.");
}

}  // namespace

void AnalysisOutputs::SedfitFiles(Console& console, RunData&, AnalysisState&) {
  NotBuilt(console, "The SEDFIT export");
}
void AnalysisOutputs::PlotFile(Console& console, RunData&, AnalysisState&, bool) {
  NotBuilt(console, "The HPGL plot file");
}
void AnalysisOutputs::printReport(Console& console, RunData&, AnalysisState&) {
  NotBuilt(console, "The printed report");
}
void AnalysisOutputs::PrintHardcopyOnly(Console& console, AnalysisState&) {
  NotBuilt(console, "The hardcopy print");
}
void AnalysisOutputs::PrinterFormFeed(Console& console) { NotBuilt(console, "The printer"); }
void AnalysisOutputs::Finish(Console& console, AnalysisState& st) {
  // An empty text means there is nothing to report.
  if (const std::string failure = FinishPlotFile(st.Plot); !failure.empty()) {
    console.TextColor(color::kWhite);
    console.WriteLn(failure);
  }
}

void AnalysisOutputs::RewriteDistributionFile(Console& console, const RunData& run,
                                              AnalysisState& st) {
  // The model only points at the inputs and parameters in the state, so it must not outlive this
  // call.
  const DistributionModel model{&st.Inputs, &st.Params};
  if (const auto error = WriteDistributionFileAfterFit(st.OutputFolder, st.ScanFileName, run,
                                                       st.Distribution, model, st.Solvent.Phi(1))) {
    console.TextColor(color::kWhite);
    console.WriteLn(*error);
  }
}

bool AnalysisOutputs::OfferDistribution(Console& console, RunData& run, AnalysisState& st) {
  DistributionContext ctx;
  ctx.ScanFileName = st.ScanFileName;
  ctx.OutputFolder = st.OutputFolder;
  // Captures the arguments by reference, so the callback is usable only while this function runs.
  ctx.SedimentationDistribution = [&] { SedimentationDistributionOption(console, run, st, *this); };
  const PeakMarker keep_marks = [](const RunData&, const DistributionState& d) { return d.Marks; };
  // Other exits give false, which sends RunAnalysis on to the end radius and the fit set-up.
  return RunDistributionDialogue(console, run, st.Distribution, ctx, keep_marks) ==
         DistributionExit::OptionMenu;
}

// The whole state is replaced, so whatever must survive a restart is copied out first and put back
// afterwards. A new lasting setting needs both steps here.
void ResetAnalysis(AnalysisState& st) {
  const auto volumes = st.Solvent.PartialSpecificVolume;
  const double density = st.Solvent.Density;
  const int threads = st.Threads;
  auto today = st.Today;
  PlotSettings plot = st.Plot;
  // The other plot answers carry over; just the counter and the append choice start afresh.
  plot.Counter = 0;
  plot.Append = false;
  const std::string export_directory = st.ExportDirectory;
  st = AnalysisState();
  st.Plot = plot;
  st.ExportDirectory = export_directory;
  st.Solvent.PartialSpecificVolume = volumes;
  st.Solvent.Density = density;
  // Called once the volumes and the density are both back in place.
  st.Solvent.UpdateBuoyancy();
  st.Threads = threads;
  // The fresh state brings a fit made without the thread count, so it is replaced by one that has
  // it.
  st.Fit = std::make_unique<SedimentationFit>(threads);
  st.Today = today;
}

void BeginAnalysis(RunData& run, const LoadingSummary& loading, AnalysisState& st) {
  st.Solvent.Viscosity = WaterViscosity(run.Temperature);
  // A copy taken now; later changes to the run's meniscus do not move it.
  st.ReferenceRadius = run.Meniscus;
  st.LoadMaxValueNearBottom = loading.LargestValue;
  st.LoadLargestValue = loading.LargestValue;
  st.RunLargestValue = loading.LargestValue;
  // The scanning slit's time per cm: absorbance scans are read point by point.
  if (run.DataKind == 'R' && run.Cell != 9 && run.RadialStepUnits > 0)
    run.ScanTimePerCm = 10.0 * 120.0 / run.RadialStepUnits;
  // The effective scan times with it, so that a set-up entered without the slit speed
  // question (after the distribution went straight to the menu) fits real times.
  for (int k = 1; k <= run.ScanCount; ++k) {
    DataSet& d = run.Scan(k);
    // Points count from 1. An empty scan takes the reference radius, so its shift is zero.
    const double r1 = d.PointCount() > 0 ? d.Radius[1] : run.ReferenceFirstRadius;
    // With 40 per cm, a scan whose first point lies 0.05 cm beyond the reference gets 2 added to
    // its time.
    d.EffectiveScanTime = d.ScanTime + (r1 - run.ReferenceFirstRadius) * run.ScanTimePerCm;
  }
}

std::string OutputPath(const AnalysisState& st, const std::string& name) {
  // Tested first because back() must not be called on an empty string.
  if (st.OutputFolder.empty()) return name;
  const char last = st.OutputFolder.back();
  // Both "out" and "out/" with "a.txt" give "out/a.txt".
  return st.OutputFolder + (last == '/' || last == '\\' ? "" : "/") + name;
}

bool WriteDistributionTable(Console& console, const RunData& run, AnalysisState& st) {
  // Having no distribution counts as success, so false always means a failed write.
  if (!st.Distribution.Profile) return true;
  const DistributionCurve curve = CurveOf(*st.Distribution.Profile, st.Distribution.CorrectionS);
  const std::string path =
      OutputPath(st, DistributionTableName(DistributionFileName(st.ScanFileName, run.DataSource)));
  return WriteOutputFile(console, path, FormatDistributionTable(curve.S, curve.G, "g*(s)"),
                         "Distribution table");
}

bool WriteOutputFile(Console& console, const std::string& path, std::string_view text,
                     std::string_view what) {
  // WriteFileWhole returns an empty result on success.
  if (WriteFileWhole(path, text).empty()) return true;
  console.TextColor(color::kWhite);
  console.WriteLn(std::string(what) + " not written: " + path);
  return false;
}

AnalysisEnd RunAnalysis(Console& console, RunData& run, const PreparationState& prep,
                        AnalysisState& st, AnalysisOutputs& outputs) {
  bool straight_to_menu = false;
  if (run.DataKind == 'P' || run.Options.InterpolateMissing || run.Cell == 9)
    straight_to_menu = outputs.OfferDistribution(console, run, st);
  // The result is ignored on purpose: a failure has already been reported, and the fit does not
  // need the table.
  if (st.Distribution.Profile) WriteDistributionTable(console, run, st);
  if (!straight_to_menu) {
    // Asked before the set-up, so the fit starts with the new end radius.
    AskNewEndRadius(console, run);
    SetupAndFit(console, run, prep, st, outputs, SetupEntry::SlitSpeed);
  }
  // Reached with or without a fit; its answer tells the caller whether to finish or restart.
  return RunOptionMenu(console, run, prep, st, outputs);
}

}  // namespace kevo
