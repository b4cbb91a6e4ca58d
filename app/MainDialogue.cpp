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
    : options(command_line),
      console(console_ref),
      working_folder(std::filesystem::current_path()),
      printer(PrinterDestination{command_line.printer.empty()
                                     ? std::nullopt
                                     : std::optional<std::filesystem::path>(command_line.printer),
                                 std::filesystem::current_path(), RunCommand}) {
  // The console window brings its graphics window and refresh ticker; elsewhere the
  // pictures are drawn off screen at the size of --graphics-size.
  if (auto* window = dynamic_cast<TCrtWin*>(presenter)) {
    graph_front = &window->GraphWindow();
    refresh_due = &window->RefreshDue();
  } else {
    refresh_due = &own_refresh_;
    // A terminal that shows sixel images draws the pictures itself; from another terminal
    // they go to a graphics window where a display is at hand.
    const auto* terminal = dynamic_cast<TerminalFrontend*>(presenter);
    if (terminal != nullptr && !terminal->ShowsSixel() && DisplayAvailable()) {
      std::string error;
      std::unique_ptr<GraphFrontEnd> window =
          MakeGraphFrontEnd(true, false, options.graphics_width, options.graphics_height,
                            ConsoleGraphInput(console), "kevo", error);
      if (auto* gr = dynamic_cast<TGrImage*>(window.get()); gr != nullptr && RealVideoDriver()) {
        own_window_.reset(gr);
        (void)window.release();
        inner_frontend_ = &console.frontend();
        window_frontend_ = std::make_unique<GraphWindowFrontend>(*inner_frontend_, *own_window_);
        console.SetFrontend(*window_frontend_);
        graph_front = own_window_.get();
      }
    }
    if (graph_front == nullptr) {
      offscreen =
          std::make_unique<OffscreenFrontEnd>(options.graphics_width, options.graphics_height);
      graph_front = offscreen.get();
    }
  }
  if (options.graphics_size_given)
    if (auto* window = dynamic_cast<TGrImage*>(graph_front))
      window->SetClientSize(options.graphics_width, options.graphics_height);
  graph = std::make_unique<GraphUnit>(*graph_front);
  graph->SetRefreshFlag(refresh_due);
  if (refresh_due == &own_refresh_ && presenter != nullptr && presenter->Interactive())
    ticker = std::make_unique<RefreshTicker>(own_refresh_);
  if (!options.snapshots.empty()) snapshots = std::make_unique<SnapshotWriter>(options.snapshots);
  // The workers of loading and of the fit, bounded by --threads from the start.
  analysis.Threads = options.threads;
  ResetAnalysis(analysis);
  // Each wait for a key shows the picture as drawn so far and, with --snapshots, writes it.
  hook_target_ = std::make_shared<GraphUnit*>(graph.get());
  std::weak_ptr<GraphUnit*> target = hook_target_;
  SnapshotWriter* writer = snapshots.get();
  console.AddWaitHook([target, writer, reported = false]() mutable {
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
  ticker.reset();
  graph.reset();
  if (window_frontend_) console.SetFrontend(*inner_frontend_);
}

void Session::FinishPrinter() {
  if (const auto delivery = printer.Finish()) {
    console.TextColor(color::kWhite);
    console.WriteLn(delivery->message);
  }
}

namespace {

void Dialogue(Session& session) {
  Console& console = session.console;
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
    if (RunSessionAnalysis(session, session.analysis) == AnalysisEnd::Restart) continue;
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
