/*
 * Leads the operator through the sedimentation coefficient distribution as a loop: choose a
 * method, fit the averaging counts into the scan window, compute the profile, let the display
 * callback collect peak marks, then ask for new counts. A number for the last file starts another
 * pass, and an empty answer leaves the loop for the profile correction or the distribution file.
 * Results pass between the steps and to the caller through DistributionState. Its MultiComponent
 * flag is true only when the latest pass ended with marked peaks; each early exit clears it.
 */
#include "app/DistributionDialogue.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <optional>

#include "Crt/Input.h"
#include "data/DataText.h"
#include "data/DistributionFile.h"
#include "output/DistributionFileWriter.h"
#include "text/Format.h"

namespace kevo {

namespace {

// A single-key question: the keys accepted are echoed as their letter; any other key removes
// the line and asks again.
char AskAndEchoKey(Console& con, std::string_view question, std::string_view accepted) {
  const char c = AskKey(con, question, accepted);
  con.WriteLn(std::string(1, c));
  return c;
}

// A number question: empty gives nullopt; an answer that is not a number removes the line
// and asks again.
std::optional<long> AskNumber(Console& con, const std::string& question) {
  // The value is truncated toward zero, so 3.9 gives 3 and -0.5 gives 0. The finite and 1e9 limits
  // keep the conversion to long defined.
  for (;;) {
    con.Write(question);
    const std::string line = con.ReadLine(72);
    const std::string_view t = datatext::Trim(line);
    if (t.empty()) return std::nullopt;
    if (auto v = datatext::ToNumber(t); v && std::isfinite(*v) && std::fabs(*v) < 1e9) {
      return static_cast<long>(std::trunc(*v));
    }
    RemoveAnsweredRow(con);
  }
}

// The method: R radial, C the c(s) distribution (when offered), every other key T; the
// letter chosen is echoed.
char AskMethod(Console& con, bool sedimentation) {
  con.Write("Calculate (R)adial or (T)ime derivativ           (R/T) :  ");
  const std::uint8_t key = con.ReadKey();
  // A zero byte announces an extended key. Its second byte is read here, or it would be taken as
  // the answer to the next question; the zero itself then falls to T.
  if (key == 0) con.ReadKeyInLine();
  const char upper = static_cast<char>(std::toupper(key));
  const char chosen = upper == 'R' || (upper == 'C' && sedimentation) ? upper : 'T';
  con.WriteLn(std::string(1, chosen));
  return chosen;
}

}  // namespace

bool DistributionOffered(const RunData& run) {
  return run.DataKind == 'P' || run.Options.InterpolateMissing || run.Cell == 9;
}

DistributionExit RunDistributionDialogue(Console& con, const RunData& run, DistributionState& st,
                                         const DistributionContext& ctx, const PeakMarker& mark) {
  con.TextColor(color::kLightMagenta);
  // Y and J both accept the offer; N alone declines it.
  if (AskAndEchoKey(con, "Calculate Sedimentation Coefficient distribution (Y/N) :  ", "YJN") ==
      'N') {
    st.MultiComponent = false;
    return DistributionExit::NotRequested;
  }
  int last = run.SecondSeriesStart > 0 ? run.SecondSeriesStart : run.WindowEnd;
  st.ClearPeaks();

  for (;;) {
    // Method and the counts that fit in the window.
    const char key = AskMethod(con, static_cast<bool>(ctx.SedimentationDistribution));
    if (key == 'C') {
      st.MultiComponent = false;
      con.TextColor(color::kWhite);
      ctx.SedimentationDistribution();
      return DistributionExit::FitSetup;
    }
    const bool radial = key == 'R';
    const DistributionMethod method =
        radial ? DistributionMethod::Radial : DistributionMethod::Time;
    const DistributionMethod other = radial ? DistributionMethod::Time : DistributionMethod::Radial;
    // The averaging count is the number of files less one, and count + spacing is the distance the
    // group needs inside the window. With a window of 1 to 10, room is 9, so a count of 4 and a
    // spacing of 5 just fit.
    int count = st.AveragingCount(method, run.DataKind);
    int spacing = radial ? 0 : st.TimeSpacing;
    const int room = run.WindowEnd - run.WindowStart;
    // When the method's own count does not fit, the other method's count is tried, then the
    // smallest group: one scan for the radial method, two for the time method. The smallest group
    // can still fail the test below, as the time method does with a window of one scan.
    if (count + spacing > room) count = st.AveragingCount(other, run.DataKind);
    if (count + spacing > room) {
      count = 0;
      spacing = radial ? 0 : 1;
    }
    if (run.WindowEnd < count + spacing + run.WindowStart) {
      st.MultiComponent = false;
      return DistributionExit::Skipped;
    }
    last = std::min(last, run.WindowEnd);

    // Plateau, group and the distribution.
    std::optional<StatusWhile> busy(std::in_place, con,
                                    "distribution: computing from " +
                                        std::to_string(run.WindowEnd - run.WindowStart + 1) +
                                        " scans");
    const PlateauSearch plateau = SearchPlateau(run, last, DistributionStep(run));
    DistributionGroup group;
    // Counts back from the last position the plateau search returned: position 20 with count 4 and
    // spacing 5 gives 11. Positions start at 1, hence the lower bound.
    group.First = std::max(plateau.LastPosition - count - spacing, 1);
    group.AveragingCount = count;
    group.Spacing = spacing;
    st.Method = method;
    st.Profile = ComputeDistribution(run, method, group, plateau.PlateauPoint);
    busy.reset();

    // The operator's marks; the fractions of the previous pass weight the new s values.
    st.Marks = mark(run, st);
    std::vector<DistributionPeak> peaks = PeaksFromMarks(st.Marks);
    for (std::size_t i = 0; i < peaks.size(); ++i) {
      peaks[i].Fraction = i < st.Peaks.size() ? st.Peaks[i].Fraction : 0.0;
    }
    if (peaks.empty()) {
      st.Peaks.clear();
      st.MultiComponent = false;
      con.TextColor(color::kWhite);
      return DistributionExit::FitSetup;
    }
    st.MultiComponent = true;
    // The mean uses the fractions carried over by index, so it must be taken before
    // SetPeakFractions replaces them. It is also kept for the profile correction after the loop.
    const double mean_s = WeightedPeakS(peaks);
    ComputePeakHeights(*st.Profile, peaks, mean_s);
    st.CorrectionS = mean_s;
    const WidthEstimate est = EstimateDistributionDiffusion(*st.Profile, peaks, st.Marks.Chosen[1]);
    // Without an estimate the former diffusion value stays.
    if (est.Diffusion) st.DistributionDiffusion = *est.Diffusion;
    st.AnalysedPeak = est.AnalysedPeak;
    SetPeakFractions(peaks);
    st.Peaks = peaks;

    // New averaging count and last file.
    if (auto n = AskNumber(
            con, "Designate new number of files for averaging     " + IntStr(count) + "-10 :  ")) {
      // An answer of 12 is limited to 10 files and stored as 9. The count belongs to the method
      // just used and is read again at the top of a later pass with that method.
      const long files = std::clamp(*n, 1L, 10L);
      count = static_cast<int>(files) - 1;
      st.AveragingCount(method, run.DataKind) = count;
    }
    con.TextColor(color::kYellow);
    const auto new_last = AskNumber(con, "Designate new last file for distribution plot  " +
                                             IntStr(run.WindowStart + count + spacing) + "-" +
                                             IntStr(run.WindowEnd) + " :  ");
    // Any number repeats the calculation, even the last file already in use.
    if (!new_last) break;
    if (*new_last > run.WindowEnd) {
      con.TextColor(color::kWhite);
      con.WriteLn("the window ends at file " + IntStr(run.WindowEnd) + ": that is the last file");
    }
    last = static_cast<int>(
        std::clamp<long>(*new_last, run.WindowStart - 1 + count + spacing, run.WindowEnd));
  }

  // Profile correction, or the distribution file of the radial derivative.
  if (st.Method == DistributionMethod::Time) {
    // Only the profile of the last pass gets here. A distribution file that cannot be written is
    // reported and the dialogue goes on.
    ApplyProfileCorrection(*st.Profile, st.CorrectionS);
  } else if (auto err = WriteDistributionFile(ctx.OutputFolder, ctx.ScanFileName, run, *st.Profile,
                                              0.736)) {
    con.TextColor(color::kWhite);
    con.WriteLn("distribution file not written: " + *err);
  }

  const bool menu = AskYesNo(con, "Go directly for producing the distribution plot  (Y/N) :  ");
  const DistributionExit exit = menu ? DistributionExit::OptionMenu : DistributionExit::FitSetup;
  con.TextColor(color::kWhite);
  return exit;
}

}  // namespace kevo
