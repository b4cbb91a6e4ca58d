#include "app/LoadingQuestions.h"

#include "Crt/Input.h"

namespace kevo {

LoadingAnswers AskLoadOptions(Console& console) {
  LoadingAnswers o;
  char k = AskKey(
      console, "(O)ld or (N)ew XLA-files (New=default) or (I)nterference  (O/N/I) :  ", "NOIA\r");
  if (k == '\r') k = 'N';
  if (k == 'A') k = 'O';
  o.source = k;
  if (k == 'I') {
    o.data_kind = 'P';
    o.data_label = "(interference)";
    o.value_upper_limit = 15.0;
  }
  console.WriteLn(std::string(1, k));

  if (o.source != 'I') {
    console.TextColor(color::kLightMagenta);
    o.options.InterpolateMissing =
        AskYesNo(console, "Interpolate missing data points                 (Y/N) :  ");
  }
  if (o.source != 'O') {
    console.TextColor(color::kYellow);
    char y = AskKey(console,
                    o.source == 'I' ? "Subtraction of the whole 3000 rpm contour       (Y/N) :  "
                                    : "Calculate concentration from 3000 rpm file      (Y/N) :  ",
                    "YN\r");
    o.options.Mode3000Rpm = y == 'Y';
    o.reference_file = o.options.Mode3000Rpm;
    console.WriteLn(o.options.Mode3000Rpm ? "Y" : "N");
  }
  if (!o.options.Mode3000Rpm) AskLoadingRest(console, o);
  return o;
}

void AskLoadingRest(Console& console, LoadingAnswers& o, bool after_reference) {
  if (after_reference) o.options.Mode3000Rpm = false;
  // Interference data and the 3000 rpm file are always loaded simultaneously.
  o.options.LoadSimultaneously = true;
  if (!o.options.Mode3000Rpm && o.source != 'I') {
    char k = AskKey(console, "Load all files (S)imultaneously or (O)ne by one (S/O) :  ", "SOA");
    if (k == 'A') k = 'O';
    o.options.LoadSimultaneously = k == 'S';
    console.WriteLn(std::string(1, k));
  }
  // Absorbance data, and interference data once their 3000 rpm file was handled.
  if (o.source != 'I' || after_reference) {
    char k = AskKey(console, "correct data outlies   (Yes=default)            (Y/N) :  ", "YN\r");
    o.options.CorrectOutliers = k != 'N';
    console.WriteLn(o.options.CorrectOutliers ? "Y" : "N");
  }
  char k = AskKey(console, "calculation of last bottom point                (Y/N) :  ", "YNJ\r");
  o.options.CalculateLastBottomPoint = k == 'Y' || k == 'J';
  console.WriteLn(k == '\r' ? "N" : std::string(1, k));
}

}  // namespace kevo
