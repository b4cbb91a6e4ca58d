/*
 * Delivers a finished print job: to the PDF path of the destination if one is set, else to the
 * default printer through lp, else to a numbered PDF in the working directory. A printer failure
 * is not final; its reason travels as a note in front of the message about the saved file. After a
 * PDF is saved, a text file is tried beside it, and its failure is only added to the message.
 * Printer::EndDoc feeds the job in and records failed deliveries, and PrinterText ends the job
 * through Printer::Finish when it closes.
 */
#include "Hardcopy/Printer.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <system_error>

extern char** environ;

namespace kevo {
namespace {

namespace fs = std::filesystem;

struct WriteResult {
  int Error = 0;  // errno of the step that failed, 0 on success
  std::string Reason;
};

WriteResult WriteWhole(const fs::path& path, std::string_view bytes, bool replace) {
  WriteResult r;
  r.Reason = WriteFileWhole(path, bytes, replace, &r.Error);
  return r;
}

// The text file beside a PDF: the same name with the extension .txt.
fs::path TextFileBeside(const fs::path& pdf) {
  // Replacing the extension would name the PDF itself here and the text would overwrite it, so
  // out.txt gets out.txt.txt.
  if (pdf.extension() == ".txt") return fs::path(pdf.string() + ".txt");
  fs::path text = pdf;
  text.replace_extension(".txt");
  return text;
}

std::string NumberedStem(int n) {
  char name[32];
  std::snprintf(name, sizeof name, "kevo-print-%03d", n);
  return name;
}

// symlink_status does not follow links, so a dangling link also counts as a taken name.
bool Exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec));
}

JobDelivery SaveNumbered(const FinishedJob& job, const fs::path& folder, const std::string& note) {
  constexpr int kMaxNumber = 99999;
  for (int n = 1; n <= kMaxNumber; ++n) {
    const fs::path pdf = folder / (NumberedStem(n) + ".pdf");
    const fs::path text = folder / (NumberedStem(n) + ".txt");
    // Both names must be free, so that a PDF and its text share one number and an older file is
    // not paired with a new one.
    if (Exists(pdf) || Exists(text)) continue;
    // With replace false, a file that appeared since the check above is reported as EEXIST and the
    // next number is tried.
    const WriteResult written = WriteWhole(pdf, job.Pdf, false);
    if (written.Error == EEXIST) continue;  // taken meanwhile
    if (written.Error != 0) {
      return {false, note + "printer output not saved: " + written.Reason, {}};
    }
    JobDelivery d{true, note + "printer output saved as " + pdf.string(), pdf};
    const WriteResult text_written = WriteWhole(text, job.Text, false);
    if (text_written.Error != 0) d.Message += " (text not saved: " + text_written.Reason + ")";
    return d;
  }
  return {false,
          note + "printer output not saved: no free kevo-print number in " + folder.string(),
          {}};
}

// Hands the PDF to `lp` through a temporary file, which is removed afterwards. Returns an
// empty text on success, else what went wrong.
std::string SendToPrinter(const FinishedJob& job, const std::string& printer,
                          const CommandRunner& run) {
  std::error_code ec;
  fs::path folder = fs::temp_directory_path(ec);
  if (ec) folder = "/tmp";
  std::string temp = (folder / "kevo-print-XXXXXX").string();
  const int fd = mkstemp(temp.data());
  if (fd < 0) return std::string("no temporary file: ") + std::strerror(errno);
  ::close(fd);
  // mkstemp has already created the file under this name, so the write must be allowed to replace
  // it.
  const WriteResult written = WriteWhole(temp, job.Pdf, true);
  if (written.Error != 0) {
    ::unlink(temp.c_str());
    return written.Reason;
  }
  // The file is removed as soon as run returns, so run has to wait until lp has ended, as
  // RunCommand does.
  const CommandOutput out = run({"lp", "-d", printer, temp});
  ::unlink(temp.c_str());
  if (out.ExitCode == 0) return {};
  return out.ExitCode < 0 ? std::string("lp could not be run")
                          : "lp ended with exit code " + std::to_string(out.ExitCode);
}

}  // namespace

// Runs argv[0], looked up in PATH without a shell, and collects its standard output. ExitCode is
// set only for a normal exit other than 127; other outcomes leave its initial value. SendToPrinter
// takes a negative code as not run.
CommandOutput RunCommand(const std::vector<std::string>& argv) {
  CommandOutput result;
  if (argv.empty()) return result;
  int pipe_fds[2];
  // O_CLOEXEC keeps the two pipe ends out of the child's program; the copy made on descriptor 1
  // does not inherit the flag.
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return result;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[1]);
  if (spawned != 0) {
    ::close(pipe_fds[0]);
    return result;
  }
  char buffer[4096];
  for (;;) {
    // End of file arrives only once no write end is open, which is why the parent closed its own
    // before this loop.
    const ssize_t n = ::read(pipe_fds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    result.Out.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(pipe_fds[0]);
  int status = 0;
  // Waiting comes after the pipe is drained: a child blocked on a full pipe would never exit.
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return result;
  }
  // As in the shell, 127 says the program could not be found or run.
  if (WIFEXITED(status) && WEXITSTATUS(status) != 127) result.ExitCode = WEXITSTATUS(status);
  return result;
}

std::optional<std::string> DefaultPrinter(const CommandRunner& run) {
  const CommandOutput out = run({"lpstat", "-d"});
  if (out.ExitCode != 0) return std::nullopt;
  // "system default destination: NAME"; "no system default destination" when there is none.
  constexpr std::string_view kPrefix = "system default destination:";
  // The colon in the prefix keeps the reply for a missing default from matching.
  const std::size_t at = out.Out.find(kPrefix);
  if (at == std::string::npos) return std::nullopt;
  std::size_t begin = at + kPrefix.size();
  while (begin < out.Out.size() && (out.Out[begin] == ' ' || out.Out[begin] == '\t')) ++begin;
  std::size_t end = begin;
  while (end < out.Out.size() && out.Out[end] != '\n' && out.Out[end] != '\r' &&
         out.Out[end] != ' ' && out.Out[end] != '\t') {
    ++end;
  }
  if (end == begin) return std::nullopt;
  return out.Out.substr(begin, end - begin);
}

JobDelivery DeliverJob(const FinishedJob& job, const PrinterDestination& destination) {
  if (destination.PdfPath) {
    const fs::path& pdf = *destination.PdfPath;
    const WriteResult written = WriteWhole(pdf, job.Pdf, true);
    if (written.Error != 0) return {false, "printer output not saved: " + written.Reason, {}};
    JobDelivery d{true, "printer output saved as " + pdf.string(), pdf};
    const WriteResult text = WriteWhole(TextFileBeside(pdf), job.Text, true);
    if (text.Error != 0) d.Message += " (text not saved: " + text.Reason + ")";
    return d;
  }
  std::string note;
  if (const std::optional<std::string> printer = DefaultPrinter(destination.Run)) {
    const std::string failure = SendToPrinter(job, *printer, destination.Run);
    if (failure.empty()) return {true, "printer output sent to printer " + *printer, {}};
    note = "printing on " + *printer + " failed (" + failure + "); ";
  }
  return SaveNumbered(job, destination.WorkingDir, note);
}

JobDelivery Printer::EndDoc() {
  JobDelivery d = DeliverJob(job_.EndDoc(), destination_);
  if (!d.Ok) failures_.push_back(d.Message);
  return d;
}

std::optional<JobDelivery> Printer::Finish() {
  if (!job_.Printing()) return std::nullopt;
  return EndDoc();
}

void PrinterText::Open() {
  printer_.BeginDoc();  // joins a job that is printing
  open_ = true;
}

void PrinterText::Write(std::string_view text) {
  if (!open_) throw std::logic_error("printer text written while it is not open");
  printer_.Job().WriteText(text);
}

std::optional<JobDelivery> PrinterText::Close() {
  if (!open_) return std::nullopt;
  // Cleared first, so a second Close returns nothing and does not end a job begun since.
  open_ = false;
  return printer_.Finish();
}

}  // namespace kevo
