// kevo-batch: the manifest, the key script of a row, and whole batches of the bundled sample
// and the simulated series through the real kevo program, locally (its own processes and GNU
// parallel) and as a Slurm job array on a single-node Slurm the test starts itself.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/util/test_util.h"
#include "tools/Batch.h"

namespace kevo {
namespace {

namespace fs = std::filesystem;
using namespace kevo::batch;

// Options is the last column, so a row without options still ends in a comma. This header has no
// optics column; the tests that need one write a header of their own.
constexpr const char* kHeader =
    "name,folder,cell,meniscus,bottom,start,end,model,ti,ri,components,options\n";

// The rows go through the parser as one manifest, so the test also shows that a faulty row stays
// in the list with its own error, and neither stops the rows after it nor sets the error of the
// manifest. Rows and cases are matched by index, which is why the sizes are asserted first.
TEST(BatchManifest, RowsAndTheirFaults) {
  struct Case {
    const char* Row;
    const char* Error;  // part of the row's error; empty: the row can run
  } cases[] = {
      {"a,runs/x,1,5.9,7.2,5.95,7.15,N,n,n,1,", ""},
      {"b,runs/x,2,5.9,7.2,5.95,7.15,c,y,y,1,iterations=20 damping=2 slit=0 outliers=n", ""},
      {"c d,runs/x,1,5.9,7.2,5.95,7.15,N,n,n,1,", "no folder name"},
      {"e,,1,5.9,7.2,5.95,7.15,N,n,n,1,", "no run folder"},
      {"f,runs/x,9,5.9,7.2,5.95,7.15,N,n,n,1,", "is not 1 to 8"},
      {"g,runs/x,1,,7.2,5.95,7.15,N,n,n,1,", "no radius \"meniscus\""},
      {"h,runs/x,1,5.9,7.2,5.95,7.15,X,n,n,1,", "is none of H, P, S"},
      {"i,runs/x,1,5.9,7.2,5.95,7.15,N,maybe,n,1,", "ti is not y or n"},
      {"j,runs/x,1,5.9,7.2,5.95,7.15,N,n,n,2,peaks=4.4;6.7", ""},
      {"j2,runs/x,1,5.9,7.2,5.95,7.15,C,n,n,3,", ""},
      {"j3,runs/x,1,5.9,7.2,5.95,7.15,N,n,n,5,", "components \"5\" is not 1 to 4"},
      {"j4,runs/x,1,5.9,7.2,5.95,7.15,N,n,n,2,peaks=4.4", "1 s values for 2 components"},
      {"j5,runs/x,1,5.9,7.2,5.95,7.15,D,n,n,2,", "needs the model N or C"},
      {"j6,runs/x,1,5.9,7.2,5.95,7.15,N,n,n,2,peaks=6.7;4.4", "option \"peaks=6.7;4.4\""},
      {"j7,runs/x,1,5.9,7.2,5.95,7.15,N,n,n,1,fix=7:66000 friction=0", "option \"friction=0\""},
      {"k,runs/x,1,5.9,7.2,5.95,7.15,N,n,n,1,speed=3", "option \"speed=3\""},
      {"l,runs/x,1,5.9,7.2,5.95,7.15,N,n,n,1,fix=4:5.9;5", ""},
      {"m,runs/x,1,5.9,7.2,5.95,7.15,N,n,n,1,fix=17", "option \"fix=17\""},
      {"n,runs/x,1,5.9,7.2,5.95,7.15,C,n,n,1,fix=4;4", "option \"fix=4;4\""},
      {"o,runs/x,1,5.9,7.2,5.95,7.15,N,n,n,1,fix=x", "option \"fix=x\""},
  };
  std::string text = std::string("# a comment\n") + kHeader;
  for (const auto& c : cases) text += std::string(c.Row) + "\n";
  const Manifest m = ParseManifest(text);
  ASSERT_EQ(m.Error, "");
  ASSERT_EQ(m.Rows.size(), std::size(cases));
  for (std::size_t i = 0; i < m.Rows.size(); ++i) {
    // An empty expectation demands an error that is exactly empty. Testing it with find would
    // prove nothing, because an empty string is found in any text.
    if (std::string(cases[i].Error).empty())
      EXPECT_EQ(m.Rows[i].Error, "") << cases[i].Row;
    else
      EXPECT_NE(m.Rows[i].Error.find(cases[i].Error), std::string::npos)
          << cases[i].Row << ": " << m.Rows[i].Error;
  }
  EXPECT_EQ(m.Rows[1].Cell, 2);
  // Row b writes the model as a small c, and the parsed row holds the capital letter.
  EXPECT_EQ(m.Rows[1].Model, 'C');
  EXPECT_TRUE(m.Rows[1].TI && m.Rows[1].RI);
  EXPECT_EQ(m.Rows[1].Iterations, 20);
  EXPECT_FALSE(m.Rows[1].Outliers);
  EXPECT_EQ(m.Rows[0].Line, 3);
  // A name twice, and manifests without the columns a row needs.
  EXPECT_NE(ParseManifest(std::string(kHeader) + cases[0].Row + "\n" + cases[0].Row + "\n")
                .Rows[1]
                .Error.find("taken by line 2"),
            std::string::npos);
  // A missing column is an error of the whole manifest, unlike the faults above, which belong to
  // one row.
  EXPECT_NE(ParseManifest("name,folder\nx,y\n").Error.find("no column \"meniscus\""),
            std::string::npos);
  EXPECT_NE(ParseManifest("# nothing\n").Error.find("no header"), std::string::npos);
}

// The columns of the peaks on the picture of a distribution: s from 2 to 12 S over the 1024
// columns, g*(s) with maxima at 4 and 9 S.
TEST(BatchKeys, PeakColumnsOnTheDistributionsPicture) {
  // PeakColumns takes the distribution as text: a header line, then s and g*(s) separated by a
  // tab.
  std::string table = "s [S]\tg*(s)\n";
  for (int i = 0; i < 500; ++i) {
    // Dividing by 499, not 500, puts the last of the 500 samples on 12 S exactly, so the table
    // spans the full range that the cases with marks at 2 and 12 S rely on.
    const double s = 2.0 + 10.0 * i / 499.0;
    // The peaks are 5 S apart and narrow, so neither shifts the maximum of the other. At 9 S the
    // first term is exp(-50). The second peak has 0.6 of the height of the first.
    const double g = std::exp(-(s - 4) * (s - 4) / 0.5) + 0.6 * std::exp(-(s - 9) * (s - 9) / 0.8);
    table += std::to_string(s) + "\t" + std::to_string(g) + "\n";
  }
  struct Case {
    int Components;
    std::vector<double> Peaks;
    // The expected columns are (s - 2) / 10 * 1023, rounded: 4 S gives 204.6 and so 205, 9 S gives
    // 716.1 and so 716, 7.5 S gives 562.65 and so 563.
    std::vector<int> Columns;  // none: the reason holds `reason`
    const char* Reason;
  } cases[] = {
      {2, {}, {205, 716}, ""},
      {1, {}, {205}, ""},
      {2, {2.0, 12.0}, {0, 1023}, ""},
      {2, {5.0, 7.5}, {307, 563}, ""},
      {3, {}, {}, "2 maxima for 3 components"},
      {2, {4.0, 12.5}, {}, "12.5 S is outside the distribution (2 to 12 S)"},
  };
  // Without peaks in the row the columns come from the maxima of the table; with peaks they come
  // from the given s values, even where the curve has no maximum, such as 5 and 7.5 S.
  for (const auto& c : cases) {
    ManifestRow row;
    row.Components = c.Components;
    row.Peaks = c.Peaks;
    std::string reason;
    const std::vector<int> columns = PeakColumns(row, table, reason);
    EXPECT_EQ(columns.size(), c.Columns.size()) << c.Components;
    // The samples are about 0.02 S apart, which is two columns, so a sampled maximum can miss the
    // true one by a column. The sample nearest to 9 S is 8.994 S, at column 715.5. The loop stops
    // at the shorter list, so a wrong count fails above without reading past an end.
    for (std::size_t i = 0; i < columns.size() && i < c.Columns.size(); ++i)
      EXPECT_NEAR(columns[i], c.Columns[i], 1) << c.Components << " " << i;
    // No expected columns means that the row must be refused, and the reason has to carry the
    // numbers that explain it.
    if (c.Columns.empty()) {
      EXPECT_NE(reason.find(c.Reason), std::string::npos) << reason;
    }
  }
  std::string no_reason;
  // A table with a header and no samples gives no columns.
  EXPECT_TRUE(PeakColumns(ManifestRow{}, "s [S]\tg*(s)\n", no_reason).empty());
  // The markers count from 1 and the columns from 0: @PEAK1@ takes the first entry of the list,
  // @PEAK2@ the second.
  EXPECT_EQ(FillPeakColumns("{Mouse @PEAK1@ 300}1\n{Mouse @PEAK2@ 300}2\n", {17, 930}),
            "{Mouse 17 300}1\n{Mouse 930 300}2\n");
}

// The radii of the marks of a test script, rounded as a manifest would give them, become the
// pointer columns the script clicks: the batch scales the load display as the program does,
// for absorbance and for interference series.
TEST(BatchKeys, TheMarksOfTheTestScriptsFromTheirRadii) {
  // Row holds a line for the header with an optics column. The first one ends before that column
  // and still has to parse without an error.
  struct Case {
    const char* Fixture;
    const char* Script;
    const char* Row;
    int Scans;
  } cases[] = {
      {"sample", "demo.keys", "demo,x,1,5.904,7.19,5.95,7.149,N,n,n,1,", 25},
      {"distribution/two-component", "analysis_n_distribution.keys",
       "dist,x,1,6.004,7.191,6.046,7.154,N,n,n,1,,interference", 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Script);
    const Manifest m = ParseManifest(
        "name,folder,cell,meniscus,bottom,start,end,model,ti,ri,components,options,optics\n" +
        std::string(c.Row) + "\n");
    ASSERT_EQ(m.Rows.size(), 1u);
    const ManifestRow& row = m.Rows[0];
    ASSERT_EQ(row.Error, "");
    std::string reason;
    // The folder x of the row is not read here. The fixture's folder is passed directly, so that
    // only the radii and the optics of the row matter.
    const auto range =
        SeriesRadialRange(test::FixturePath(c.Fixture).string(), 1, row.Interference, reason);
    ASSERT_TRUE(range) << reason;
    EXPECT_EQ(range->Scans, c.Scans);
    const std::string script = test::ReadFileBytes(test::SourceDir() / "tests/scripts" / c.Script);
    std::map<char, int> clicked;
    // The first group is the pointer column, the second the key pressed there: M, B, A or E. The
    // map below is keyed by that letter, so a mark set twice would keep its last column.
    const std::regex mouse("\\{Mouse ([0-9]+) 300\\}([MBAE])");
    for (auto it = std::sregex_iterator(script.begin(), script.end(), mouse);
         it != std::sregex_iterator(); ++it)
      clicked[(*it)[2].str()[0]] = std::stoi((*it)[1]);
    // This has to hold before the lookups below, because operator[] would quietly add a missing
    // letter with column 0.
    ASSERT_EQ(clicked.size(), 4u);
    // By the formula in the BSA test below, one column is (R1 - R0) / 968 wide. Over 1.3 cm that
    // is about 0.0013 cm, so a radius given to 0.001 cm can still land on the exact column, and
    // the comparison needs no tolerance.
    EXPECT_EQ(MarkColumn(row.Meniscus, *range), clicked['M']);
    EXPECT_EQ(MarkColumn(row.Bottom, *range), clicked['B']);
    EXPECT_EQ(MarkColumn(row.Start, *range), clicked['A']);
    EXPECT_EQ(MarkColumn(row.End, *range), clicked['E']);
    EXPECT_EQ(CheckRadii(row, *range), "");
    // The row's script loads like the test script: the same first answers.
    const std::string keys = RowKeyScript(row, *range);
    EXPECT_NE(keys.find("{Mouse " + std::to_string(clicked['M']) + " 300}M"), std::string::npos);
    // The answers are searched for as one unbroken run of lines, so an extra, missing or reordered
    // answer fails. The two kinds of optics differ at the first answer: i for interference, a bare
    // Enter for absorbance.
    EXPECT_NE(keys.find(row.Interference ? "}\ni\nn\nn\nscans{Enter}\n"
                                         : "}\n{Enter}\nn\nn\ns\ny\nn\nscans{Enter}\n"),
              std::string::npos)
        << keys;
    ManifestRow outside = row;
    outside.End = 7.5;
    EXPECT_NE(CheckRadii(outside, *range).find("end radius 7.5 is outside"), std::string::npos);
    ManifestRow window = row;
    // One scan more than the series holds: 26 for the sample, 9 for the interference series.
    // FirstScan keeps the value the parser gave it.
    window.LastScan = c.Scans + 1;
    EXPECT_NE(CheckRadii(window, *range).find("is not within the " + std::to_string(c.Scans)),
              std::string::npos);
    window.LastScan = 3;
    window.FirstScan = 2;
    EXPECT_EQ(CheckRadii(window, *range), "");
    // The script gives the last scan before the first, so the window from 2 to 3 appears as 3 and
    // then 2.
    EXPECT_NE(RowKeyScript(window, *range).find("{Enter}\n3{Enter}\n2{Enter}\n"),
              std::string::npos);
  }
  std::string reason;
  // A folder that does not exist comes back as an empty result with a reason, not as an exception.
  EXPECT_EQ(SeriesRadialRange("/no/such/folder", 1, false, reason), std::nullopt);
  EXPECT_NE(reason.find("no scan file"), std::string::npos);
}

// Returns the exit code of the command, or -1 if a signal ended it or it could not be started. The
// tests compare with exact codes, so such an end is not mistaken for the code 1 of a batch with a
// failed row.
int Shell(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// One map per data row, from the column name in the header to the field as text. Tests look fields
// up by name, so the order of the columns does not matter to them.
struct Summary {
  std::vector<std::map<std::string, std::string>> Rows;
};

Summary ReadSummary(const fs::path& file) {
  Summary s;
  const std::string text = test::ReadFileBytes(file);
  std::vector<std::string> lines;
  for (std::size_t a = 0; a < text.size();) {
    std::size_t b = text.find('\n', a);
    // A last line without a line end is still taken. A line end at the close of the file adds no
    // empty row, because a then equals the size and the loop stops.
    if (b == std::string::npos) b = text.size();
    lines.push_back(text.substr(a, b - a));
    a = b + 1;
  }
  // Splits one CSV line. A quote switches the quoted state and is itself dropped, and a comma
  // inside quotes stays in the field: x,"a,b", gives x, then a,b, then an empty field.
  auto split = [](const std::string& line) {
    std::vector<std::string> f;
    std::string cur;
    bool q = false;
    for (char c : line) {
      if (c == '"')
        q = !q;
      else if (c == ',' && !q) {
        f.push_back(cur);
        cur.clear();
      } else
        cur += c;
    }
    // The last field has no comma after it, so it is added here, even when empty. A row with blank
    // columns at its end thus keeps as many fields as the header.
    f.push_back(cur);
    return f;
  };
  const auto head = split(lines.at(0));
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const auto f = split(lines[i]);
    std::map<std::string, std::string> row;
    // A row shorter than the header leaves out the keys of its missing columns, so a later at()
    // throws instead of comparing with an empty text.
    for (std::size_t k = 0; k < head.size() && k < f.size(); ++k) row[head[k]] = f[k];
    s.Rows.push_back(row);
  }
  return s;
}

// The fixture manifest: ten analyses of the sample and the simulated series (nine of
// absorbance, one with meniscus and bottom held fixed, one of interference), one row whose
// run folder is missing. Every row that ran left
// its files, its numbers are its results file's, and the s values are the simulations' truths.
void ExpectTheFixtureBatch(const fs::path& out) {
  const Summary s = ReadSummary(out / "summary.csv");
  // The fixture's count of rows is also built into the 14 ok rows at the end, the log text "14 ok,
  // 1 failed" and the Slurm array 1-14. A row added to the manifest changes all of these and needs
  // an entry in truth. An ASSERT here leaves only this function; the calling test goes on.
  ASSERT_EQ(s.Rows.size(), 15u);
  // The simulations' s (the sample run's fit with one component lies between its 4.3 S and
  // 6.7 S, near the lighter), and for the two-component interference run one component of
  // model N lies between its 4.0 S and 9.0 S.
  const std::map<std::string, std::pair<double, double>> truth = {
      {"sample-n", {4.3, 4.5}},    {"exact-n", {4.2, 4.4}},
      {"exact-fixed", {4.2, 4.4}}, {"exact-c", {4.2, 4.4}},
      {"exact-d", {4.2, 4.4}},     {"exact-o", {4.2, 4.4}},
      {"synthetic-s", {4.2, 4.4}}, {"synthetic-r", {4.2, 4.4}},
      {"noise-n", {4.9, 5.1}},     {"interference-n", {4.5, 8.5}},
      {"sample-two", {4.2, 4.4}},  {"interference-two", {3.9, 4.1}},
      {"exact-mass", {4.2, 4.4}},  {"exact-friction", {4.2, 4.4}}};
  // The rows of two components, marked on the distribution: the sample's at the given s
  // values (4.44 S and 6.70 S, the walk-through's marks), the interference run's at the
  // distribution's two maxima; every component's s in the summary.
  const std::map<std::string, std::vector<double>> two = {{"sample-two", {4.3, 6.7}},
                                                          {"interference-two", {4.0, 9.0}}};
  int ok = 0;
  for (const auto& row : s.Rows) {
    const std::string name = row.at("name");
    if (name == "missing") {
      EXPECT_EQ(row.at("status"), "failed");
      EXPECT_NE(row.at("reason").find("no-such-run is missing"), std::string::npos);
      // A failed row keeps its place in the summary, with its numbers left blank rather than 0.
      EXPECT_EQ(row.at("s_svedberg"), "");
      continue;
    }
    ASSERT_EQ(row.at("status"), "ok") << name << ": " << row.at("reason");
    ++ok;
    // The name of a row is also the name of its output folder, which is why the manifest refuses a
    // name such as "c d".
    const fs::path dir = out / name;
    for (const char* file : {"transcript.txt", "report.pdf", "report.txt", "scans.results.json",
                             "plot.HGL", "plot.svg", "plot.pdf"})
      EXPECT_TRUE(fs::exists(dir / file)) << name << "/" << file;
    const auto j = nlohmann::json::parse(test::ReadFileBytes(dir / "scans.results.json"));
    EXPECT_EQ(j["model"]["letter"], row.at("model")) << name;
    const double s_value = std::stod(row.at("s_svedberg"));
    // The tolerance is relative, to leave room for the digits printed in the summary: for a molar
    // mass of 66000 it allows 0.066, for a friction ratio of 1.2 only 1.2e-6.
    EXPECT_NEAR(s_value, j["components"][0]["s_svedberg"].get<double>(), 1e-6 * s_value) << name;
    EXPECT_GT(s_value, truth.at(name).first) << name;
    EXPECT_LT(s_value, truth.at(name).second) << name;
    for (const char* key : {"s20w_svedberg", "molar_mass_g_mol", "friction_ratio"}) {
      const double v = std::stod(row.at(key));
      EXPECT_NEAR(v, j["components"][0][key].get<double>(), 1e-6 * std::fabs(v)) << name << key;
    }
    EXPECT_NEAR(std::stod(row.at("rmsd")), j["fit"]["rmsd"].get<double>(),
                1e-6 * j["fit"]["rmsd"].get<double>())
        << name;
    EXPECT_EQ(std::stoi(row.at("iterations")), j["fit"]["iterations"].get<int>()) << name;
    // rfind with position 0 tests only the beginning, so the text may go on after "converged".
    EXPECT_EQ(row.at("termination").rfind("converged", 0), 0u) << name;
    const std::size_t components = two.count(name) ? 2u : 1u;
    ASSERT_EQ(j["components"].size(), components) << name;
    EXPECT_EQ(row.at("components"), std::to_string(components)) << name;
    if (components == 2) {
      // With two components the field holds both values in component order, separated by a
      // semicolon. With one it is the same text as s_svedberg, as the other branch checks.
      const std::string all = row.at("s_components_svedberg");
      const auto semicolon = all.find(';');
      ASSERT_NE(semicolon, std::string::npos) << name << ": " << all;
      const double s_of[2] = {std::stod(all.substr(0, semicolon)),
                              std::stod(all.substr(semicolon + 1))};
      for (std::size_t c = 0; c < 2; ++c) {
        EXPECT_NEAR(s_of[c], j["components"][c]["s_svedberg"].get<double>(), 1e-6 * s_of[c]);
        EXPECT_NEAR(s_of[c], two.at(name)[c], 0.05 * two.at(name)[c]) << name << c;
      }
      // The marks went where the row asked: the start values of both s are the peaks' s to
      // a pixel column of the distribution's picture.
      if (name == "sample-two") {
        // The JSON array counts from 0 and the parameter positions from 1, as the fixed positions
        // 4 and 5 at indexes 3 and 4 show below. Indexes 1 and 8 are therefore positions 2 and 9.
        EXPECT_NEAR(j["parameters"][1]["start"].get<double>(), 4.44, 0.02);
        EXPECT_NEAR(j["parameters"][8]["start"].get<double>(), 6.70, 0.02);
      }
    } else {
      EXPECT_EQ(row.at("s_components_svedberg"), row.at("s_svedberg")) << name;
    }
    // The positions the batch takes for D are those the set-up's list names so.
    const std::string transcript = test::ReadFileBytes(dir / "transcript.txt");
    const auto from = transcript.find("sequence of the parameters");
    ASSERT_NE(from, std::string::npos) << name;
    // The list ends where the next question begins. If that question is absent, the length runs
    // past the end and substr takes the rest of the transcript.
    const std::string list =
        transcript.substr(from, transcript.find("how many parameters", from) - from);
    // Matches a number at the start or after white space, followed by a dot and a blank, such as
    // "7. ". A decimal such as 0.5 does not match. The match ends where the name of the parameter
    // begins, and that offset is stored with the position.
    const std::regex number(R"((^|\s)(\d+)\. )");
    std::vector<std::pair<int, std::size_t>> entries;  // position, start of its name
    for (std::sregex_iterator it(list.begin(), list.end(), number), end; it != end; ++it)
      entries.emplace_back(std::stoi((*it)[2]),
                           static_cast<std::size_t>(it->position() + it->length()));
    int d_positions = 0;
    for (const auto& [p, at] : entries) {
      const bool is_d = list.compare(at, 10, "diff.coeff") == 0;
      d_positions += is_d;
      // Checked in both directions: DComponent must give nonzero at each position listed as
      // diff.coeff and 0 at the others. The two counts after the loop keep it from passing on an
      // empty or wrongly cut list.
      EXPECT_EQ(DComponent(row.at("model")[0], p) != 0, is_d) << name << " position " << p;
    }
    EXPECT_GE(entries.size(), 5u) << name;
    EXPECT_EQ(d_positions, static_cast<int>(components)) << name;
    // D tied to s: by a molar mass (its friction ratio giving the start of s), by a friction
    // ratio with D held at 0.
    if (name == "exact-mass" || name == "exact-friction") {
      const auto& rel = j["model"]["component_relations"];
      ASSERT_EQ(rel.size(), 1u) << name;
      EXPECT_EQ(rel[0]["diffusion"],
                name == "exact-mass" ? "fixed molar mass" : "fixed friction ratio");
      if (name == "exact-mass") {
        // The mass is held and not fitted, so it must come back exactly. The friction ratio in the
        // other branch is allowed 1e-9 for rounding.
        EXPECT_EQ(j["components"][0]["molar_mass_g_mol"].get<double>(), 66000.0);
        EXPECT_NE(transcript.find("1.Friction ratio  : 1.3"), std::string::npos);
      } else {
        EXPECT_NEAR(j["components"][0]["friction_ratio"].get<double>(), 1.2, 1e-9);
      }
    } else {
      for (const auto& rel : j["model"]["component_relations"])
        EXPECT_EQ(rel["diffusion"], "free") << name;
    }
    if (name == "exact-fixed") {
      // Held parameters return the given numbers exactly, and their standard deviation is null
      // because they were not estimated.
      EXPECT_EQ(j["model"]["fixed_parameters"], nlohmann::json::array({4, 5}));
      EXPECT_EQ(j["parameters"][3]["value"].get<double>(), 5.9);
      EXPECT_EQ(j["parameters"][4]["value"].get<double>(), 7.2);
      EXPECT_TRUE(j["parameters"][3]["std_dev"].is_null());
    } else {
      EXPECT_TRUE(j["parameters"][3]["free"].get<bool>()) << name;
    }
    // The printed report holds the results report.
    EXPECT_NE(test::ReadFileBytes(dir / "report.txt").find("PARAMETER"), std::string::npos);
  }
  EXPECT_EQ(ok, 14);
}

// The log lies beside the output folder, not in it: the shell opens it before kevo-batch runs,
// when the folder need not exist yet. It also stays out of the count of slurm- files in the Slurm
// test. Input comes from /dev/null, so nothing can wait for the terminal.
std::string BatchCommand(const fs::path& out, const std::string& options) {
  return "'" + (test::BinDir() / "kevo-batch").string() + "' " + options + " --out '" +
         out.string() + "' '" + test::FixturePath("batch/manifest.csv").string() + "' >'" +
         out.string() + ".log' 2>&1 </dev/null";
}

// Exit code 1 is the expected result of the fixture, since one of its rows fails by design. A
// batch in which every row runs gives 0, as in the BSA test.
TEST(BatchRun, RowsInParallelOnTheLocalCores) {
  test::TempDir dir;
  // kevo-batch's own processes, then GNU parallel where it is installed: the same summary.
  EXPECT_EQ(Shell(BatchCommand(dir.Path() / "own", "--no-parallel --jobs 4")), 1)
      << test::ReadFileBytes(dir.Path() / "own.log");
  ExpectTheFixtureBatch(dir.Path() / "own");
  EXPECT_NE(test::ReadFileBytes(dir.Path() / "own.log").find("14 ok, 1 failed"), std::string::npos);
  // A plain return and not GTEST_SKIP, because the first half of the test has already run and its
  // result should count.
  if (Shell("command -v parallel >/dev/null") != 0) {
    std::cout << "GNU parallel not installed: only kevo-batch's own processes ran\n";
    return;
  }
  EXPECT_EQ(Shell(BatchCommand(dir.Path() / "parallel", "--jobs 4")), 1);
  EXPECT_NE(test::ReadFileBytes(dir.Path() / "parallel.log").find("through GNU parallel"),
            std::string::npos);
  // Byte equality also fixes the order of the rows: with four jobs at once they may finish in any
  // order, but the summary must not show it.
  EXPECT_EQ(test::ReadFileBytes(dir.Path() / "parallel/summary.csv"),
            test::ReadFileBytes(dir.Path() / "own/summary.csv"));
}

// A free TCP port on the loopback interface.
int FreePort() {
  // Binding to port 0 lets the kernel choose a free port, and getsockname tells which one it took.
  // The socket is closed again because the daemon has to bind that port itself. The result is 0 if
  // either call fails.
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = 0;
  socklen_t len = sizeof a;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  close(fd);
  return port;
}

// Starts a program without waiting for it, with its output and errors in the log. The caller owns
// the process and has to reap it. The result is -1 if fork fails.
pid_t Start(const std::vector<std::string>& args, const fs::path& log) {
  const pid_t pid = fork();
  if (pid == 0) {
    const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
      dup2(fd, 1);
      dup2(fd, 2);
    }
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    // execvp needs a null pointer at the end of the list. The pointers refer to the strings in
    // args, which stay alive until the exec.
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    // Reached only if execvp fails. _exit skips the exit handlers and buffered output copied from
    // the test process, which must not run twice. 127 is the shell's code for a command not found.
    _exit(127);
  }
  return pid;
}

// slurmctld and slurmd of one node on the loopback interface, in a folder of their own.
class SingleNodeSlurm {
 public:
  explicit SingleNodeSlurm(const fs::path& dir) : dir_(dir) {
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    std::string h = host;
    // Slurm knows a node by its short host name, so everything from the first dot on is cut:
    // node7.lan becomes node7. The same name has to appear in SlurmctldHost, NodeName and Nodes.
    if (const auto dot = h.find('.'); dot != std::string::npos) h.resize(dot);
    fs::create_directories(dir / "state");
    fs::create_directories(dir / "spool");
    const std::string d = dir.string();
    std::string conf = "ClusterName=kevotest\nSlurmctldHost=" + h + "(127.0.0.1)\n";
    // Without authentication no munge daemon is needed, and without accounting storage, set below,
    // no database daemon.
    conf += "AuthType=auth/none\nCredType=cred/none\n";
    conf += "SlurmctldPort=" + std::to_string(FreePort()) + "\n";
    conf += "SlurmdPort=" + std::to_string(FreePort()) + "\n";
    conf += "StateSaveLocation=" + d + "/state\nSlurmdSpoolDir=" + d + "/spool\n";
    conf += "SlurmctldPidFile=" + d + "/slurmctld.pid\nSlurmdPidFile=" + d + "/slurmd.pid\n";
    conf += "SlurmctldLogFile=" + d + "/slurmctld.log\nSlurmdLogFile=" + d + "/slurmd.log\n";
    conf += "ProctrackType=proctrack/pgid\nTaskPlugin=task/none\nSelectType=select/cons_tres\n";
    conf += "SelectTypeParameters=CR_CPU\nSchedulerType=sched/builtin\nReturnToService=2\n";
    conf += "SlurmUser=root\nSlurmdUser=root\nMpiDefault=none\n";
    conf +=
        "JobAcctGatherType=jobacct_gather/none\nAccountingStorageType=accounting_storage/none\n";
    conf += "NodeName=" + h + " NodeAddr=127.0.0.1 CPUs=4 State=UNKNOWN\n";
    conf += "PartitionName=debug Nodes=" + h + " Default=YES MaxTime=INFINITE State=UP\n";
    conf_ = dir / "slurm.conf";
    test::WriteFileBytes(conf_, conf);
    // Has to come before the daemons start. They inherit the variable, and so do sinfo and the
    // kevo-batch run by the test, which find this private cluster through it.
    setenv("SLURM_CONF", conf_.c_str(), 1);
    ctld_ = Start({"slurmctld", "-D", "-f", conf_.string()}, dir / "slurmctld.out");
    slurmd_ = Start({"slurmd", "-D", "-f", conf_.string()}, dir / "slurmd.out");
    // Waits up to 30 s, 60 times half a second, and stops once sinfo reports the node idle.
    // Running out of time is no failure here: ready_ stays false and the test skips itself.
    for (int i = 0; i < 60 && !ready_; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      ready_ = Shell("sinfo -h -o %t 2>/dev/null | grep -q idle") == 0;
    }
  }
  ~SingleNodeSlurm() {
    // The node's daemon is stopped before the controller. Each gets SIGTERM and up to 5 s to end,
    // then SIGKILL.
    for (pid_t pid : {slurmd_, ctld_})
      if (pid > 0) {
        kill(pid, SIGTERM);
        int status = 0;
        for (int i = 0; i < 50 && waitpid(pid, &status, WNOHANG) == 0; ++i)
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // If the loop already reaped the process, waitpid now returns -1 and not 0, so SIGKILL
        // goes only to a child that is still running.
        if (waitpid(pid, &status, WNOHANG) == 0) {
          kill(pid, SIGKILL);
          waitpid(pid, &status, 0);
        }
      }
    unsetenv("SLURM_CONF");
  }
  bool Ready() const { return ready_; }
  std::string Log() const {
    std::string out;
    for (const char* f : {"slurmctld.out", "slurmd.out", "slurmctld.log", "slurmd.log"})
      if (fs::exists(dir_ / f)) out += std::string(f) + ":\n" + test::ReadFileBytes(dir_ / f);
    // Keeps the last 3000 characters, the end of the output, where the latest messages of
    // slurmd.log stand.
    return out.substr(out.size() > 3000 ? out.size() - 3000 : 0);
  }

 private:
  fs::path dir_, conf_;
  // -1 marks a daemon that was not started. The destructor must test for it, because kill with -1
  // would signal every process the user may reach.
  pid_t ctld_ = -1, slurmd_ = -1;
  bool ready_ = false;
};

TEST(BatchRun, TheSameBatchAsASlurmJobArray) {
  if (Shell("command -v slurmctld >/dev/null && command -v slurmd >/dev/null && "
            "command -v sbatch >/dev/null && command -v sinfo >/dev/null") != 0)
    GTEST_SKIP() << "Slurm (slurmctld, slurmd, slurm-client) is not installed";
  if (geteuid() != 0) GTEST_SKIP() << "a private slurmd needs root";
  test::TempDir dir;
  // Declared after dir, so it is destroyed first: the daemons have stopped before the folder with
  // their state and logs is removed.
  SingleNodeSlurm slurm(dir.Path() / "slurm");
  if (!slurm.Ready()) GTEST_SKIP() << "the single-node Slurm did not start:\n" << slurm.Log();
  // The summary is read as soon as the command returns, so --slurm must wait for the whole array
  // to finish.
  const int code = Shell(BatchCommand(dir.Path() / "slurm-out", "--slurm"));
  EXPECT_EQ(code, 1) << test::ReadFileBytes(dir.Path() / "slurm-out.log") << slurm.Log();
  ExpectTheFixtureBatch(dir.Path() / "slurm-out");
  // One array task per row that could run, each with its output file.
  const std::string script = test::ReadFileBytes(dir.Path() / "slurm-out/batch.sbatch");
  EXPECT_NE(script.find("#SBATCH --array=1-14"), std::string::npos) << script;
  int task_logs = 0;
  for (const auto& e : fs::directory_iterator(dir.Path() / "slurm-out"))
    if (e.path().filename().string().rfind("slurm-", 0) == 0) ++task_logs;
  EXPECT_EQ(task_logs, 14);
  // The same summary as on the local cores.
  EXPECT_EQ(Shell(BatchCommand(dir.Path() / "local", "--no-parallel --jobs 4")), 1);
  // The two batches write to different folders, so the summary may hold nothing that depends on
  // the output path, the running time or the way the rows were started.
  EXPECT_EQ(test::ReadFileBytes(dir.Path() / "slurm-out/summary.csv"),
            test::ReadFileBytes(dir.Path() / "local/summary.csv"));
}

}  // namespace
}  // namespace kevo

namespace kevo {
namespace {

// A real run (BSA by interference, cell 4, scans 20 to 60, both noise removals): the batch row
// made from the radii of the test script's marks fits what the script itself fits, to the
// last digit of the report.
TEST(BatchRun, TheRealBsaRunGivesTheReportOfItsKeyScript) {
  KEVO_REQUIRE_SHARED_DATA("real/bsa-interference");
  const fs::path bsa = test::SharedDataDir() / "real" / "bsa-interference";
  std::string reason;
  const auto range = SeriesRadialRange(bsa.string(), 4, true, reason);
  ASSERT_TRUE(range) << reason;
  const std::string script =
      test::ReadFileBytes(test::SourceDir() / "tests/scripts/analysis_bsa.keys");
  // The inverse of MarkColumn: column 55 is R0 and column 1023 is R1. Between 5.8 and 7.3 cm,
  // column 539 gives (539 - 55) / 968 = 0.5 and so 6.55 cm.
  std::map<char, double> radius;
  const std::regex mouse("\\{Mouse ([0-9]+) 300\\}([MBAE])");
  for (auto it = std::sregex_iterator(script.begin(), script.end(), mouse);
       it != std::sregex_iterator(); ++it)
    radius[(*it)[2].str()[0]] =
        range->R0 + (std::stoi((*it)[1]) - 55) / 968.0 * (range->R1 - range->R0);
  ASSERT_EQ(radius.size(), 4u);
  test::TempDir dir;
  char row[512];
  // Six decimals are far finer than a column, which is about 0.0015 cm for a range of 1.5 cm, so
  // each radius leads back to the column it came from.
  std::snprintf(row, sizeof row,
                "bsa,%s,4,%.6f,%.6f,%.6f,%.6f,N,y,y,1,first=20 last=60,interference\n", bsa.c_str(),
                radius['M'], radius['B'], radius['A'], radius['E']);
  test::WriteFileBytes(
      dir.Path() / "bsa.csv",
      std::string(
          "name,folder,cell,meniscus,bottom,start,end,model,ti,ri,components,options,optics\n") +
          row);
  ASSERT_EQ(Shell("'" + (test::BinDir() / "kevo-batch").string() + "' --no-parallel --out '" +
                  (dir.Path() / "out").string() + "' '" + (dir.Path() / "bsa.csv").string() +
                  "' >'" + (dir.Path() / "log.txt").string() + "' 2>&1"),
            0)
      << test::ReadFileBytes(dir.Path() / "log.txt");
  // The key script itself, in a folder where it finds the series as runs/real/bsa-interference.
  fs::create_directories(dir.Path() / "direct" / "runs" / "real");
  fs::create_directory_symlink(bsa, dir.Path() / "direct" / "runs" / "real" / "bsa-interference");
  // The cd matters twice: the script names the series by a relative path, and t.txt is written to
  // the current folder.
  ASSERT_EQ(Shell("cd '" + (dir.Path() / "direct").string() + "' && '" +
                  (test::BinDir() / "kevo").string() + "' --keys '" +
                  (test::SourceDir() / "tests/scripts/analysis_bsa.keys").string() +
                  "' --transcript t.txt >/dev/null 2>&1 </dev/null"),
            0);
  const std::string direct = test::ReadFileBytes(dir.Path() / "direct" / "t.txt");
  const std::string batch = test::ReadFileBytes(dir.Path() / "out" / "bsa" / "transcript.txt");
  for (const char* row_label : {"Svedberg coeff. (Svedb.units)", "Diffusion coefficient  ",
                                "Standard deviation(rmsd)", "Parameter(total/estimated)"}) {
    const auto a = direct.find(row_label), b = batch.find(row_label);
    ASSERT_NE(a, std::string::npos) << row_label;
    ASSERT_NE(b, std::string::npos) << row_label;
    // Transcript lines end in CR LF, so the text from the label up to the CR is compared. Both
    // runs must print the same digits, without a tolerance.
    EXPECT_EQ(direct.substr(a, direct.find('\r', a) - a), batch.substr(b, batch.find('\r', b) - b));
  }
}

}  // namespace
}  // namespace kevo
