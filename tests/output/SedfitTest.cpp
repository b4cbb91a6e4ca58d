// The SEDFIT export: data files, list file and the 84 lines of "~tmppars" for models N and
// M, on three short absorbance scans and two interference scans read by the scan reader.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "app/SedfitDialogue.h"
#include "tests/output/OutputTestRun.h"
#include "tests/util/test_util.h"

namespace kevo {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
    lines.push_back(text.substr(start, end - start));
  return lines;
}

// The values of a parameter file, line i at index i.
std::vector<double> Values(const std::string& text) {
  std::vector<double> v{0.0};
  for (const std::string& l : Lines(text)) v.push_back(std::strtod(l.c_str(), nullptr));
  return v;
}

class SedfitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    run = test::LoadFixtureRun("output/abs", ".RA1", 'R', 3);
    run.Meniscus = 5.9;
    run.HighCut = 7.2;
    run.Temperature = 20.0;
    in.Run = &run;
    in.Phi1 = 0.736;
    in.CurrentDirectory = "/home/run";
    choice.Directory = "export/";
  }

  ParameterVector ModelM(double mu) const {
    ParameterVector p = MakeParameterVector(ModelKind::M, 1);
    p[1] = 0.7;
    p[2] = ScaledSFromSvedberg(4.3, run.ReferenceOmega2);
    p[3] = 0.01;
    p[4] = 5.905;
    p[5] = mu;
    p[6] = 5.9e-7;
    return p;
  }

  // Parameter file, list file and the first data file of an export, one after the other.
  std::string Export(ParameterVector& p) {
    const auto values = SedfitParameters(in, p, choice);
    return "~tmppars:\r\n" + SedfitParameterText(values) + "list:\r\n" +
           SedfitListFile(in, choice) + "first data file:\r\n" +
           SedfitDataFile(in, p, run.ScanOrder[1], choice.Divisor);
  }

  RunData run;
  SedfitInputs in;
  SedfitChoice choice;
};

TEST_F(SedfitTest, OneAndTwoComponentFitsOfModelN) {
  ParameterVector one = test::ModelN(run, {{0.7, 4.3, 5.9e-7}}, 5.905, 7.19, 0.01);
  ParameterVector two =
      test::ModelN(run, {{0.7, 4.3, 5.9e-7}, {0.1, 6.7, 4.65e-7}}, 5.905, 7.19, 0.01);
  const std::string a = Export(one);
  const std::string b = Export(two);
  EXPECT_TRUE(test::MatchesGolden(a, "output/golden/sedfit-n1.txt"));
  EXPECT_TRUE(test::MatchesGolden(b, "output/golden/sedfit-n2.txt"));

  const auto v1 = Values(SedfitParameterText(SedfitParameters(in, one, choice)));
  const auto v2 = Values(SedfitParameterText(SedfitParameters(in, two, choice)));
  ASSERT_EQ(v1.size(), 85u);
  ASSERT_EQ(v2.size(), 85u);
  EXPECT_DOUBLE_EQ(v1[3], 0.7);
  EXPECT_DOUBLE_EQ(v1[5], 5.9);  // D in 1e-7 cm^2/s
  EXPECT_DOUBLE_EQ(v1[7], 4.3);  // s in S
  for (int i = 11; i <= 17; ++i) EXPECT_EQ(v1[i], 0.0) << i;
  // The second component: its fraction of the total, D and s.
  EXPECT_DOUBLE_EQ(v2[3], 0.8);
  EXPECT_DOUBLE_EQ(v2[11], 1);
  EXPECT_DOUBLE_EQ(v2[12], 0.125);
  EXPECT_DOUBLE_EQ(v2[14], 4.65);
  EXPECT_DOUBLE_EQ(v2[15], 1);
  EXPECT_DOUBLE_EQ(v2[16], 6.7);
  EXPECT_DOUBLE_EQ(v2[17], 1);
  for (int i = 20; i <= 35; ++i) EXPECT_EQ(v2[i], 0.0) << i;
  // Estimated radii: meniscus and bottom of the fit; model N uses the fit range's end.
  EXPECT_DOUBLE_EQ(v2[40], 5.905);
  EXPECT_DOUBLE_EQ(v2[41], 7.19);
  EXPECT_DOUBLE_EQ(v2[42], run.Scan(1).Radius[1]);
  EXPECT_DOUBLE_EQ(v2[43], run.Scan(3).Radius[static_cast<std::size_t>(run.Scan(3).LoadedPoints)]);
  EXPECT_DOUBLE_EQ(v2[68], 1);

  choice.Estimated = false;
  const auto vo = Values(SedfitParameterText(SedfitParameters(in, two, choice)));
  EXPECT_DOUBLE_EQ(vo[40], 5.9);
  EXPECT_DOUBLE_EQ(vo[41], 7.2);
}

TEST_F(SedfitTest, ModelMWithVanishingPositiveAndNegativeMu) {
  // The radius of the last loaded point, not of the fit range's end, for model M.
  run.Scan(3).LastPoint = 10;
  for (const double mu : {0.0, 0.02, -0.02}) {
    SCOPED_TRACE(mu);
    ParameterVector p = ModelM(mu);
    const std::string name = mu == 0 ? "m-zero" : mu > 0 ? "m-positive" : "m-negative";
    ParameterVector copy = p;
    EXPECT_TRUE(test::MatchesGolden(Export(copy), "output/golden/sedfit-" + name + ".txt"));
    const auto v = Values(SedfitParameterText(SedfitParameters(in, p, choice)));
    EXPECT_DOUBLE_EQ(v[41], 7.2);
    EXPECT_DOUBLE_EQ(v[43], run.Scan(3).Radius[static_cast<std::size_t>(run.Scan(3).LoadedPoints)]);
    EXPECT_EQ(v[68], 0.0);
    if (mu >= 0) {
      if (mu == 0) {
        EXPECT_EQ(p[5], 1e-20);  // kept in the parameter vector
      }
      EXPECT_NEAR(v[12], std::log10(p[5] / 0.7), 5e-7);
      EXPECT_EQ(v[21], -20.0);
      EXPECT_EQ(v[72], 1.0);
    } else {
      // s and D of a corrected single species: M = R T s / (D (1 - phi)), divided by u^2.
      const double u = 4.3 / v[7];
      EXPECT_GT(u, 1.0);
      const double molar_mass = 293.15 * 8.3166e7 * 4.3e-13 / (5.9e-7 * (1 - 0.736));
      EXPECT_NEAR(v[5] * u * u / molar_mass, 1.0, 1e-5);
      EXPECT_NEAR(v[14], 2 * v[5], 1e-5);
      EXPECT_NEAR(v[16], 1.59 * v[7], 1e-5);
      EXPECT_NEAR(v[21], 0.7, 1e-9);  // no 3000 rpm concentration: A1 / divisor
      EXPECT_NEAR(v[23], std::log10(3 * 0.02 / 0.7), 5e-7);
      EXPECT_EQ(v[39], 0.0);
      EXPECT_EQ(v[72], 0.0);
    }
  }
}

TEST_F(SedfitTest, InterferenceValuesLoseTheBaseLine) {
  RunData ip = test::LoadFixtureRun("output/ip", ".IP1", 'P', 2);
  ASSERT_NE(ip.ValueOffset, 0.0);
  in.Run = &ip;
  ParameterVector p = test::ModelN(ip, {{3.0, 4.3, 6.1e-7}}, 6.1, 7.2, 0.0);
  ParameterVector start = p;
  start[3] = 0.05;
  in.StartValues = &start;
  const std::string file = test::ReadFileBytes(test::FixturePath("output/ip/00002.IP1"));
  const auto original = Lines(file);
  for (const bool subtracted : {false, true}) {
    in.SubtractTI = subtracted;
    const auto lines = Lines(SedfitDataFile(in, p, 2, 1.0));
    ASSERT_EQ(lines.size(), original.size());  // no end line for interference data
    EXPECT_EQ(lines[0], ip.TitleLines[1]);
    EXPECT_EQ(lines[1], original[1]);
    for (std::size_t i = 2; i < lines.size(); ++i) {
      std::istringstream a(lines[i]), b(original[i]);
      double ra, va, rb, vb;
      a >> ra >> va;
      b >> rb >> vb;
      EXPECT_EQ(lines[i].substr(0, 7), original[i].substr(3, 7));
      EXPECT_NEAR(va, vb - (subtracted ? 0.1 : 0.05), 1e-4 * std::fabs(vb)) << lines[i];
    }
  }
  EXPECT_EQ(SedfitExtension('P', true), "ip9");
  EXPECT_EQ(SedfitExtension('P', false), "ip0");
}

TEST_F(SedfitTest, DialogueWritesEveryFileWithItsExtension) {
  test::TempDir tmp;
  ParameterVector p = test::ModelN(run, {{0.7, 4.3, 5.9e-7}}, 5.905, 7.19);
  const std::string dir = tmp.Path().string();
  // Empty divisor: the concentration divisor of the run (1.0); E: the fitted radii.
  test::ScriptedConsole con(dir + "{Enter}{Enter}E");
  std::string shared_dir;
  ASSERT_TRUE(writeSedfitExport(con.TextConsole, shared_dir, in, p));
  EXPECT_EQ(shared_dir, dir + "/");
  EXPECT_NE(con.Transcript.find("1.0000"), std::string::npos);
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(tmp.Path())) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"00001.ra9", "00002.ra9", "00003.ra9", "list.ra9",
                                             "~tmppars.ra9"}));
  EXPECT_EQ(Lines(test::ReadFileBytes(tmp.Path() / "list.ra9")),
            (std::vector<std::string>{dir + "/", "00001_ra9", "00002_ra9", "00003_ra9"}));
  EXPECT_EQ(Lines(test::ReadFileBytes(tmp.Path() / "~tmppars.ra9")).size(), 84u);
  // The values are written unchanged (divisor 1), each with the weight 1, and an end line.
  const auto data = Lines(test::ReadFileBytes(tmp.Path() / "00002.ra9"));
  const auto original = Lines(test::ReadFileBytes(test::FixturePath("output/abs/00002.RA1")));
  ASSERT_EQ(data.size(), original.size() + 1);
  EXPECT_EQ(data.back(), "0  0  0");
  for (std::size_t i = 2; i < original.size(); ++i) {
    std::istringstream a(data[i]), b(original[i]);
    double ra, va, wa, rb, vb;
    a >> ra >> va >> wa;
    b >> rb >> vb;
    EXPECT_DOUBLE_EQ(ra, rb);
    EXPECT_NEAR(va, vb, 1e-4 * std::fabs(vb) + 1e-12);
    EXPECT_EQ(wa, 1.0);
  }

  // O: the original radii, extension ra0; a divisor that is 0 or not a number is asked again.
  test::TempDir tmp2;
  test::ScriptedConsole con2(tmp2.Path().string() + "{Enter}0{Enter}x{Enter}2{Enter}O");
  ASSERT_TRUE(writeSedfitExport(con2.TextConsole, shared_dir, in, p));
  EXPECT_EQ(test::CountOf(con2.Transcript, "Divisor for conversion"), 3);
  const auto v = Values(test::ReadFileBytes(tmp2.Path() / "~tmppars.ra0"));
  EXPECT_DOUBLE_EQ(v[3], 0.35);
  EXPECT_DOUBLE_EQ(v[40], 5.9);
  EXPECT_TRUE(fs::exists(tmp2.Path() / "00003.ra0"));
}

TEST_F(SedfitTest, AFolderWithoutRightsIsAskedAgain) {
  test::TempDir tmp;
  ParameterVector p = test::ModelN(run, {{0.7, 4.3, 5.9e-7}}, 5.905, 7.19);
  test::ScriptedConsole con(tmp.Path().string() + "/none{Enter}" + tmp.Path().string() +
                            "{Enter}{Enter}E");
  std::string dir;
  ASSERT_TRUE(writeSedfitExport(con.TextConsole, dir, in, p));
  EXPECT_EQ(test::CountOf(con.Transcript, "device with path way"), 2);
  EXPECT_TRUE(fs::exists(tmp.Path() / "list.ra9"));
}

}  // namespace
}  // namespace kevo
