// The results file written after every report, from whole analyses of the real kevo program
// driven by the key scripts: it validates against docs/results-file.schema.json, and its
// numbers, written in the report's own number forms, are the report's fields.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "results/ReportFormat.h"
#include "tests/app/analysis_rig.h"
#include "tests/util/test_util.h"

namespace kevo {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

using test::AnalysisRig;

// Every match of the first group of `pattern`, in order.
std::vector<std::string> AllFields(const std::string& text, const std::string& pattern) {
  std::vector<std::string> out;
  const std::regex re(pattern);
  for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator();
       ++it)
    out.push_back((*it)[1]);
  return out;
}

std::string Trim(const std::string& s) {
  const auto from = s.find_first_not_of(' ');
  return from == std::string::npos ? "" : s.substr(from);
}

std::string E(const json& v) {
  return v.is_null() ? report::UndefinedField : report::FormE(v.get<double>());
}

// Validates a file with the Python jsonschema module (Debian's python3-jsonschema). Returns
// the validator's message, empty when the file is valid; "unavailable" when it cannot run.
std::string ValidateWithSchema(const fs::path& file) {
  // Debian's interpreter, which python3-jsonschema serves, before any other on the path.
  const std::string python = fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
  if (std::system((python + " -c 'import jsonschema' >/dev/null 2>&1").c_str()) != 0)
    return "unavailable";
  const fs::path schema = test::SourceDir() / "docs" / "results-file.schema.json";
  const fs::path log = file.parent_path() / "validation.txt";
  const std::string cmd =
      python +
      " -c 'import json,sys,jsonschema; s=json.load(open(sys.argv[1])); "
      "jsonschema.Draft202012Validator.check_schema(s); "
      "jsonschema.Draft202012Validator(s).validate(json.load(open(sys.argv[2])))' '" +
      schema.string() + "' '" + file.string() + "' >'" + log.string() + "' 2>&1";
  const int status = std::system(cmd.c_str());
  if (status == 0) return "";
  return "invalid: " + test::ReadFileBytes(log);
}

TEST(ResultsFile, ValidatesAndHoldsTheReportsNumbers) {
  struct Case {
    const char* Script;
    const char* File;  // the results file the run leaves
    char Model;
    int Components;
  } cases[] = {
      {"demo.keys", "sample.results.json", 'N', 1},
      {"analysis_n_noise.keys", "ti-ri.results.json", 'N', 1},
      {"analysis_n_distribution.keys", "two-component.results.json", 'N', 2},
      {"analysis_c.keys", "exact.results.json", 'C', 1},
      {"analysis_s.keys", "synthetic.results.json", 'S', 1},
      {"analysis_r.keys", "synthetic.results.json", 'R', 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Script);
    AnalysisRig rig;
    const auto r = rig.Run(c.Script);
    ASSERT_EQ(r.Code, 0);
    const fs::path file = rig.Path() / c.File;
    ASSERT_TRUE(fs::exists(file));
    const std::string verdict = ValidateWithSchema(file);
    if (verdict == "unavailable")
      ADD_FAILURE() << "python3-jsonschema is missing (scripts/setup installs it)";
    else
      EXPECT_EQ(verdict, "");
    const json j = json::parse(test::ReadFileBytes(file));
    EXPECT_EQ(j["model"]["letter"], std::string(1, c.Model));
    ASSERT_EQ(j["components"].size(), static_cast<std::size_t>(c.Components));
    const std::string& t = r.Transcript;

    // Fit statistics.
    const auto rmsd = AllFields(t, R"(Standard deviation\(rmsd\)/time diff\./SSR +([-0-9.]+))");
    const auto ssr = AllFields(
        t, R"(Standard deviation\(rmsd\)/time diff\./SSR +[-0-9.]+ +-?[0-9]+ +([-0-9.E+]+))");
    ASSERT_EQ(rmsd.size(), 1u);
    EXPECT_EQ(Trim(report::FormF(j["fit"]["rmsd"].get<double>(), 10, 5)), rmsd[0]);
    ASSERT_EQ(ssr.size(), 1u);
    EXPECT_EQ(" " + ssr[0], E(j["fit"]["ssr"]));
    const auto its = AllFields(t, R"(Iterations/faulted/part\.spec\.vol\./load\.conc +([0-9]+)/)");
    ASSERT_EQ(its.size(), 1u);
    EXPECT_EQ(std::stoi(its[0]), j["fit"]["iterations"].get<int>());

    // Per component: s, D, molar mass and friction ratio rows in component order.
    const auto s_rows = AllFields(t, R"(Svedberg coeff\. ?\(Svedb\.units\) +([-0-9.E+]+))");
    const auto d_rows = AllFields(t, R"(Diffusion coefficient +([-0-9.E+]+))");
    const auto m_rows = AllFields(t, R"(Molecular mass/stdv/\(psv\*rho\) +([-0-9.E+]+|undefined))");
    const auto f_rows = AllFields(
        t, R"((?:Friction ratio|const\.frict\.ratio)/viscosity/rho +([-0-9.E+]+|undefined))");
    const auto s20_rows = AllFields(
        t,
        R"(s20,w\(Svedb\.units\)/D20,w(?:/share of amplitude%| \(water at 20 C\)) +([-0-9.E+]+|undefined))");
    ASSERT_EQ(s20_rows.size(), static_cast<std::size_t>(c.Components));
    ASSERT_EQ(s_rows.size(), static_cast<std::size_t>(c.Components));
    ASSERT_EQ(m_rows.size(), static_cast<std::size_t>(c.Components));
    for (int k = 0; k < c.Components; ++k) {
      const json& comp = j["components"][static_cast<std::size_t>(k)];
      EXPECT_EQ(" " + s_rows[static_cast<std::size_t>(k)], E(comp["s_svedberg"])) << k;
      EXPECT_EQ(" " + d_rows[static_cast<std::size_t>(k)], E(comp["d_cm2_s"])) << k;
      const std::string m = m_rows[static_cast<std::size_t>(k)];
      EXPECT_EQ(m == "undefined" ? report::UndefinedField : " " + m, E(comp["molar_mass_g_mol"]))
          << k;
      const std::string s20 = s20_rows[static_cast<std::size_t>(k)];
      EXPECT_EQ(s20 == "undefined" ? report::UndefinedField : " " + s20, E(comp["s20w_svedberg"]))
          << k;
      const std::string f = f_rows[static_cast<std::size_t>(k)];
      EXPECT_EQ(f == "undefined" ? report::UndefinedField : " " + f, E(comp["friction_ratio"]))
          << k;
    }
    // The parameter rows: the s row of the table is parameter 2 in Svedberg units.
    EXPECT_EQ(E(j["parameters"][1]["value"]), E(j["components"][0]["s_svedberg"]));
    EXPECT_EQ(j["run"]["file_numbers"].size(), j["fit"]["scans"].get<std::size_t>());
    // Each of these fits ends by one of the finish tests.
    EXPECT_TRUE(j["fit"]["termination"]["converged"].get<bool>());
    EXPECT_EQ(j["fit"]["termination"]["reason"].get<std::string>().rfind("converged-", 0), 0u);
    EXPECT_FALSE(j["fit"]["stopped_by_key"].get<bool>());
  }
}

// A fit the operator ends with the key I says so.
TEST(ResultsFile, TheReasonTheFitEnded) {
  AnalysisRig rig;
  std::string keys = test::ReadFileBytes(test::SourceDir() / "tests/scripts/demo.keys");
  const std::size_t fit = keys.find("{# The result (view only)");
  ASSERT_NE(fit, std::string::npos);
  keys.insert(fit, "{Busy I}\n");
  test::WriteFileBytes(rig.Path() / "stopped.keys", keys);
  ASSERT_EQ(rig.Run((rig.Path() / "stopped.keys").string()).Code, 0);
  const json j = json::parse(test::ReadFileBytes(rig.Path() / "sample.results.json"));
  EXPECT_EQ(j["fit"]["termination"]["reason"], "stopped-by-key");
  EXPECT_FALSE(j["fit"]["termination"]["converged"].get<bool>());
  EXPECT_FALSE(j["fit"]["termination"]["failed"].get<bool>());
  EXPECT_TRUE(j["fit"]["stopped_by_key"].get<bool>());
  EXPECT_EQ(ValidateWithSchema(rig.Path() / "sample.results.json"), "");
}

// The results file is replaced whole or not written at all: where its name is taken by a
// folder, the console says so, nothing else is left beside it, and the analysis goes on.
TEST(ResultsFile, NotWrittenIsSaidAndLeavesNothing) {
  AnalysisRig rig;
  fs::create_directory(rig.Path() / "sample.results.json");
  const auto r = rig.Run("demo.keys");
  ASSERT_EQ(r.Code, 0);
  const std::smatch said = [&] {
    std::smatch m;
    std::regex_search(r.Transcript, m, std::regex("Results file not written: ([^\r]*)\r\n"));
    return m;
  }();
  ASSERT_FALSE(said.empty());
  EXPECT_EQ(fs::path(said[1].str()).filename(), "sample.results.json");
  EXPECT_TRUE(fs::is_directory(rig.Path() / "sample.results.json"));
  for (const auto& e : fs::directory_iterator(rig.Path()))
    EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
  EXPECT_TRUE(r.Transcript.ends_with("Really (F)inish  (F/N) F\r\n"));
}

}  // namespace
}  // namespace kevo
