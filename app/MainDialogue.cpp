#include "Crt/Input.h"
#include "app/Session.h"

namespace kevo {

void RunMainDialogue(Session& session) {
  Console& console = session.console;
  // Start-up: white text, high intensity, a clear console.
  console.TextColor(kWhite);
  console.HighVideo();
  console.ClrScr();
  // The run dialogue: how the data are to be loaded.
  char kind = AskKey(
      console, "(O)ld or (N)ew XLA-files (New=default) or (I)nterference  (O/N/I) :  ", "NOIA\r");
  if (kind == '\r') kind = 'N';
  if (kind == 'A') kind = 'O';
  console.WriteLn(std::string(1, kind));
  // The loading steps follow here; until they exist the run waits for one key and ends.
  console.Write("Loading is not available yet; press a key to finish.");
  console.ReadKey();
  console.WriteLn();
}

}  // namespace kevo
