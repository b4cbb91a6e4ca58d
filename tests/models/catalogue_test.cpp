/*
 * Checks the numbering rules and small helpers the models rest on, without computing a
 * concentration. A letter gives a model kind, the kind gives a layout, and the layout fixes which
 * 1-based position of the parameter vector holds which quantity. Expected positions are written
 * out as literal tables, so a shifted slot fails here directly. The later tests apply that
 * numbering to the free list and the dependent D values, and check the unit conversions and the
 * running validity result.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "models/Catalogue.h"
#include "tests/util/test_util.h"

namespace kevo {
namespace {

TEST(ModelKind, LettersOfTheNineModels) {
  for (char c : std::string("HPSRNCMOD")) {
    auto kind = ModelKindFromLetter(c);
    // An assertion, not an expectation, because the next line dereferences the optional.
    ASSERT_TRUE(kind.has_value()) << c;
    EXPECT_EQ(ModelLetter(*kind), c);
  }
  // Lookup is case-sensitive: 'n' and 'h' fail although 'N' and 'H' are models.
  for (char c : std::string("AEnhZ1 ")) EXPECT_FALSE(ModelKindFromLetter(c).has_value()) << c;
}

TEST(Layout, ParameterCountsAndDPositions) {
  struct Case {
    char Letter;
    Layout Expected;
    int DIndex;
    int Npar[4];  // for 1..4 components (clamped to the model's maximum)
  };
  // Only C and N grow with components, by three positions each (amplitude, s, D): N goes 7, 10,
  // 13, 16.
  const Case cases[] = {
      {'H', Layout::LayoutA, 5, {5, 5, 5, 5}},    {'P', Layout::LayoutA, 5, {5, 5, 5, 5}},
      {'O', Layout::LayoutA, 5, {5, 5, 5, 5}},    {'D', Layout::LayoutA, 5, {5, 5, 5, 5}},
      {'C', Layout::LayoutA, 5, {5, 8, 11, 14}},  {'S', Layout::LayoutB, 6, {6, 6, 6, 6}},
      {'M', Layout::LayoutB, 6, {6, 6, 6, 6}},    {'R', Layout::LayoutC, 7, {7, 7, 7, 7}},
      {'N', Layout::LayoutC, 7, {7, 10, 13, 16}},
  };
  for (const Case& c : cases) {
    const ModelKind kind = *ModelKindFromLetter(c.Letter);
    EXPECT_EQ(LayoutOf(kind), c.Expected) << c.Letter;
    EXPECT_EQ(DIndex(kind), c.DIndex) << c.Letter;
    for (int n = 1; n <= 4; ++n) {
      EXPECT_EQ(ParameterCount(kind, n), c.Npar[n - 1]) << c.Letter << n;
      // The count must convert back to the components. A one-component model asked for 3 still
      // gives min(3, 1) = 1.
      EXPECT_EQ(ComponentCount(kind, ParameterCount(kind, n)), std::min(n, MaxComponentsOf(kind)))
          << c.Letter << n;
    }
  }
}

TEST(Layout, ComponentSlots) {
  struct Case {
    char Letter;
    int Component;
    ComponentSlots Slots;
  };
  // Component 1 has its D apart from its amplitude and s, at the layout's D index; later
  // components are consecutive triples after it. For N, component 3 starts at 7 + 3 + 1 = 11.
  const Case cases[] = {
      {'C', 1, {1, 2, 5}}, {'C', 2, {6, 7, 8}},  {'C', 3, {9, 10, 11}},  {'C', 4, {12, 13, 14}},
      {'N', 1, {1, 2, 7}}, {'N', 2, {8, 9, 10}}, {'N', 3, {11, 12, 13}}, {'N', 4, {14, 15, 16}},
      {'M', 1, {1, 2, 6}}, {'R', 1, {1, 2, 7}},  {'H', 1, {1, 2, 5}},
  };
  for (const Case& c : cases) {
    const ComponentSlots s = SlotsOf(*ModelKindFromLetter(c.Letter), c.Component);
    EXPECT_EQ(s.Amplitude, c.Slots.Amplitude) << c.Letter << c.Component;
    EXPECT_EQ(s.S, c.Slots.S) << c.Letter << c.Component;
    EXPECT_EQ(s.D, c.Slots.D) << c.Letter << c.Component;
  }
}

TEST(Layout, SAndDPositionsOfTheComponentsInUse) {
  struct Case {
    char Letter;
    int Components;
    std::vector<int> S, D;  // the positions that hold an s, a D
  };
  const Case cases[] = {
      {'N', 1, {2}, {7}},
      {'N', 2, {2, 9}, {7, 10}},
      {'N', 4, {2, 9, 12, 15}, {7, 10, 13, 16}},
      {'C', 3, {2, 7, 10}, {5, 8, 11}},
      {'M', 1, {2}, {6}},
      {'H', 1, {2}, {5}},
  };
  for (const Case& c : cases) {
    const ModelKind kind = *ModelKindFromLetter(c.Letter);
    // The loop runs one past each end of the valid positions, where both answers must be false.
    // Slots of components not in use are false too: 9 is an s for N with two components, not with
    // one.
    for (int position = 0; position <= MaxParameters + 1; ++position) {
      const bool s = std::find(c.S.begin(), c.S.end(), position) != c.S.end();
      const bool d = std::find(c.D.begin(), c.D.end(), position) != c.D.end();
      EXPECT_EQ(IsSPosition(kind, position, c.Components), s) << c.Letter << position;
      EXPECT_EQ(IsDPosition(kind, position, c.Components), d) << c.Letter << position;
    }
  }
}

TEST(ParameterVector, FreeListIsSortedUniqueAndWithinRange) {
  ParameterVector p = MakeParameterVector(ModelKind::N, 2);
  ASSERT_EQ(p.Npar, 10);
  // With Npar = 10, 0 and 11 are out of range and the second 2 is a duplicate, leaving 1, 2, 7,
  // 10.
  p.SetFree({7, 2, 2, 11, 0, 1, 10});
  ASSERT_EQ(p.NFree, 4);
  EXPECT_EQ(p.FreeIndex[0], 1);
  EXPECT_EQ(p.FreeIndex[1], 2);
  EXPECT_EQ(p.FreeIndex[2], 7);
  EXPECT_EQ(p.FreeIndex[3], 10);
  // Slots count from 0 while positions count from 1; -1 means not free.
  EXPECT_EQ(p.FreeSlotOf(7), 2);
  EXPECT_EQ(p.FreeSlotOf(3), -1);
  EXPECT_TRUE(p.IsFree(7));
  EXPECT_FALSE(p.IsFree(3));
  p.RemoveFree(2);
  ASSERT_EQ(p.NFree, 3);
  EXPECT_EQ(p.FreeIndex[1], 7);
  // Removal closes the gap and clears the vacated last entry: 1, 7, 10, 0.
  EXPECT_EQ(p.FreeIndex[3], 0);
  p.RemoveFree(5);  // not free: nothing changes
  EXPECT_EQ(p.NFree, 3);
}

TEST(Units, ScaledSAndOmega) {
  const double w2 = Omega2FromRpm(60000.0);
  EXPECT_CLOSE(w2, std::pow(2.0 * std::numbers::pi * 1000.0, 2), 1e-15);
  const double scaled = ScaledSFromSvedberg(4.4, w2);
  EXPECT_CLOSE(scaled, 4.4e-13 * w2, 1e-15);
  EXPECT_CLOSE(SvedbergFromScaledS(scaled, w2), 4.4, 1e-15);
}

TEST(DiffusionModes, DependentDWrittenBeforeAPass) {
  ModelInputs in;
  in.Relations[1] = {true, true, 2.5e-2};   // both set: fixed molar mass wins
  in.Relations[2] = {false, true, 3.0e-9};  // fixed friction ratio
  // Component 3 gets no relation, so it is the free one. The 1.0 in p[5] and p[8] must be
  // overwritten.
  ParameterVector p = MakeParameterVector(ModelKind::C, 3);
  p[2] = 1.2e-5;
  p[5] = 1.0;
  p[7] = 4.0e-6;
  p[8] = 1.0;
  p[10] = 2.0e-5;
  p[11] = 7e-7;  // free component keeps its D
  ApplyDiffusionModes(in, p);
  // Fixed molar mass gives D = K s, here 3e-7; fixed friction ratio gives D = K / sqrt(s), here
  // 3e-9 / 2e-3 = 1.5e-6.
  EXPECT_CLOSE(p[5], 1.2e-5 * 2.5e-2, 1e-15);
  EXPECT_CLOSE(p[8], 3.0e-9 / std::sqrt(4.0e-6), 1e-15);
  EXPECT_EQ(p[11], 7e-7);
}

TEST(Validity, CombinedInListOrder) {
  // Measure is the largest value; its scan is kept only while the measure is at most 1.
  struct Step {
    int Scan;
    bool Has;
    double Value;
    double Measure;
    int MeasureScan;
  };
  // Scan 5 has no validity value, so its 9.0 is ignored. Scan 8 raises the measure to 1.5, but
  // being above 1 it leaves the scan at 7.
  const Step steps[] = {
      {3, true, 0.4, 0.4, 3}, {5, false, 9.0, 0.4, 3}, {6, true, 0.2, 0.4, 3},
      {7, true, 0.9, 0.9, 7}, {8, true, 1.5, 1.5, 7},  {9, true, 1.2, 1.5, 7},
  };
  ValidityResult total;
  for (const Step& s : steps) {
    ScanState st;
    st.HasValidity = s.Has;
    st.ValidityValue = s.Value;
    total.Add(s.Scan, st);
    EXPECT_EQ(total.Measure, s.Measure) << s.Scan;
    EXPECT_EQ(total.Scan, s.MeasureScan) << s.Scan;
  }
}

}  // namespace
}  // namespace kevo
