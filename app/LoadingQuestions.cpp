/*
 * Turns the operator's keys into the loading answers for one start of the run dialogue. The data
 * source is asked first, since the later questions and the interference defaults depend on it. A
 * yes to the 3000 rpm question ends the first round early, leaving the remaining options at their
 * defaults until AskLoadingRest is called with after_reference set.
 */
#include "app/LoadingQuestions.h"

#include "Crt/Input.h"

namespace kevo {

LoadingAnswers AskLoadOptions(Console& console) {
  LoadingAnswers o;
  char k = AskKey(
      console, "(O)ld or (N)ew XLA-files (New=default) or (I)nterference  (O/N/I) :  ", "NOIA\r");
  if (k == '\r') k = 'N';
  // A is stored and echoed as O, so later code has three sources to tell apart.
  if (k == 'A') k = 'O';
  o.Source = k;
  if (k == 'I') {
    o.DataKind = 'P';
    o.DataLabel = "(interference)";
    o.ValueUpperLimit = 15.0;
  }
  console.WriteLn(std::string(1, k));

  if (o.Source != 'I') {
    console.TextColor(color::kLightMagenta);
    o.Options.InterpolateMissing =
        AskYesNo(console, "Interpolate missing data points                 (Y/N) :  ");
  }
  if (o.Source != 'O') {
    console.TextColor(color::kYellow);
    char y = AskKey(console,
                    o.Source == 'I' ? "Subtraction of the whole 3000 rpm contour       (Y/N) :  "
                                    : "Calculate concentration from 3000 rpm file      (Y/N) :  ",
                    "YN\r");
    // Enter counts as no here.
    o.Options.Mode3000Rpm = y == 'Y';
    o.ReferenceFile = o.Options.Mode3000Rpm;
    console.WriteLn(o.Options.Mode3000Rpm ? "Y" : "N");
  }
  if (!o.Options.Mode3000Rpm) AskLoadingRest(console, o);
  return o;
}

void AskLoadingRest(Console& console, LoadingAnswers& o, bool after_reference) {
  // Cleared first, because the S/O question below is skipped while the mode is on.
  if (after_reference) o.Options.Mode3000Rpm = false;
  // Interference data and the 3000 rpm file are always loaded simultaneously.
  o.Options.LoadSimultaneously = true;
  if (!o.Options.Mode3000Rpm && o.Source != 'I') {
    char k = AskKey(console, "Load all files (S)imultaneously or (O)ne by one (S/O) :  ", "SOA");
    if (k == 'A') k = 'O';
    o.Options.LoadSimultaneously = k == 'S';
    console.WriteLn(std::string(1, k));
  }
  // Absorbance data, and interference data once their 3000 rpm file was handled.
  if (o.Source != 'I' || after_reference) {
    // Enter counts as yes here, but as no at the bottom point question below.
    char k = AskKey(console, "correct data outlies   (Yes=default)            (Y/N) :  ", "YN\r");
    o.Options.CorrectOutliers = k != 'N';
    console.WriteLn(o.Options.CorrectOutliers ? "Y" : "N");
  }
  char k = AskKey(console, "calculation of last bottom point                (Y/N) :  ", "YNJ\r");
  o.Options.CalculateLastBottomPoint = k == 'Y' || k == 'J';
  console.WriteLn(k == '\r' ? "N" : std::string(1, k));
}

}  // namespace kevo
