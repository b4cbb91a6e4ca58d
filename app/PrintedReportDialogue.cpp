/*
 * Frames the printed report between its begin and end steps and puts the optional lists in
 * between, each printed only if its noise elimination is on and the operator agrees.
 */
#include "app/PrintedReportDialogue.h"

#include <string_view>

#include "Crt/Input.h"

namespace kevo {
namespace {

// A question that takes Y, N or Enter (no); the answer is echoed.
bool AskPrint(Console& console, std::string_view question) {
  const bool yes = AskKey(console, question, "YN\r") == 'Y';
  console.WriteLn(yes ? "Y" : "N");
  return yes;
}

}  // namespace

PrintedReportOutcome PrintReportOnPrinter(Console& console, PrintedReportInputs& in) {
  PrintedReportOutcome outcome = BeginPrintedReport(in);
  const FitSettings& settings = in.Report.Settings;
  // The setting is tested first, so with the elimination off the question is not even shown.
  if (settings.EliminateRI &&
      AskPrint(console, "Print local base line values (RI-Noise)  (Y/N) : "))
    PrintRiNoisePage(in);
  if (settings.EliminateTI &&
      AskPrint(console, "Print number of data points pro abscissa value (Y/N) : "))
    PrintPointCountPage(in);
  EndPrintedReport(in, outcome);
  return outcome;
}

}  // namespace kevo
