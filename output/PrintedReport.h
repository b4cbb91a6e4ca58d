// The printed output of the option menu: the results report on the printer with the optional
// RI-noise and point-count lists (option D), the release of a pending hardcopy (option X) and
// the form feed (Ctrl-P), as steps the dialogue runs with its answers (app/PrintedReportDialogue.h
// asks the two list questions).
//
// All three use the printer's text channel, which joins the job of a pending hardcopy, so the
// report continues below the picture on the same page; closing the channel ends the job and
// hands it on (a PDF file or the system's printer). The console gets the colours of the report
// and one line saying where the job went.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Hardcopy/Printer.h"
#include "results/Report.h"
#include "text/TextSink.h"

namespace kevo {

// Five blanks before every printed report line.
inline constexpr std::string_view kPrinterMargin = "     ";

// What option D reads and changes.
struct PrintedReportInputs {
  PrintedReportInputs(const ReportContext& report, TextSink& console, PrinterText& printer,
                      bool& hardcopy_pending, ReportDate& stored_date)
      : Report(report),
        Terminal(console),
        PrinterChannel(printer),
        HardcopyPending(hardcopy_pending),
        StoredDate(stored_date) {}

  // The report of the current fit; its run holds the noise values and point counts, its
  // settings the noise switches, its MeanRINoise the mean formed after the fit.
  const ReportContext& Report;
  TextSink& Terminal;                 // colours of the report, "data send off"
  PrinterText& PrinterChannel;        // the printer text channel
  bool& HardcopyPending;              // read (no empty lines before the report) and cleared
  ReportDate& StoredDate;             // the report's stored date (the report renews it)
  std::function<ReportDate()> Today;  // the system clock's date; the stored date stays without

  // The current scan file name and data directory; the printed report shows each without
  // its last four characters (its file-name stem and data directory).
  std::string CurrentFileName;
  std::string CurrentDirectory;
  // The c(s) distribution of option Q (its summary and peak rows), printed after the report;
  // empty when none was computed.
  std::vector<std::string> SedimentationLines;
};

struct PrintedReportOutcome {
  // The stem and directory the printed report showed; the dialogue keeps them.
  std::string FileNameStem;
  std::string DataDirectory;
  // Every job ended here (a channel left open by an earlier failure is closed first).
  std::vector<JobDelivery> Deliveries;
};

// The start of option D: closes the channel if it is open and opens it again; unless a
// hardcopy is pending three empty lines; the report in its printer form with the margin and
// the c(s) lines.
PrintedReportOutcome BeginPrintedReport(PrintedReportInputs& in);

// The RI-noise list on its own page: the bytes ESC FF, a line end and the list (the mean is
// formed only when TI noise is not eliminated as well).
void PrintRiNoisePage(PrintedReportInputs& in);

// The point-count list on its own page: ESC FF, a line end and the list.
void PrintPointCountPage(PrintedReportInputs& in);

// The end of option D: the channel is closed (the job is delivered), the hardcopy is no
// longer pending, and the console shows "data send off" and where the job went, or only why
// it could not be delivered.
void EndPrintedReport(PrintedReportInputs& in, PrintedReportOutcome& outcome);

// Option X: opens the channel, ends one empty line and closes it, which ends the job of a
// pending hardcopy; the hardcopy is no longer pending. The console shows where the job went.
std::optional<JobDelivery> PrintPendingHardcopy(TextSink& console, PrinterText& printer,
                                                bool& hardcopy_pending);

// Ctrl-P: opens the channel, sends a form feed and a line end and closes it. The console
// shows where the job went.
std::optional<JobDelivery> PrintFormFeed(TextSink& console, PrinterText& printer);

// `text` without its last four characters (empty when it is shorter).
std::string WithoutLastFour(std::string_view text);

}  // namespace kevo
