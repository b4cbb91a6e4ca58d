// Printing through a real CUPS server: a private cupsd of the current user, listening only
// on a socket in a temporary folder, with a queue that writes each job to a file there.
// The printed report goes the way it goes without --printer: `lpstat -d` finds the default
// queue and `lp` hands the PDF to it.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Hardcopy/HardCopy.h"
#include "Hardcopy/Printer.h"
#include "app/PrintedReportDialogue.h"
#include "tests/Hardcopy/pdf_probe.h"
#include "tests/print/print_run.h"
#include "tests/util/test_util.h"

// posix_spawn takes the child's environment as an argument, and cupsd gets that of the test
// process.
extern char** environ;

namespace kevo {
namespace {

namespace fs = std::filesystem;

// Returns the first executable match. The fixed folders come before those of PATH because cupsd
// lives in an sbin folder, which an ordinary user's PATH often leaves out.
std::optional<fs::path> FindProgram(const std::string& name) {
  std::vector<fs::path> folders = {"/usr/sbin", "/usr/bin", "/sbin", "/bin"};
  if (const char* path = std::getenv("PATH")) {
    std::string all = path;
    // Splits PATH at the colons. The last entry has no colon, so its end is set to the text's size
    // and the next start lies beyond it, which ends the loop. Empty entries are skipped.
    for (std::size_t start = 0, end; start <= all.size(); start = end + 1) {
      end = all.find(':', start);
      if (end == std::string::npos) end = all.size();
      if (end > start) folders.emplace_back(all.substr(start, end - start));
    }
  }
  for (const fs::path& f : folders) {
    const fs::path p = f / name;
    if (::access(p.c_str(), X_OK) == 0) return p;
  }
  return std::nullopt;
}

// The stream is closed on return, so the text is on disk before a program started afterwards reads
// it.
void WriteText(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// Sets an environment variable for the life of the object and restores it afterwards.
class ScopedEnv {
 public:
  // A null value removes the variable instead of setting it.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // The old value is copied, since the pointer from getenv may not survive the next setenv or
    // unsetenv.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_.c_str(), old_->c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }

 private:
  std::string name_;
  // Empty when the variable was not set before, which differs from set to an empty text: the
  // destructor then unsets it.
  std::optional<std::string> old_;
};

// A driver description whose only filter passes the PDF through unchanged.
const char kPpd[] = R"ppd(*PPD-Adobe: "4.3"
*FormatVersion: "4.3"
*FileVersion: "1.0"
*LanguageVersion: English
*LanguageEncoding: ISOLatin1
*PCFileName: "KEVOTEST.PPD"
*Manufacturer: "KEVO"
*Product: "(KEVO test printer)"
*ModelName: "KEVO test printer"
*ShortNickName: "KEVO test printer"
*NickName: "KEVO test printer"
*PSVersion: "(3010.000) 0"
*LanguageLevel: "3"
*ColorDevice: False
*DefaultColorSpace: Gray
*FileSystem: False
*Throughput: "1"
*LandscapeOrientation: Plus90
*TTRasterizer: Type42
*cupsFilter: "application/pdf 0 gziptoany"
*OpenUI *PageSize: PickOne
*DefaultPageSize: A4
*PageSize A4/A4: "<</PageSize[595 842]>>setpagedevice"
*CloseUI: *PageSize
*DefaultPageRegion: A4
*PageRegion A4/A4: "<</PageSize[595 842]>>setpagedevice"
*DefaultImageableArea: A4
*ImageableArea A4/A4: "18 18 577 824"
*DefaultPaperDimension: A4
*PaperDimension A4/A4: "595 842"
)ppd";

// Owns one cupsd process and the CUPS_SERVER setting that leads the client tools to it. The root
// folder must outlive the object, because the server keeps its configuration, spool, logs and
// socket there.
class PrivateCups {
 public:
  explicit PrivateCups(const fs::path& root) : root_(root) {}
  ~PrivateCups() { Stop(); }

  // Starts the server; an empty text when it runs, else why it could not be started.
  std::string Start() {
    const std::optional<fs::path> cupsd = FindProgram("cupsd");
    if (!cupsd) return "cupsd is not installed (Debian package cups)";
    for (const char* tool : {"lp", "lpstat", "lpadmin"}) {
      if (!FindProgram(tool)) return std::string(tool) + " is not installed (cups-client)";
    }
    if (!fs::exists("/usr/lib/cups/filter/gziptoany"))
      return "the CUPS filter gziptoany is missing";
    // Jobs run as the server's user for filters (lp when started as root): let it reach the
    // output folder.
    ::chmod(root_.c_str(), 0755);
    for (const char* sub : {"spool", "tmp", "cache", "state", "log", "out"}) {
      fs::create_directories(root_ / sub);
    }
    ::chmod((root_ / "tmp").c_str(), 0777);
    ::chmod((root_ / "out").c_str(), 0777);
    // The path of a Unix socket must fit into about 100 bytes, so the root folder needs a short
    // path.
    socket_ = (root_ / "cups.sock").string();
    // The policy asks for no particular user or password, so lpadmin can run without a prompt. The
    // socket is the single Listen entry, so no network port is opened.
    WriteText(root_ / "cupsd.conf", "Listen " + socket_ +
                                        "\nLogLevel warn\nWebInterface No\nBrowsing No\n"
                                        "<Location />\n  Order allow,deny\n  Allow all\n"
                                        "</Location>\n<Policy default>\n  <Limit All>\n"
                                        "    Order deny,allow\n  </Limit>\n</Policy>\n");
    const std::string r = root_.string();
    WriteText(root_ / "cups-files.conf",
              "ServerRoot " + r + "\nRequestRoot " + r + "/spool\nTempDir " + r +
                  "/tmp\nCacheDir " + r + "/cache\nStateDir " + r + "/state\nErrorLog " + r +
                  "/log/error_log\nAccessLog " + r + "/log/access_log\nPageLog " + r +
                  "/log/page_log\nFileDevice Yes\n");
    WriteText(root_ / "kevo.ppd", kPpd);

    // Descriptor 2 is duplicated from 1, so it has to follow the opening of the log; in the other
    // order the error output would miss the file.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    const std::string log = (root_ / "log" / "cupsd.out").string();
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    const std::string conf = (root_ / "cupsd.conf").string();
    const std::string files = (root_ / "cups-files.conf").string();
    std::string program = cupsd->string();
    // With -f the server stays in the foreground, so pid_ remains the process to watch and to
    // stop. -c and -s name the two configuration files, and the list must end with a null pointer.
    std::vector<char*> argv = {program.data(),
                               const_cast<char*>("-f"),
                               const_cast<char*>("-c"),
                               const_cast<char*>(conf.c_str()),
                               const_cast<char*>("-s"),
                               const_cast<char*>(files.c_str()),
                               nullptr};
    const int spawned =
        posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns an error number instead of setting errno. Setting pid_ to -1 keeps Stop
    // from signalling a process that does not exist.
    if (spawned != 0) {
      pid_ = -1;
      return "cupsd could not be started";
    }
    // The CUPS client tools read this variable and take a value that begins with a slash as a
    // socket path. It has to be set before the first lpstat below, which would otherwise ask the
    // system's own server.
    server_.emplace("CUPS_SERVER", socket_.c_str());
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < until) {
      int status = 0;
      // waitpid returns the pid once the server has ended and has then already reaped it. The
      // number may be used again by another process, so it is forgotten at once.
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return "cupsd ended at once: " + Log();
      }
      if (RunCommand({"lpstat", "-r"}).ExitCode == 0) return {};
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // The process may still be running here; pid_ is kept so that the destructor stops it.
    return "cupsd did not answer within 20 s: " + Log();
  }

  const std::string& Socket() const { return socket_; }

  // Joins the server's own output and its error log for failure messages. A file that does not
  // exist adds nothing.
  std::string Log() const {
    std::string text;
    for (const char* name : {"cupsd.out", "error_log"}) {
      std::ifstream in(root_ / "log" / name);
      text += std::string(std::istreambuf_iterator<char>(in), {});
    }
    return text;
  }

  // Asks the server to end, waits up to 50 * 100 ms = 5 s, and kills it if it is still there.
  // Calling it again has no effect, so the test may stop the server early and leave the destructor
  // to run as well.
  void Stop() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      for (int i = 0; i < 50 && ::waitpid(pid_, &status, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      // Zero means still running. If the loop already reaped the process, this call returns -1 and
      // nothing is killed.
      if (::waitpid(pid_, &status, WNOHANG) == 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
      }
      pid_ = -1;
    }
    server_.reset();
  }

 private:
  fs::path root_;
  std::string socket_;
  pid_t pid_ = -1;
  // Filled by Start and emptied by Stop, which gives CUPS_SERVER its former value back.
  std::optional<ScopedEnv> server_;
};

// Waits until the file holds a whole PDF (ends with %%EOF) and returns it.
std::string WaitForPdf(const fs::path& path, std::chrono::seconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    std::error_code ec;
    if (fs::exists(path, ec)) {
      const std::string bytes = test::ReadFileBytes(path);
      // The marker has 5 characters, and a window of 8 leaves room for a line end after it. The
      // size is tested first because the unsigned subtraction would wrap for a shorter file.
      if (bytes.size() > 8 && bytes.find("%%EOF", bytes.size() - 8) != std::string::npos)
        return bytes;
    }
    // The time is checked after the file, so even a limit of zero looks once. An empty text means
    // that the time ran out.
    if (std::chrono::steady_clock::now() > until) return {};
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

TEST(PrintingThroughCups, ReportWithHardcopyArrivesAtTheDefaultQueue) {
  test::TempDir dir;
  // Nothing of the user's own printer settings takes part.
  const fs::path home = dir.Path() / "home";
  fs::create_directories(home);
  ScopedEnv home_env("HOME", home.c_str());
  // LPDEST and PRINTER would take precedence over the server's default queue, so both are removed.
  ScopedEnv lpdest("LPDEST", nullptr);
  ScopedEnv printer_env("PRINTER", nullptr);
  PrivateCups cups(dir.Path() / "cups");
  fs::create_directories(dir.Path() / "cups");
  // A machine without a usable CUPS skips the test with the reason instead of failing it.
  if (const std::string why = cups.Start(); !why.empty()) GTEST_SKIP() << why;

  const fs::path out = dir.Path() / "cups" / "out" / "job.pdf";
  // A scheduler that already answers lpstat may still refuse administration for a moment
  // (its local credentials are made after it starts): the queue is added once it accepts.
  CommandOutput added;
  // At most 50 tries 200 ms apart, about 10 s; the output of the last one goes into the failure
  // message.
  for (int attempt = 0; attempt < 50; ++attempt) {
    // After -p, the option -E enables the queue and lets it accept jobs; placed before -p it would
    // ask for encryption instead.
    added = RunCommand({"lpadmin", "-p", "kevo-test", "-v", "file://" + out.string(), "-E", "-P",
                        (dir.Path() / "cups" / "kevo.ppd").string()});
    if (added.ExitCode == 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  ASSERT_EQ(added.ExitCode, 0) << added.Out << cups.Log();
  ASSERT_EQ(RunCommand({"lpadmin", "-d", "kevo-test"}).ExitCode, 0) << cups.Log();
  ASSERT_EQ(DefaultPrinter(RunCommand), "kevo-test");

  // The hardcopy, then option D with both lists declined.
  const fs::path work = dir.Path() / "work";
  fs::create_directories(work);
  Printer printer{PrinterDestination{std::nullopt, work}};
  PrinterText channel{printer};
  test::HardcopyPicture picture;
  PrintViewPort(picture.Graph, printer.Job(), nullptr, 85, 1530, 968);
  bool pending = true;
  ReportDate stored{21, 12, 2026};
  test::ScriptedConsole con("NN");
  const test::FittedRun& f = test::SampleFit();
  ReportContext ctx{f.Run, f.P, f.Start, f.Settings, f.Result, f.Solvent};
  PrintedReportInputs in{ctx, con.TextConsole, channel, pending, stored};
  in.CurrentFileName = "/data/run17/00001.RA1";
  in.CurrentDirectory = "/data/run17/*.RA1";
  const PrintedReportOutcome outcome = PrintReportOnPrinter(con.TextConsole, in);

  ASSERT_EQ(outcome.Deliveries.size(), 1u);
  EXPECT_TRUE(outcome.Deliveries[0].Ok) << outcome.Deliveries[0].Message;
  EXPECT_NE(con.Transcript.find("data send off\r\nprinter output sent to printer kevo-test\r\n"),
            std::string::npos)
      << con.Transcript;
  EXPECT_TRUE(fs::is_empty(work)) << "nothing is saved when the printer takes the job";

  // lp returns as soon as the job is queued, while filter and output run later in the server, so
  // the file has to be waited for.
  const std::string pdf = WaitForPdf(out, std::chrono::seconds(15));
  ASSERT_FALSE(pdf.empty()) << "no job arrived\n" << cups.Log();
  EXPECT_EQ(pdf.substr(0, 5), "%PDF-");
  // The page count, the single picture and the heading can be read only with the Poppler tools;
  // without them the test ends at the PDF signature.
  if (test::PopplerAvailable()) {
    EXPECT_EQ(test::PdfPageCount(pdf), 1);
    EXPECT_EQ(test::PdfImages(pdf).size(), 1u);
    bool head = false;
    for (const test::PdfWord& w : test::PdfWords(pdf)) head = head || w.Text == "PARAMETER";
    EXPECT_TRUE(head);
  }
  cups.Stop();
}

}  // namespace
}  // namespace kevo
