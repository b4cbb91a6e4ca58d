#include "app/LoadingQuestions.h"

#include <gtest/gtest.h>

#include "tests/Crt/crt_test_util.h"

namespace kevo {
namespace {

TEST(LoadingQuestions, AnswersAndTheQuestionsAsked) {
  struct Case {
    const char* keys;
    char source;
    bool interpolate, reference, simultaneous, outliers, bottom;
    int rows;  // questions asked
  } cases[] = {
      // Enter at the first question means new absorbance files; Enter at the outlier
      // question switches the correction on.
      {"{Enter}nnS{Enter}{Enter}", 'N', false, false, true, true, false, 6},
      {"ayoNj", 'O', true, false, false, false, true, 5},      // old files skip the 3000 rpm one
      {"I{Enter}y", 'I', false, false, true, false, true, 3},  // interference asks least
      {"nyy", 'N', true, true, true, false, false, 3},         // 3000 rpm: the rest comes later
  };
  for (const auto& c : cases) {
    test::ScriptedConsole s(c.keys);
    LoadingAnswers o = AskLoadOptions(s.console);
    EXPECT_EQ(o.Source, c.source) << c.keys;
    EXPECT_EQ(o.Options.InterpolateMissing, c.interpolate) << c.keys;
    EXPECT_EQ(o.Options.Mode3000Rpm, c.reference) << c.keys;
    EXPECT_EQ(o.Options.LoadSimultaneously, c.simultaneous) << c.keys;
    EXPECT_EQ(o.Options.CorrectOutliers, c.outliers) << c.keys;
    EXPECT_EQ(o.Options.CalculateLastBottomPoint, c.bottom) << c.keys;
    EXPECT_EQ(s.console.WhereY(), c.rows + 1) << c.keys;
    EXPECT_EQ(s.script_frontend.Remaining(), 0u) << c.keys;
  }
}

TEST(LoadingQuestions, AfterTheReferenceFileTheRunQuestionsAreAsked) {
  struct Case {
    const char* first;  // up to the 3000 rpm question
    const char* rest;   // the questions asked after the reference file
    bool simultaneous, outliers, bottom;
    int rows;  // questions asked after the reference file
  } cases[] = {
      // Absorbance: S/O, outliers and last bottom point.
      {"nny", "O{Enter}y", false, true, true, 3},
      // Interference: no S/O (always simultaneous), but the outliers.
      {"iy", "nj", true, false, true, 2},
  };
  for (const auto& c : cases) {
    test::ScriptedConsole s(std::string(c.first) + c.rest);
    LoadingAnswers o = AskLoadOptions(s.console);
    EXPECT_TRUE(o.Options.Mode3000Rpm) << c.first;
    EXPECT_TRUE(o.ReferenceFile) << c.first;
    const int before = s.console.WhereY();
    AskLoadingRest(s.console, o, true);
    EXPECT_FALSE(o.Options.Mode3000Rpm) << c.first;
    EXPECT_TRUE(o.ReferenceFile) << c.first;
    EXPECT_EQ(o.Options.LoadSimultaneously, c.simultaneous) << c.first;
    EXPECT_EQ(o.Options.CorrectOutliers, c.outliers) << c.first;
    EXPECT_EQ(o.Options.CalculateLastBottomPoint, c.bottom) << c.first;
    EXPECT_EQ(s.console.WhereY() - before, c.rows) << c.first;
    EXPECT_EQ(s.script_frontend.Remaining(), 0u) << c.first;
  }
}

TEST(LoadingQuestions, InterferenceSetsKindAndLimit) {
  test::ScriptedConsole s("in{Enter}");
  LoadingAnswers o = AskLoadOptions(s.console);
  EXPECT_EQ(o.DataKind, 'P');
  EXPECT_EQ(o.DataLabel, "(interference)");
  EXPECT_EQ(o.ValueUpperLimit, 15.0);
  EXPECT_EQ(s.console.GetScreen().RowTrimmed(1),
            "Subtraction of the whole 3000 rpm contour       (Y/N) :  N");
  // The 3000 rpm question is yellow.
  EXPECT_EQ(AttrForeground(s.console.GetScreen().At(0, 1).Attr), color::kYellow);
  test::ScriptedConsole a("o{Enter}s{Enter}{Enter}");
  LoadingAnswers b = AskLoadOptions(a.console);
  EXPECT_EQ(b.DataKind, 'R');
  EXPECT_EQ(b.DataLabel, " (absorption)");
  EXPECT_EQ(b.ValueUpperLimit, 3.0);
  // The outlier question's Enter is written as Y, the bottom point's as N.
  EXPECT_EQ(a.console.GetScreen().RowTrimmed(3),
            "correct data outlies   (Yes=default)            (Y/N) :  Y");
  EXPECT_EQ(a.console.GetScreen().RowTrimmed(4),
            "calculation of last bottom point                (Y/N) :  N");
  // The interpolation question is light magenta.
  EXPECT_EQ(AttrForeground(a.console.GetScreen().At(0, 1).Attr), color::kLightMagenta);
}

}  // namespace
}  // namespace kevo
