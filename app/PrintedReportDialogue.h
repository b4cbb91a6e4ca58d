// Option D on the console: the printed report with the questions for its optional lists.
#pragma once

#include "Crt/Console.h"
#include "output/PrintedReport.h"

namespace kevo {

// The report on the printer (BeginPrintedReport); with RI-noise elimination on,
// "Print local base line values (RI-Noise)  (Y/N) : " and on Y the RI-noise list; with
// TI-noise elimination on, "Print number of data points pro abscissa value (Y/N) : " and on Y
// the point-count list (each question takes Y, N or Enter for no); then EndPrintedReport.
PrintedReportOutcome PrintReportOnPrinter(Console& console, PrintedReportInputs& in);

}  // namespace kevo
