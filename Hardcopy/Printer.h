// Where a printer job goes, the program's printer (one job at a time with its destination)
// and the printer text channel that the printed report writes into.
//
// An ended job goes to the PDF file named by `--printer` when one is named. Otherwise it is
// handed to the system's default printer with `lp` when CUPS has a default destination, and
// saved as kevo-print-NNN.pdf in the working folder (NNN the first free number) when it has
// none or `lp` fails. The raw text bytes go to a .txt file beside a saved PDF. Files are
// written whole or not at all (a temporary file in the same folder, then renamed).
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Hardcopy/PrinterJob.h"
#include "files/WholeFile.h"
#include "text/TextSink.h"

namespace kevo {

// What a command printed on its standard output and its exit code; exit code -1 when it
// could not be started or did not end normally.
struct CommandOutput {
  int ExitCode = -1;
  std::string Out;
};
// Runs argv[0] (looked up in PATH) with the arguments as they stand, without a shell.
using CommandRunner = std::function<CommandOutput(const std::vector<std::string>& argv)>;
CommandOutput RunCommand(const std::vector<std::string>& argv);

struct PrinterDestination {
  std::optional<std::filesystem::path> PdfPath;  // from --printer
  std::filesystem::path WorkingDir = ".";
  CommandRunner Run = RunCommand;
};

struct JobDelivery {
  bool Ok = false;
  // One line for the console, saying where the job went or why it could not go there.
  std::string Message;
  // The saved PDF; empty when it went to the printer or nothing was saved.
  std::filesystem::path File;
};

// The default destination `lpstat -d` reports; none when there is none or lpstat fails.
std::optional<std::string> DefaultPrinter(const CommandRunner& run);

JobDelivery DeliverJob(const FinishedJob& job, const PrinterDestination& destination);

// The program's printer: the job and where ended jobs go.
class Printer {
 public:
  explicit Printer(PrinterDestination destination, PageSetup setup = {})
      : destination_(std::move(destination)), job_(std::move(setup)) {}

  PrinterJob& Job() { return job_; }
  bool Printing() const { return job_.Printing(); }
  void BeginDoc() { job_.BeginDoc(); }
  // Ends the job and delivers it. Throws std::logic_error when no job is printing.
  JobDelivery EndDoc();
  // At program end: ends and delivers a job that is still printing.
  std::optional<JobDelivery> Finish();

  // The messages of the jobs that could not be delivered, in order.
  const std::vector<std::string>& Failures() const { return failures_; }

 private:
  PrinterDestination destination_;
  PrinterJob job_;
  std::vector<std::string> failures_;
};

// The printer text channel. Open joins a job that is already printing (a pending hardcopy)
// or starts one; writing starts at the pen's vertical position. Close ends the job.
class PrinterText : public TextSink {
 public:
  explicit PrinterText(Printer& printer) : printer_(printer) {}

  void Open();
  bool IsOpen() const { return open_; }
  // Throws std::logic_error when the channel is not open.
  void Write(std::string_view text) override;
  // Ends the job and delivers it; none when the channel was not open.
  std::optional<JobDelivery> Close();

 private:
  Printer& printer_;
  bool open_ = false;
};

}  // namespace kevo
