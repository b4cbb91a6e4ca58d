// Option Z writes the plot file and, beside it, its SVG and PDF pictures: the real kevo program
// driven by key scripts, the pictures read back (SVG elements counted against the commands of
// the plot file, the PDF rendered by poppler and its text extracted).
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "tests/app/analysis_rig.h"
#include "tests/util/test_util.h"

namespace kevo {
namespace {

namespace fs = std::filesystem;

using test::AnalysisRig;

// Runs `command` in the rig's folder; its exit code.
int ShellIn(const AnalysisRig& rig, const std::string& command) {
  const int status = std::system(("cd '" + rig.Path().string() + "' && " + command).c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::size_t Count(const std::string& text, const std::regex& re) {
  return static_cast<std::size_t>(
      std::distance(std::sregex_iterator(text.begin(), text.end(), re), std::sregex_iterator()));
}

// What the plot file draws, counted on its own commands: circles (CI), long pen-down runs
// (the fitted curves: one line per PD command, at least 20 in a row) and label characters.
struct HgLCounts {
  std::size_t Circles = 0, Curves = 0, Characters = 0;
};
HgLCounts CountHgl(const std::string& hgl) {
  HgLCounts n;
  n.Circles = Count(hgl, std::regex(";CI[0-9]+;"));
  std::size_t run = 0;
  std::size_t start = 0;
  while (start < hgl.size()) {
    std::size_t end = hgl.find("\r\n", start);
    if (end == std::string::npos) end = hgl.size();
    const bool pd = hgl.compare(start, 2, "PD") == 0;
    run = pd ? run + 1 : 0;
    if (run == 20) ++n.Curves;
    start = end + 2;
  }
  const std::regex label("LB([^\x03]*)\x03");
  for (auto it = std::sregex_iterator(hgl.begin(), hgl.end(), label); it != std::sregex_iterator();
       ++it)
    for (char c : (*it)[1].str())
      if (c != ' ' && c != '\r' && c != '\n') ++n.Characters;
  return n;
}

// The drawing of the SVG (its glyph definitions left out): stroked circles (arcs, no fill),
// polylines of at least 20 vertices, and glyph uses.
HgLCounts CountSvg(std::string svg) {
  const std::size_t defs_end = svg.find("</defs>");
  if (defs_end != std::string::npos) svg = svg.substr(defs_end);
  HgLCounts n;
  const std::regex path("<path style=\"([^\"]*)\" d=\"([^\"]*)\"");
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), path); it != std::sregex_iterator();
       ++it) {
    const std::string style = (*it)[1], d = (*it)[2];
    if (d.find('C') != std::string::npos) {
      if (style.find("fill:none") != std::string::npos) ++n.Circles;
    } else if (Count(d, std::regex("[ML] ")) >= 20) {
      ++n.Curves;
    }
  }
  n.Characters = Count(svg, std::regex("<use "));
  return n;
}

TEST(PlotPictures, SvgHoldsThePointsCurvesAndTextsOfThePlotFile) {
  struct Case {
    const char* Script;
    const char* Name;
    std::size_t Curves;  // fitted curves: one per drawn scan, none when not asked
  } cases[] = {
      {"analysis_plot.keys", "fit", 0},
      {"analysis_plot_paper.keys", "paper", 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Script);
    AnalysisRig rig;
    ASSERT_EQ(rig.Run(c.Script).Code, 0);
    const std::string hgl = test::ReadFileBytes(rig.Path() / (std::string(c.Name) + ".HGL"));
    const std::string svg = test::ReadFileBytes(rig.Path() / (std::string(c.Name) + ".svg"));
    ASSERT_TRUE(fs::exists(rig.Path() / (std::string(c.Name) + ".pdf")));
    const HgLCounts want = CountHgl(hgl);
    const HgLCounts got = CountSvg(svg);
    EXPECT_GT(want.Circles, 100u);
    EXPECT_EQ(got.Circles, want.Circles);
    EXPECT_EQ(want.Curves, c.Curves);
    EXPECT_EQ(got.Curves, want.Curves);
    EXPECT_EQ(got.Characters, want.Characters);
    EXPECT_EQ(svg.rfind("<?xml", 0), 0u);
    EXPECT_NE(svg.find("</svg>"), std::string::npos);
  }
}

// The PDF is the same picture: poppler renders it with the pens' colours on a white page, and
// the legends and the name label come back as text.
TEST(PlotPictures, PdfRendersWithThePensAndTheTexts) {
  if (std::system("command -v pdftoppm >/dev/null && command -v pdftotext >/dev/null") != 0)
    GTEST_SKIP() << "poppler-utils (pdftoppm, pdftotext) not installed";
  AnalysisRig rig;
  ASSERT_EQ(rig.Run("analysis_plot_paper.keys").Code, 0);
  ASSERT_EQ(ShellIn(rig, "pdftotext paper.pdf paper.txt && pdftoppm -r 40 paper.pdf page"), 0);
  std::string text = test::ReadFileBytes(rig.Path() / "paper.txt");
  std::erase_if(text, [](char ch) { return ch == ' ' || ch == '\n' || ch == '\f'; });
  EXPECT_NE(text.find("radius[cm]"), std::string::npos) << text;
  EXPECT_NE(text.find("absorbance"), std::string::npos) << text;
  EXPECT_NE(text.find("runs/sim/exactpaper"), std::string::npos) << text;

  const std::string ppm = test::ReadFileBytes(rig.Path() / "page-1.ppm");
  std::smatch head;
  ASSERT_TRUE(std::regex_search(ppm, head, std::regex("^P6\\s+([0-9]+)\\s+([0-9]+)\\s+255\\s")));
  const std::size_t w = std::stoul(head[1]), h = std::stoul(head[2]);
  // The page of the PDF is the page of the SVG (points), and holds the 20 cm of the plot.
  const std::string svg = test::ReadFileBytes(rig.Path() / "paper.svg");
  std::smatch size;
  ASSERT_TRUE(
      std::regex_search(svg, size, std::regex("width=\"([0-9.]+)pt\" height=\"([0-9.]+)pt\"")));
  EXPECT_NEAR(static_cast<double>(w), std::stod(size[1]) / 72 * 40, 1.0);
  EXPECT_NEAR(static_cast<double>(h), std::stod(size[2]) / 72 * 40, 1.0);
  EXPECT_GT(std::stod(size[1]), 20.0 / 2.54 * 72);
  const std::string pixels = ppm.substr(static_cast<std::size_t>(head.length(0)));
  ASSERT_EQ(pixels.size(), w * h * 3);
  std::size_t white = 0, red = 0, blue = 0, black = 0;
  for (std::size_t i = 0; i < pixels.size(); i += 3) {
    const int r = static_cast<unsigned char>(pixels[i]);
    const int g = static_cast<unsigned char>(pixels[i + 1]);
    const int b = static_cast<unsigned char>(pixels[i + 2]);
    if (r > 240 && g > 240 && b > 240) ++white;
    if (r > 150 && g < 90 && b < 90) ++red;
    if (b > 150 && r < 90 && g < 90) ++blue;
    if (r < 60 && g < 60 && b < 60) ++black;
  }
  const std::size_t all = w * h;
  EXPECT_GT(white, all / 2);    // a white page
  EXPECT_GT(red, all / 500);    // scans in pen 2 ...
  EXPECT_GT(blue, all / 500);   // ... and pen 4
  EXPECT_GT(black, all / 500);  // frame, ticks and texts in pen 1
}

}  // namespace
}  // namespace kevo

namespace kevo {
namespace {

// The distribution as a two-column table beside the distribution file: a header naming s and
// g*(s), the same ordinates as the distribution file, s rising, and the peaks of the
// simulated components (4.0 S and 9.0 S) where they are.
TEST(DistributionTable, TheDistributionAsTwoColumns) {
  AnalysisRig rig;
  ASSERT_EQ(rig.Run("analysis_n_distribution.keys").Code, 0);
  const std::string table = test::ReadFileBytes(rig.Path() / "two-component.distribution.txt");
  const std::string fht = test::ReadFileBytes(rig.Path() / "two-component.FHT");
  ASSERT_EQ(table.rfind("s [S]\tg*(s)\n", 0), 0u);
  std::vector<std::pair<double, double>> rows;
  const std::regex row("([-0-9.e+]+)\t([-0-9.e+]+)\n");
  for (auto it = std::sregex_iterator(table.begin(), table.end(), row);
       it != std::sregex_iterator(); ++it)
    rows.emplace_back(std::stod((*it)[1]), std::stod((*it)[2]));
  // The distribution file: two header lines, then one ordinate per line.
  std::vector<double> ordinates;
  const std::regex line("\r\n *([-0-9.E+]+)(?=\r\n)");
  const std::size_t body = fht.find("\r\n", fht.find("\r\n") + 2);
  for (auto it = std::sregex_iterator(fht.begin() + static_cast<long>(body), fht.end(), line);
       it != std::sregex_iterator(); ++it)
    ordinates.push_back(std::stod((*it)[1]));
  ASSERT_GT(rows.size(), 100u);
  ASSERT_EQ(rows.size(), ordinates.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_CLOSE_ABS(rows[i].second, ordinates[i], 1e-7, 1e-12) << i;
    if (i > 0) {
      EXPECT_GT(rows[i].first, rows[i - 1].first) << i;
    }
  }
  auto peak = [&](double lo, double hi) {
    std::pair<double, double> best{0, -1e300};
    for (const auto& r : rows)
      if (r.first >= lo && r.first <= hi && r.second > best.second) best = r;
    return best.first;
  };
  EXPECT_NEAR(peak(2, 6), 4.0, 0.15);
  EXPECT_NEAR(peak(6, 12), 9.0, 0.3);
}

}  // namespace
}  // namespace kevo
