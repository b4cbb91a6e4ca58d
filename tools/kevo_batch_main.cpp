// kevo-batch MANIFEST: runs one analysis per manifest row through the real kevo program, rows
// in parallel (GNU parallel when it is installed, else processes of its own, at most --jobs at
// a time) or as a Slurm job array (--slurm), and writes the summary of all rows.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tools/Batch.h"

namespace fs = std::filesystem;
using namespace kevo::batch;

namespace {

constexpr const char* kUsage =
    "usage: kevo-batch [options] MANIFEST\n"
    "Runs one kevo analysis per row of the manifest (CSV; see kevo-batch(1)). Each row's\n"
    "transcript, report, results file and plot go to OUT/NAME/, the summary of all rows to\n"
    "OUT/summary.csv.\n"
    "\n"
    "  --out DIR        output folder (default: the manifest's name without extension)\n"
    "  --jobs N         rows at a time on this machine (default: the number of cores)\n"
    "  --no-parallel    run the rows by kevo-batch's own processes even when GNU parallel\n"
    "                   is installed\n"
    "  --kevo PATH      the kevo program (default: the one beside kevo-batch, else PATH)\n"
    "  --threads N      worker threads of each kevo (default 1)\n"
    "  --slurm          submit the rows as a Slurm job array (sbatch) and wait for it\n"
    "  --sbatch-option OPT   an option for sbatch (repeatable), e.g. --partition=debug\n"
    "  --help           this text\n"
    "\n"
    "Exit codes: 0 every row ok, 1 a row failed (see the summary), 2 usage or manifest error.\n";

// A file that cannot be opened gives an empty string, the same as an empty file. Callers rely on
// this: RunRow then falls back to one thread, and OutcomeOf takes a row without status.txt as one
// that did not run.
std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Writes beside the target and then renames, so a reader of `p` finds the old content or the whole
// new one, not a half-written file. Returns false when the flush or the rename fails.
bool WriteFile(const fs::path& p, const std::string& text) {
  const fs::path tmp = p.string() + ".tmp";
  {
    // The inner block closes the stream before the rename below.
    std::ofstream out(tmp, std::ios::binary);
    out << text;
    if (!out.flush()) return false;
  }
  std::error_code ec;
  fs::rename(tmp, p, ec);
  return !ec;
}

// Makes one POSIX shell word. Inside single quotes only the quote itself needs care: it closes the
// string, adds an escaped quote and opens it again, so it's becomes 'it'\''s'.
std::string Quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Runs argv and returns its exit code (-1 when it could not start or was killed).
int RunProgram(const std::vector<std::string>& args, const fs::path& dir = {}) {
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    // The folder changes in the child only, so the parent keeps its own. Relative names in `args`,
    // such as row.keys, then resolve inside `dir`.
    if (!dir.empty() && chdir(dir.c_str()) != 0) _exit(127);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    // Reached only when execvp fails. 127 is the shell's code for a command not found, and RunRow
    // turns it into "could not be started". _exit leaves the stream buffers copied from the parent
    // unwritten.
    _exit(127);
  }
  int status = 0;
  // A signal can interrupt the wait while the child still runs, so only EINTR repeats it.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool OnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  if (!path) return false;
  std::string p = path;
  // The bound is <= so that an empty last entry is looked at too: for "/bin:" the second round
  // starts at 5, the size, and tests the bare program name, which means the current folder.
  for (std::size_t start = 0; start <= p.size();) {
    std::size_t end = p.find(':', start);
    if (end == std::string::npos) end = p.size();
    const fs::path candidate = fs::path(p.substr(start, end - start)) / program;
    if (access(candidate.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

// The program's own path is needed twice: GNU parallel and Slurm start it again with --run-row,
// and main looks for kevo beside it. Without /proc it falls back to argv[0].
fs::path SelfPath(const char* argv0) {
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path(argv0) : self;
}

// ---- One row, in its own folder (also what each Slurm task and parallel job runs) ----

// The last line of the final screen that says something.
std::string LastScreenLine(const fs::path& dir) {
  std::string screen = ReadFile(dir / "screen.txt"), last;
  std::size_t start = 0;
  while (start < screen.size()) {
    std::size_t end = screen.find('\n', start);
    if (end == std::string::npos) end = screen.size();
    std::string line = screen.substr(start, end - start);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (!line.empty()) last = line;
    start = end + 1;
  }
  return last;
}

// Works only from the files Batch put into `dir`, so a forked child, a parallel job and a Slurm
// task can all run it with nothing but the folder name. The result goes into status.txt and the
// return value is 0 even for a failed row.
int RunRow(const fs::path& dir) {
  const std::string kevo = ReadFile(dir / "kevo-path.txt");
  const std::string threads = ReadFile(dir / "threads.txt");
  if (fs::exists(dir / "probe.keys")) {
    // The distribution first, for the columns of the peaks on its picture (the probe runs out
    // of keys at the fit set-up: its exit code says nothing).
    RunProgram({kevo, "--keys", "probe.keys", "--screen", "probe-screen.txt", "--threads", "1"},
               dir);
    // peaks.txt holds the component count and then one position per line, for example 2, 4.300000,
    // 6.100000. Only these two fields of the row are filled for PeakColumns.
    ManifestRow peaks;
    std::istringstream in(ReadFile(dir / "peaks.txt"));
    in >> peaks.Components;
    for (double v; in >> v;) peaks.Peaks.push_back(v);
    std::string reason;
    const std::vector<int> columns =
        PeakColumns(peaks, ReadFile(dir / "scans.distribution.txt"), reason);
    // Without columns the key script cannot be completed, so the row ends here, before the fit,
    // with the reason PeakColumns gave.
    if (columns.empty()) {
      WriteFile(dir / "status.txt", "failed: " + reason + "\n");
      return 0;
    }
    // From here on a row with marked peaks looks like any other: both kinds run from row.keys.
    WriteFile(dir / "row.keys", FillPeakColumns(ReadFile(dir / "row-template.keys"), columns));
  }
  const int code = RunProgram(
      {kevo, "--keys", "row.keys", "--transcript", "transcript.txt", "--screen", "screen.txt",
       "--printer", "report.pdf", "--threads", threads.empty() ? "1" : threads},
      dir);
  std::string status;
  // Exit code 0 alone does not count as success; the results file must exist as well.
  const bool results = fs::exists(dir / "scans.results.json");
  if (code == 0 && results) {
    // A fit that made no progress or could not start is no result.
    const auto failed = FailedFit(ReadFile(dir / "scans.results.json"));
    status = failed ? "failed: " + *failed : "ok";
  } else if (code == 0) {
    status = "failed: kevo finished without a results file";
  } else {
    // A kevo killed by a signal arrives as -1 and takes the last, general text.
    const std::string what = code == 3     ? "the dialogue asked more than the row answers"
                             : code == 1   ? "kevo was cancelled"
                             : code == 2   ? "kevo refused its command line"
                             : code == 127 ? "kevo could not be started"
                                           : "kevo ended with code " + std::to_string(code);
    const std::string last = LastScreenLine(dir);
    status = "failed: " + what + (last.empty() ? "" : " (last screen line: " + last + ")");
  }
  // OutcomeOf reads this text back, so the words "ok" and "failed: " must stay the same in both
  // places.
  WriteFile(dir / "status.txt", status + "\n");
  return 0;
}

RowOutcome OutcomeOf(const fs::path& dir) {
  RowOutcome o;
  std::string status = ReadFile(dir / "status.txt");
  while (!status.empty() && (status.back() == '\n' || status.back() == '\r')) status.pop_back();
  if (status == "ok") {
    o.Ok = true;
    o.ResultsJson = ReadFile(dir / "scans.results.json");
  } else if (status.rfind("failed: ", 0) == 0) {
    // Skips the 8 characters of "failed: ", so "failed: kevo was cancelled" gives "kevo was
    // cancelled".
    o.Reason = status.substr(8);
  } else {
    o.Reason = "the row did not run (no status)";
  }
  return o;
}

// ---- The batch ----

struct Options {
  fs::path Manifest;
  fs::path Out;
  // 0 means not given, and RunLocally then takes the number of cores; the command line accepts
  // only 1 and above.
  int Jobs = 0;
  bool NoParallel = false;
  bool Slurm = false;
  std::vector<std::string> SbatchOptions;
  std::string Kevo;
  int Threads = 1;
};

int RunLocally(const Options& opt, const std::vector<fs::path>& dirs, const fs::path& self) {
  const int jobs =
      opt.Jobs > 0 ? opt.Jobs : std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
  if (!opt.NoParallel && OnPath("parallel")) {
    std::string list;
    for (const auto& d : dirs) list += d.string() + "\n";
    const fs::path rows = opt.Out / "rows.txt";
    WriteFile(rows, list);
    std::cout << "kevo-batch: " << dirs.size() << " rows through GNU parallel, " << jobs
              << " at a time\n";
    // "::::" reads the arguments from rows.txt, one folder per line, and {} stands for that line.
    // "--halt never" lets the other rows go on after a job fails.
    return RunProgram({"parallel", "--will-cite", "--halt", "never", "-j", std::to_string(jobs),
                       self.string(), "--run-row", "{}", "::::", rows.string()});
  }
  std::cout << "kevo-batch: " << dirs.size() << " rows, " << jobs << " at a time\n";
  std::size_t next = 0;
  int running = 0;
  // Fills the free places, then waits for any one child to end before filling again. With 5 rows
  // and 2 jobs, rows 0 and 1 start together and row 2 starts when either ends.
  while (next < dirs.size() || running > 0) {
    while (running < jobs && next < dirs.size()) {
      const pid_t pid = fork();
      // The child must leave here, or it would go on with the parent's loop and start rows itself.
      // _exit also keeps it from printing its copy of buffered output.
      if (pid == 0) _exit(RunRow(dirs[next]));
      if (pid > 0) ++running;
      // Advances even when fork failed; that row has no status.txt and is reported as not run.
      ++next;
    }
    int status = 0;
    if (waitpid(-1, &status, 0) > 0) --running;
  }
  return 0;
}

int RunOnSlurm(const Options& opt, const std::vector<fs::path>& dirs, const fs::path& self) {
  std::string list;
  for (const auto& d : dirs) list += d.string() + "\n";
  const fs::path rows = opt.Out / "rows.txt";
  WriteFile(rows, list);
  const fs::path script = opt.Out / "batch.sbatch";
  std::string s = "#!/bin/sh\n";
  s += "#SBATCH --job-name=kevo-batch\n";
  // The array counts from 1 because sed counts lines from 1: with 3 rows the tasks are 1 to 3, and
  // task 2 runs the second folder of rows.txt.
  s += "#SBATCH --array=1-" + std::to_string(dirs.size()) + "\n";
  s += "#SBATCH --ntasks=1\n";
  s += "#SBATCH --cpus-per-task=" + std::to_string(opt.Threads) + "\n";
  s += "#SBATCH --output=" + (opt.Out / "slurm-%A_%a.txt").string() + "\n";
  s += "# One task per manifest row: the row's folder is line SLURM_ARRAY_TASK_ID of rows.txt.\n";
  s += "row=$(sed -n \"${SLURM_ARRAY_TASK_ID}p\" " + Quote(rows.string()) + ")\n";
  s += "exec " + Quote(self.string()) + " --run-row \"$row\"\n";
  WriteFile(script, s);
  // --wait keeps sbatch running until the whole array has ended; Batch reads the status files
  // right after this function returns.
  std::vector<std::string> args = {"sbatch", "--wait", "--parsable"};
  // The options go before the script name, since sbatch hands whatever follows it to the script.
  // Given on the command line, they override the #SBATCH lines above.
  for (const auto& o : opt.SbatchOptions) args.push_back(o);
  args.push_back(script.string());
  std::cout << "kevo-batch: " << dirs.size() << " rows as a Slurm job array (" << script.string()
            << ")\n"
            << std::flush;
  const int code = RunProgram(args, opt.Out);
  if (code != 0) std::cerr << "kevo-batch: sbatch ended with code " << code << "\n";
  return code;
}

// Prepares one folder per row, runs the rows that passed the checks, then builds the summary from
// the status files alone. Returns 2 when the manifest, output folder or summary fails, 1 when a
// row failed, else 0.
int Batch(const Options& opt, const fs::path& self) {
  const std::string text = ReadFile(opt.Manifest);
  if (text.empty() && !fs::exists(opt.Manifest)) {
    std::cerr << "kevo-batch: cannot read " << opt.Manifest << "\n";
    return 2;
  }
  const Manifest manifest = ParseManifest(text);
  if (!manifest.Error.empty()) {
    std::cerr << "kevo-batch: " << opt.Manifest.string() << ": " << manifest.Error << "\n";
    return 2;
  }
  std::error_code ec;
  fs::create_directories(opt.Out, ec);
  if (ec) {
    std::cerr << "kevo-batch: cannot create " << opt.Out << ": " << ec.message() << "\n";
    return 2;
  }
  // Relative run folders count from the manifest's folder, not the current one: run1 in
  // /data/m.csv means /data/run1.
  const fs::path base = fs::absolute(opt.Manifest).parent_path();
  std::vector<fs::path> to_run;
  // Holds every row in manifest order, also those refused below, so that outcomes[i] belongs to
  // manifest.Rows[i]. `to_run` holds only the rows that passed.
  std::vector<fs::path> row_dirs;
  for (const ManifestRow& row : manifest.Rows) {
    // A row without a usable name still gets a folder of its own, named by its line.
    const std::string folder_name = row.Name.empty() || row.Error.find("name") != std::string::npos
                                        ? "line-" + std::to_string(row.Line)
                                        : row.Name;
    const fs::path dir = fs::absolute(opt.Out / folder_name);
    // Clears what an earlier batch left, so an old status.txt is not taken for this run's. The
    // "scans" link is removed as a link; the run folder behind it stays.
    fs::remove_all(dir, ec);
    fs::create_directories(dir, ec);
    row_dirs.push_back(dir);
    // The first check that fails sets the reason, and each later step runs only while it is empty.
    std::string reason = row.Error;
    RadialRange range;
    fs::path folder = row.Folder;
    if (reason.empty()) {
      if (folder.is_relative()) folder = base / folder;
      if (!fs::is_directory(folder)) reason = "the run folder " + folder.string() + " is missing";
    }
    if (reason.empty()) {
      if (auto r = SeriesRadialRange(folder.string(), row.Cell, row.Interference, reason))
        range = *r;
    }
    if (reason.empty()) reason = CheckRadii(row, range);
    if (reason.empty()) {
      // The link gives the run folder a fixed name inside the row's folder. Its target is made
      // absolute because a relative one would be resolved from the link's own place.
      fs::create_directory_symlink(fs::canonical(folder), dir / "scans", ec);
      if (ec) reason = "cannot link the run folder: " + ec.message();
    }
    if (!reason.empty()) {
      WriteFile(dir / "status.txt", "failed: " + reason + "\n");
      continue;
    }
    if (MarksPeaks(row)) {
      WriteFile(dir / "probe.keys", DistributionProbeScript(row, range));
      WriteFile(dir / "row-template.keys", RowKeyScript(row, range));
      std::string peaks = std::to_string(row.Components) + "\n";
      for (double v : row.Peaks) peaks += std::to_string(v) + "\n";
      WriteFile(dir / "peaks.txt", peaks);
    } else {
      WriteFile(dir / "row.keys", RowKeyScript(row, range));
    }
    WriteFile(dir / "kevo-path.txt", opt.Kevo);
    WriteFile(dir / "threads.txt", std::to_string(opt.Threads));
    to_run.push_back(dir);
  }
  // The return code is not used: the status files decide about each row, whichever way it ran.
  if (!to_run.empty()) (opt.Slurm ? RunOnSlurm : RunLocally)(opt, to_run, self);
  std::vector<RowOutcome> outcomes;
  for (const auto& dir : row_dirs) outcomes.push_back(OutcomeOf(dir));
  const fs::path summary = opt.Out / "summary.csv";
  if (!WriteFile(summary, SummaryCsv(manifest.Rows, outcomes))) {
    std::cerr << "kevo-batch: cannot write " << summary << "\n";
    return 2;
  }
  const auto failed =
      std::count_if(outcomes.begin(), outcomes.end(), [](const RowOutcome& o) { return !o.Ok; });
  std::cout << "kevo-batch: " << outcomes.size() - static_cast<std::size_t>(failed) << " ok, "
            << failed << " failed; summary in " << summary.string() << "\n";
  for (std::size_t i = 0; i < outcomes.size(); ++i)
    if (!outcomes[i].Ok)
      std::cout << "  line " << manifest.Rows[i].Line << " (" << manifest.Rows[i].Name
                << "): " << outcomes[i].Reason << "\n";
  return failed == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  const fs::path self = SelfPath(argv[0]);
  // Comes before the option loop, as this is the call that parallel jobs and Slurm tasks make,
  // with the row's folder as the only other argument.
  if (args.size() == 2 && args[0] == "--run-row") return RunRow(args[1]);
  Options opt;
  // Takes whole decimal numbers from 1 to 4096 and leaves `out` alone otherwise: "8x" stops before
  // its end, "" has no digits and "0" is out of range.
  auto number = [](const std::string& s, int& out) {
    char* end = nullptr;
    const long v = std::strtol(s.c_str(), &end, 10);
    if (end == s.c_str() || *end != '\0' || v < 1 || v > 4096) return false;
    out = static_cast<int>(v);
    return true;
  };
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool has_value = i + 1 < args.size();
    if (a == "--help") {
      std::cout << kUsage;
      return 0;
    } else if (a == "--out" && has_value) {
      opt.Out = args[++i];
    } else if (a == "--jobs" && has_value && number(args[i + 1], opt.Jobs)) {
      // The value is skipped only once `number` has accepted it; a bad one falls through to the
      // error branch, which names the option.
      ++i;
    } else if (a == "--threads" && has_value && number(args[i + 1], opt.Threads)) {
      ++i;
    } else if (a == "--kevo" && has_value) {
      opt.Kevo = args[++i];
    } else if (a == "--no-parallel") {
      opt.NoParallel = true;
    } else if (a == "--slurm") {
      opt.Slurm = true;
    } else if (a == "--sbatch-option" && has_value) {
      // The value is taken as it stands, so it may begin with a dash, as --partition=debug does.
      opt.SbatchOptions.push_back(args[++i]);
    } else if (!a.empty() && a[0] != '-' && opt.Manifest.empty()) {
      opt.Manifest = a;
    } else {
      std::cerr << "kevo-batch: unknown or incomplete option " << a << "\n" << kUsage;
      return 2;
    }
  }
  if (opt.Manifest.empty()) {
    std::cerr << kUsage;
    return 2;
  }
  if (opt.Out.empty()) opt.Out = fs::path(opt.Manifest).replace_extension("");
  // Must be absolute, since sbatch and the row programs run in other folders than this one.
  opt.Out = fs::absolute(opt.Out);
  if (opt.Kevo.empty()) {
    const fs::path beside = self.parent_path() / "kevo";
    // The bare name is left for execvp to find on PATH.
    opt.Kevo = access(beside.c_str(), X_OK) == 0 ? beside.string() : "kevo";
  }
  return Batch(opt, self);
}
