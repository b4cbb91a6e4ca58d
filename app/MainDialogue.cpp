#include <cstdlib>
#include <iostream>

#include "Crt/Input.h"
#include "app/AnalysisSession.h"
#include "app/Loading.h"
#include "app/LoadingQuestions.h"
#include "app/Session.h"
#include "frontends/CrtWin.h"
#include "frontends/GrImage.h"
#include "frontends/GraphConsole.h"
#include "frontends/TerminalFrontend.h"

namespace kevo {
namespace {

bool DisplayAvailable() {
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x11 != nullptr && *x11 != 0) || (wayland != nullptr && *wayland != 0);
}

// SDL falls back to drivers that show nothing when no display can be opened.
bool RealVideoDriver() {
  const char* driver = SDL_GetCurrentVideoDriver();
  const std::string video = driver != nullptr ? driver : "";
  return !video.empty() && video != "offscreen" && video != "dummy" && video != "evdev";
}

}  // namespace

Session::Session(const CommandLine& command_line, Console& console_ref, Frontend* presenter)
    : Options(command_line),
      TextConsole(console_ref),
      WorkingFolder(std::filesystem::current_path()),
      SharedPrinter(PrinterDestination{
          command_line.Printer.empty() ? std::nullopt
                                       : std::optional<std::filesystem::path>(command_line.Printer),
          std::filesystem::current_path(), RunCommand}) {
  // The console window brings its graphics window and refresh ticker; elsewhere the
  // pictures are drawn off screen at the size of --graphics-size.
  if (auto* window = dynamic_cast<TCrtWin*>(presenter)) {
    GraphFront = &window->GraphWindow();
    RefreshDue = &window->RefreshDue();
  } else {
    RefreshDue = &own_refresh_;
    // A terminal that shows sixel images draws the pictures itself; from another terminal
    // they go to a graphics window where a display is at hand.
    const auto* terminal = dynamic_cast<TerminalFrontend*>(presenter);
    if (terminal != nullptr && !terminal->ShowsSixel() && DisplayAvailable()) {
      std::string error;
      std::unique_ptr<GraphFrontEnd> window =
          MakeGraphFrontEnd(true, false, Options.GraphicsWidth, Options.GraphicsHeight,
                            ConsoleGraphInput(TextConsole), "kevo", error);
      if (auto* gr = dynamic_cast<TGrImage*>(window.get()); gr != nullptr && RealVideoDriver()) {
        own_window_.reset(gr);
        (void)window.release();
        inner_frontend_ = &TextConsole.GetFrontend();
        window_frontend_ = std::make_unique<GraphWindowFrontend>(*inner_frontend_, *own_window_);
        TextConsole.SetFrontend(*window_frontend_);
        GraphFront = own_window_.get();
      }
    }
    if (GraphFront == nullptr) {
      Offscreen =
          std::make_unique<OffscreenFrontEnd>(Options.GraphicsWidth, Options.GraphicsHeight);
      GraphFront = Offscreen.get();
    }
  }
  if (Options.GraphicsSizeGiven)
    if (auto* window = dynamic_cast<TGrImage*>(GraphFront))
      window->SetClientSize(Options.GraphicsWidth, Options.GraphicsHeight);
  Graph = std::make_unique<GraphUnit>(*GraphFront);
  Graph->SetRefreshFlag(RefreshDue);
  if (RefreshDue == &own_refresh_ && presenter != nullptr && presenter->Interactive())
    Ticker = std::make_unique<RefreshTicker>(own_refresh_);
  if (!Options.Snapshots.empty()) Snapshots = std::make_unique<SnapshotWriter>(Options.Snapshots);
  // The workers of loading and of the fit, bounded by --threads from the start.
  Analysis.Threads = Options.Threads;
  ResetAnalysis(Analysis);
  // Each wait for a key shows the picture as drawn so far and, with --snapshots, writes it.
  hook_target_ = std::make_shared<GraphUnit*>(Graph.get());
  std::weak_ptr<GraphUnit*> target = hook_target_;
  SnapshotWriter* writer = Snapshots.get();
  TextConsole.AddWaitHook([target, writer, reported = false]() mutable {
    const auto alive = target.lock();
    if (!alive || *alive == nullptr) return;
    GraphUnit& g = **alive;
    g.PresentNow();
    if (writer != nullptr && !writer->Capture(g) && !writer->Error().empty() && !reported) {
      std::cerr << "kevo: --snapshots: " << writer->Error() << "\n";
      reported = true;
    }
  });
}

Session::~Session() {
  *hook_target_ = nullptr;
  Ticker.reset();
  Graph.reset();
  if (window_frontend_) TextConsole.SetFrontend(*inner_frontend_);
}

void Session::FinishPrinter() {
  if (const auto delivery = SharedPrinter.Finish()) {
    TextConsole.TextColor(color::kWhite);
    TextConsole.WriteLn(delivery->Message);
  }
}

namespace {

void Dialogue(Session& session) {
  Console& console = session.TextConsole;
  // Start-up: white text, high intensity, a clear console.
  console.TextColor(color::kWhite);
  console.HighVideo();
  console.ClrScr();
  for (;;) {
    // The run dialogue (restart point).
    const LoadingOutcome outcome = LoadRun(session);
    if (outcome == LoadingOutcome::Restart) continue;
    if (outcome == LoadingOutcome::TooManyPoints) return;
    // The fit and results sequence and the option menu.
    if (RunSessionAnalysis(session, session.Analysis) == AnalysisEnd::Restart) continue;
    return;
  }
}

}  // namespace

void RunMainDialogue(Session& session) {
  try {
    Dialogue(session);
  } catch (const ProgramExit&) {
    session.FinishPrinter();
    throw;
  }
  session.FinishPrinter();
}

}  // namespace kevo
