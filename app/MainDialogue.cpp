#include "Crt/Input.h"
#include "app/LoadingQuestions.h"
#include "app/Session.h"

namespace kevo {

void RunMainDialogue(Session& session) {
  Console& console = session.console;
  // Start-up: white text, high intensity, a clear console.
  console.TextColor(color::kWhite);
  console.HighVideo();
  console.ClrScr();
  // The run dialogue (restart point): how the data are to be loaded.
  session.loading = AskLoadOptions(console);
  // Loading the series comes next; until the loader is in place the run ends here.
  console.TextColor(color::kWhite);
  console.WriteLn("Loading of scan files is not available yet: press a key to finish.");
  console.ReadKey();
}

}  // namespace kevo
