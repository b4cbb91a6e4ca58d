// All program-wide state of one run of kevo lives in the Session, created by main and passed
// by reference to the dialogue.
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>

#include "Crt/Console.h"
#include "Crt/FileChooser.h"
#include "Graph/GraphFrontEnd.h"
#include "Graph/GraphUnit.h"
#include "Graph/RefreshTicker.h"
#include "Graph/Snapshots.h"
#include "Hardcopy/Printer.h"
#include "app/Analysis.h"
#include "app/CommandLine.h"
#include "app/LoadingQuestions.h"
#include "data/Preparation.h"
#include "data/RunData.h"
#include "display/DisplayState.h"
#include "results/Solvent.h"

namespace kevo {

class Frontend;
class TGrImage;
class GraphWindowFrontend;

struct Session {
  // `presenter` is the front-end that shows the console; when it is the console window, the
  // pictures go to its graphics window, otherwise to an off-screen surface of
  // --graphics-size.
  Session(const CommandLine& command_line, Console& console_ref, Frontend* presenter = nullptr);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  const CommandLine Options;            // the parsed command line
  Console& TextConsole;                 // the text console (also the printer text's default sink)
  std::filesystem::path WorkingFolder;  // where the working files and printer files go

  // ---- The run
  LoadingAnswers Loading;  // the answers of the loading questions
  RunData Run;
  PreparationState Prep;         // the 3000 rpm reference scan and the concentration
  LoadingSummary Loaded;         // what the end of loading found (largest value, sums)
  FileChoice ChosenFiles;        // the file chooser's results, kept between passes
  int FileStep = 1;              // the file step of the series loaded last
  bool SubtractContour = false;  // interference: subtract the 3000 rpm contour
  // r_ref of the rotation-parameter term of models N and R: the meniscus at the last end of
  // loading.
  double ReferenceRadius = 0.0;
  SolventConstants Solvent;  // vbar 0.736 x 4 and density 1.0 from program start
  AnalysisState Analysis;    // fit set-up, fit, results and option menu of the loaded run

  // ---- Graphics: the window's front-end (the console window's graphics window, or an
  // off-screen surface), the drawing layer on it and the display state between pictures.
  std::unique_ptr<GraphFrontEnd> Offscreen;  // set when there is no graphics window
  GraphFrontEnd* GraphFront = nullptr;
  std::unique_ptr<GraphUnit> Graph;
  std::atomic<bool>* RefreshDue = nullptr;    // the ticker's flag the drawing clears
  std::unique_ptr<RefreshTicker> Ticker;      // only when this session owns the flag
  std::unique_ptr<SnapshotWriter> Snapshots;  // --snapshots DIR
  DisplayState Display;

  // ---- The printer job shared by the report and the hardcopies.
  Printer SharedPrinter;

  // At program end: ends a printer job that is still open and says on the console where it
  // went.
  void FinishPrinter();

 private:
  std::atomic<bool> own_refresh_{false};
  // The console in the user's terminal with a display: a graphics window of its own, whose
  // events the console serves through a wrapping front-end while the session lives.
  std::unique_ptr<TGrImage> own_window_;
  std::unique_ptr<GraphWindowFrontend> window_frontend_;
  Frontend* inner_frontend_ = nullptr;
  // The console's wait hook reaches the graphics through this, so it does nothing once the
  // session is gone (the console outlives it for its final wait).
  std::shared_ptr<GraphUnit*> hook_target_;
};

// The program's main dialogue: runs until the operator finishes (returns) or the console
// ends the run (ProgramExit).
void RunMainDialogue(Session& session);

}  // namespace kevo
