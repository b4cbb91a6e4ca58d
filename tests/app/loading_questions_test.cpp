#include "app/LoadingQuestions.h"

#include <gtest/gtest.h>

#include "tests/Crt/crt_test_util.h"

namespace kevo {
namespace {

TEST(LoadingQuestions, AnswersAndTheQuestionsAsked) {
  struct Case {
    const char* Keys;
    char Source;
    bool Interpolate, Reference, Simultaneous, Outliers, Bottom;
    int Rows;  // questions asked
  } cases[] = {
      // Enter at the first question means new absorbance files; Enter at the outlier
      // question switches the correction on.
      {"{Enter}nnS{Enter}{Enter}", 'N', false, false, true, true, false, 6},
      {"ayoNj", 'O', true, false, false, false, true, 5},      // old files skip the 3000 rpm one
      {"I{Enter}y", 'I', false, false, true, false, true, 3},  // interference asks least
      {"nyy", 'N', true, true, true, false, false, 3},         // 3000 rpm: the rest comes later
  };
  for (const auto& c : cases) {
    test::ScriptedConsole s(c.Keys);
    LoadingAnswers o = AskLoadOptions(s.TextConsole);
    EXPECT_EQ(o.Source, c.Source) << c.Keys;
    EXPECT_EQ(o.Options.InterpolateMissing, c.Interpolate) << c.Keys;
    EXPECT_EQ(o.Options.Mode3000Rpm, c.Reference) << c.Keys;
    EXPECT_EQ(o.Options.LoadSimultaneously, c.Simultaneous) << c.Keys;
    EXPECT_EQ(o.Options.CorrectOutliers, c.Outliers) << c.Keys;
    EXPECT_EQ(o.Options.CalculateLastBottomPoint, c.Bottom) << c.Keys;
    EXPECT_EQ(s.TextConsole.WhereY(), c.Rows + 1) << c.Keys;
    EXPECT_EQ(s.Script.Remaining(), 0u) << c.Keys;
  }
}

TEST(LoadingQuestions, AfterTheReferenceFileTheRunQuestionsAreAsked) {
  struct Case {
    const char* First;  // up to the 3000 rpm question
    const char* Rest;   // the questions asked after the reference file
    bool Simultaneous, Outliers, Bottom;
    int Rows;  // questions asked after the reference file
  } cases[] = {
      // Absorbance: S/O, outliers and last bottom point.
      {"nny", "O{Enter}y", false, true, true, 3},
      // Interference: no S/O (always simultaneous), but the outliers.
      {"iy", "nj", true, false, true, 2},
  };
  for (const auto& c : cases) {
    test::ScriptedConsole s(std::string(c.First) + c.Rest);
    LoadingAnswers o = AskLoadOptions(s.TextConsole);
    EXPECT_TRUE(o.Options.Mode3000Rpm) << c.First;
    EXPECT_TRUE(o.ReferenceFile) << c.First;
    const int before = s.TextConsole.WhereY();
    AskLoadingRest(s.TextConsole, o, true);
    EXPECT_FALSE(o.Options.Mode3000Rpm) << c.First;
    EXPECT_TRUE(o.ReferenceFile) << c.First;
    EXPECT_EQ(o.Options.LoadSimultaneously, c.Simultaneous) << c.First;
    EXPECT_EQ(o.Options.CorrectOutliers, c.Outliers) << c.First;
    EXPECT_EQ(o.Options.CalculateLastBottomPoint, c.Bottom) << c.First;
    EXPECT_EQ(s.TextConsole.WhereY() - before, c.Rows) << c.First;
    EXPECT_EQ(s.Script.Remaining(), 0u) << c.First;
  }
}

TEST(LoadingQuestions, InterferenceSetsKindAndLimit) {
  test::ScriptedConsole s("in{Enter}");
  LoadingAnswers o = AskLoadOptions(s.TextConsole);
  EXPECT_EQ(o.DataKind, 'P');
  EXPECT_EQ(o.DataLabel, "(interference)");
  EXPECT_EQ(o.ValueUpperLimit, 15.0);
  EXPECT_EQ(s.TextConsole.GetScreen().RowTrimmed(1),
            "Subtraction of the whole 3000 rpm contour       (Y/N) :  N");
  // The 3000 rpm question is yellow.
  EXPECT_EQ(AttrForeground(s.TextConsole.GetScreen().At(0, 1).Attr), color::kYellow);
  test::ScriptedConsole a("o{Enter}s{Enter}{Enter}");
  LoadingAnswers b = AskLoadOptions(a.TextConsole);
  EXPECT_EQ(b.DataKind, 'R');
  EXPECT_EQ(b.DataLabel, " (absorption)");
  EXPECT_EQ(b.ValueUpperLimit, 3.0);
  // The outlier question's Enter is written as Y, the bottom point's as N.
  EXPECT_EQ(a.TextConsole.GetScreen().RowTrimmed(3),
            "correct data outlies   (Yes=default)            (Y/N) :  Y");
  EXPECT_EQ(a.TextConsole.GetScreen().RowTrimmed(4),
            "calculation of last bottom point                (Y/N) :  N");
  // The interpolation question is light magenta.
  EXPECT_EQ(AttrForeground(a.TextConsole.GetScreen().At(0, 1).Attr), color::kLightMagenta);
}

}  // namespace
}  // namespace kevo
