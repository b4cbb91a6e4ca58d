#include "app/LoadingQuestions.h"

#include "Crt/Input.h"

namespace kevo {

LoadOptions AskLoadOptions(Console& console) {
  LoadOptions o;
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
    console.TextColor(kLightMagenta);
    o.interpolate = AskYesNo(console, "Interpolate missing data points                 (Y/N) :  ");
  }
  if (o.source != 'O') {
    console.TextColor(kYellow);
    char y = AskKey(console,
                    o.source == 'I' ? "Subtraction of the whole 3000 rpm contour       (Y/N) :  "
                                    : "Calculate concentration from 3000 rpm file      (Y/N) :  ",
                    "YN\r");
    o.reference_3000 = y == 'Y';
    console.WriteLn(o.reference_3000 ? "Y" : "N");
  }
  if (!o.reference_3000) AskLoadingRest(console, o);
  return o;
}

void AskLoadingRest(Console& console, LoadOptions& o) {
  o.simultaneous = true;
  if (!o.reference_3000 && o.source != 'I') {
    char k = AskKey(console, "Load all files (S)imultaneously or (O)ne by one (S/O) :  ", "SOA");
    if (k == 'A') k = 'O';
    o.simultaneous = k == 'S';
    console.WriteLn(std::string(1, k));
  }
  // Absorbance data, and interference data once their 3000 rpm file was handled.
  if (o.source != 'I' || o.reference_3000) {
    char k = AskKey(console, "correct data outlies   (Yes=default)            (Y/N) :  ", "YN\r");
    o.correct_outliers = k != 'N';
    console.WriteLn(o.correct_outliers ? "Y" : "N");
  }
  char k = AskKey(console, "calculation of last bottom point                (Y/N) :  ", "YNJ\r");
  o.last_bottom_point = k == 'Y' || k == 'J';
  console.WriteLn(k == '\r' ? "N" : std::string(1, k));
}

}  // namespace kevo
