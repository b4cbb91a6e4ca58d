/*
 * Runs a printed report as separate steps on one shared printer channel. BeginPrintedReport opens
 * the channel and leaves it open, the two page functions add to the same job, and EndPrintedReport
 * must come last because it closes the channel. The outcome that the first step returns is passed
 * to the last, which adds its delivery. The hardcopy release and the form feed are complete in a
 * single call.
 */
#include "output/PrintedReport.h"

#include "output/PrintLists.h"

namespace kevo {
namespace {

// Escape and form feed: the printer starts a new page.
constexpr std::string_view kEscFormFeed = "\x1b\x0c";

// Closes the channel and says on the console where the job went.
std::optional<JobDelivery> CloseAndTell(TextSink& console, PrinterText& printer) {
  // Close may return no delivery; the console then gets no line and the caller receives the empty
  // optional.
  std::optional<JobDelivery> delivered = printer.Close();
  if (delivered) console.WriteLn(delivered->Message);
  return delivered;
}

}  // namespace

std::string WithoutLastFour(std::string_view text) {
  // A 12-character name keeps its first 8; the size test keeps the unsigned subtraction from
  // wrapping on shorter text.
  return std::string(text.substr(0, text.size() >= 4 ? text.size() - 4 : 0));
}

PrintedReportOutcome BeginPrintedReport(PrintedReportInputs& in) {
  PrintedReportOutcome outcome;
  TextSink& console = in.Terminal;
  PrinterText& printer = in.PrinterChannel;

  // A channel still open here holds an earlier job, which is ended and recorded first so that its
  // text does not run into this report.
  if (printer.IsOpen()) {
    if (std::optional<JobDelivery> d = CloseAndTell(console, printer))
      outcome.Deliveries.push_back(std::move(*d));
  }
  printer.Open();

  // The shortened names go into a copy, since in.Report is const and keeps its own values.
  ReportContext ctx = in.Report;
  ctx.FileNameStem = WithoutLastFour(in.CurrentFileName);
  ctx.DataDirectory = WithoutLastFour(in.CurrentDirectory);
  outcome.FileNameStem = ctx.FileNameStem;
  outcome.DataDirectory = ctx.DataDirectory;

  if (!in.HardcopyPending) {
    for (int i = 0; i < 3; ++i) printer.WriteLn();
  }

  ReportIo io(printer, console);
  io.Margin = std::string(kPrinterMargin);
  io.Printing = true;
  io.Today = in.Today;
  PrintResultsReport(ctx, io, in.StoredDate);
  if (!in.SedimentationLines.empty()) {
    printer.WriteLn();
    for (const std::string& line : in.SedimentationLines)
      printer.WriteLn(std::string(kPrinterMargin) + line);
  }
  return outcome;
}

void PrintRiNoisePage(PrintedReportInputs& in) {
  const ReportContext& ctx = in.Report;
  in.PrinterChannel.Write(kEscFormFeed);
  in.PrinterChannel.WriteLn();
  // The mean is formed only when TI noise is not eliminated as well.
  const double mean = ctx.Settings.EliminateTI ? 0.0 : ctx.MeanRINoise;
  printRiNoiseList(in.PrinterChannel, ctx.Run, mean, kPrinterMargin);
}

void PrintPointCountPage(PrintedReportInputs& in) {
  in.PrinterChannel.Write(kEscFormFeed);
  in.PrinterChannel.WriteLn();
  printPointCountList(in.PrinterChannel, in.Report.Run, kPrinterMargin);
}

void EndPrintedReport(PrintedReportInputs& in, PrintedReportOutcome& outcome) {
  // Cleared before the close, so the hardcopy counts as released even when delivery fails.
  in.HardcopyPending = false;
  std::optional<JobDelivery> delivered = in.PrinterChannel.Close();
  // A job that could not be delivered is not reported as sent.
  if (!delivered || delivered->Ok) in.Terminal.WriteLn("data send off");
  // A failed job also gets its message shown and is recorded, so readers of Deliveries must check
  // Ok.
  if (delivered) {
    in.Terminal.WriteLn(delivered->Message);
    outcome.Deliveries.push_back(std::move(*delivered));
  }
}

std::optional<JobDelivery> PrintPendingHardcopy(TextSink& console, PrinterText& printer,
                                                bool& hardcopy_pending) {
  // An already open channel is continued, not closed first as in BeginPrintedReport, so its text
  // goes out with this job.
  if (!printer.IsOpen()) printer.Open();
  printer.WriteLn();
  hardcopy_pending = false;
  return CloseAndTell(console, printer);
}

std::optional<JobDelivery> PrintFormFeed(TextSink& console, PrinterText& printer) {
  if (!printer.IsOpen()) printer.Open();
  printer.Write("\x0c");
  printer.WriteLn();
  return CloseAndTell(console, printer);
}

}  // namespace kevo
