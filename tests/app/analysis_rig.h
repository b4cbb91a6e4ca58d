// A working folder for whole runs of the real kevo program driven by key scripts, with the
// series under runs/: runs/demo/sample, runs/sim/<series>, runs/dist/two-component,
// runs/ref/i3000a (an interference 3000 rpm file) with runs/ref/sim and runs/ref/contour (a
// simulated interference run holding that file's contour) beside it and, when the shared data are
// present, runs/real/bsa-interference and runs/real/igg-interference; tests/fixtures for the
// demonstration script. The program runs
// headless with
// --threads 2, --transcript t.txt,
// --screen s.txt and --printer p.pdf in that folder.
#pragma once

#include <sys/wait.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>

#include "tests/util/test_util.h"

namespace kevo::test {

// The value, standard deviation and start value of a parameter row of the report (NaN when the
// row is missing); `name` is a regular expression.
inline std::array<double, 3> ReportRow(const std::string& transcript, const std::string& name) {
  const std::regex row(name + " +([-0-9.E+]+) +([-0-9.E+]+) +([-0-9.E+]+)\r\n");
  std::smatch m;
  if (!std::regex_search(transcript, m, row)) return {NAN, NAN, NAN};
  return {std::stod(m[1]), std::stod(m[2]), std::stod(m[3])};
}

class AnalysisRig {
 public:
  AnalysisRig() {
    namespace fs = std::filesystem;
    const fs::path fixtures = SourceDir() / "tests" / "fixtures";
    // The demonstration script reads tests/fixtures/sample from where it runs.
    fs::create_directories(dir_.Path() / "tests");
    fs::create_directory_symlink(fixtures, dir_.Path() / "tests" / "fixtures");
    fs::create_directories(dir_.Path() / "runs" / "demo");
    fs::create_directory_symlink(fixtures / "sample", dir_.Path() / "runs" / "demo" / "sample");
    fs::create_directory_symlink(fixtures / "sim", dir_.Path() / "runs" / "sim");
    fs::create_directory_symlink(fixtures / "distribution", dir_.Path() / "runs" / "dist");
    fs::create_directories(dir_.Path() / "runs" / "ref");
    fs::create_directory_symlink(fixtures / "app" / "loading" / "i3000a",
                                 dir_.Path() / "runs" / "ref" / "i3000a");
    fs::create_directory_symlink(fixtures / "sim", dir_.Path() / "runs" / "ref" / "sim");
    fs::create_directory_symlink(fixtures / "app" / "contour",
                                 dir_.Path() / "runs" / "ref" / "contour");
    fs::create_directories(dir_.Path() / "runs" / "real");
    for (const char* series : {"bsa-interference", "igg-interference"}) {
      const fs::path real = SharedDataDir() / "real" / series;
      if (!SharedDataDir().empty() && fs::exists(real))
        fs::create_directory_symlink(real, dir_.Path() / "runs" / "real" / series);
    }
  }

  struct Result {
    int Code = -1;
    std::string Transcript;
    std::string Screen;
    std::string Err;
  };

  // A script of tests/scripts, or one at an absolute path; the printer job goes to `printer`.
  // `extra`: further options; `env`: variable settings put in front of the command.
  Result Run(const std::string& script, const std::string& printer = "p.pdf",
             const std::string& extra = "", const std::string& env = "") {
    namespace fs = std::filesystem;
    const fs::path keys = fs::path(script).is_absolute()
                              ? fs::path(script)
                              : SourceDir() / "tests" / "scripts" / script;
    const std::string cmd = "cd '" + dir_.Path().string() + "' && " + env + "'" +
                            (BinDir() / "kevo").string() + "' --keys '" + keys.string() +
                            "' --threads 2 --transcript t.txt --screen s.txt --printer '" +
                            printer + "' " + extra + " >out.txt 2>err.txt </dev/null";
    const int status = std::system(cmd.c_str());
    Result r;
    r.Code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.Transcript = ReadFileBytes(dir_.Path() / "t.txt");
    r.Screen = ReadFileBytes(dir_.Path() / "s.txt");
    r.Err = ReadFileBytes(dir_.Path() / "err.txt");
    return r;
  }

  // Keys given as text (written to the folder as run.keys), with `extra` options and `env`
  // settings as for Run.
  Result RunKeys(const std::string& keys, const std::string& extra = "",
                 const std::string& env = "") {
    WriteFileBytes(dir_.Path() / "run.keys", keys);
    return Run((dir_.Path() / "run.keys").string(), "p.pdf", extra, env);
  }

  // A script of tests/scripts followed by more keys (written to the folder as run.keys).
  Result RunWith(const std::string& script, const std::string& more,
                 const std::string& printer = "p.pdf", const std::string& extra = "") {
    const std::string keys = ReadFileBytes(SourceDir() / "tests" / "scripts" / script) + more;
    WriteFileBytes(dir_.Path() / "run.keys", keys);
    return Run((dir_.Path() / "run.keys").string(), printer, extra);
  }

  const std::filesystem::path& Path() const { return dir_.Path(); }

 private:
  TempDir dir_;
};

}  // namespace kevo::test
