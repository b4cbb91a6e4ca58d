/*
 * Conducts the console dialogue that turns loaded scans into a ready fit: each question writes its
 * answer into the run data or the analysis state, which the later questions read. RunFitSetup is
 * the driver and enters the sequence at a chosen point, so earlier answers stay in force. The
 * parameter vector is first given start values, then some positions are fixed and their values
 * typed, then D may be tied to s, and last the model is evaluated once to catch unusable values.
 * That order matters, since each of these steps works on the vector the one before has left.
 */
#include "app/FitSetup.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <optional>

#include "Crt/Input.h"
#include "app/AnalysisInput.h"
#include "app/FitSequence.h"
#include "fit/DampedLeastSquares.h"
#include "results/Derived.h"
#include "results/Solvent.h"
#include "text/Format.h"

namespace kevo {

namespace {

// ---- Parameter names and the parameter list

// The parameter list as written, one entry per console line, each line made of the names of
// its parameters with the blanks that align them.
std::vector<std::vector<std::string>> ListPieces(ModelKind kind, int components) {
  // The numbers in these texts are the positions in the parameter vector, and ParameterName
  // searches them by number, so a change of layout must be made here too.
  switch (LayoutOf(kind)) {
    case Layout::LayoutA: {
      std::vector<std::vector<std::string>> lines = {
          {" 1. initial absorbance    ", "2. Svedberg coeff.           ", "3. base line     "},
          {" 4. meniscus radius       ", "5. diff.coeff. or Molmass    "}};
      // Each further component takes three numbers. The amplitude goes at the end of the line
      // already begun, s and D open a new one: two components add 6 to the second line and 7 and 8
      // as a third.
      if (components >= 2) {
        lines.back().push_back("6. initial absorbance 2");
        lines.push_back({" 7. Svedberg coeff.2      ", "8. diff.coeff.or Molmass 2   "});
      }
      if (components >= 3) {
        lines.back().push_back("9. initial absorbance 3");
        lines.push_back({"10. Svedberg coeff.3     ", "11. diff.coeff.or Molmass 3  "});
      }
      if (components >= 4) {
        lines.back().push_back("12. initial absorbance 4");
        lines.push_back({"13. Svedberg coeff.4     ", "14. diff.coeff.or Molmass 4"});
      }
      return lines;
    }
    case Layout::LayoutB:
      // The component count has no effect here; this layout lists one component only.
      return {{"1. initial absorbance     ", "2. Svedberg coeff.          ", "3. base line"},
              {"4. meniscus radius        ", "5. S-conc.-parameter        "},
              {"6. diff.coeff. or mass"}};
    case Layout::LayoutC: {
      std::vector<std::vector<std::string>> lines = {
          {" 1. initial absorbance         ", "2. Svedberg coeff.        ", "3. base line"},
          {" 4. meniscus radius            ", "5. bottom radius          ",
           "6. rotation parameter"},
          {" 7. diff.coeff.or Molmass      "}};
      // Here the amplitude and s of a further component both join the last line and only D opens a
      // new one, so 8 and 9 follow 7 and 10 stands on the next line.
      if (components >= 2) {
        lines.back().push_back("8. initial absorbance 2   ");
        lines.back().push_back("9. Svedberg coeff.2");
        lines.push_back({"10. diff.coeff.or Molmass 2   "});
      }
      if (components >= 3) {
        lines.back().push_back("11. initial absorbance 3  ");
        lines.back().push_back("12. Svedberg coeff.3 ");
        lines.push_back({"13. diff.coeff.or Molmass 3   "});
      }
      if (components >= 4) {
        lines.back().push_back("14. initial absorbance 4  ");
        lines.back().push_back("15. Svedberg coeff.4 ");
        lines.push_back({"16. diff.coeff.or Molmass 4"});
      }
      return lines;
    }
  }
  return {};
}

std::string Trim(const std::string& s) {
  // A string of blanks alone has no first non-blank position and must leave here, before the
  // substr arithmetic.
  const auto a = s.find_first_not_of(' ');
  if (a == std::string::npos) return "";
  const auto b = s.find_last_not_of(' ');
  return s.substr(a, b - a + 1);
}

// ---- Small helpers

std::string Fixed(double x, int width, int decimals) { return FormatFixed(x, width, decimals); }

// ---- The steps of the set-up

void AskSlitSpeed(Console& console, RunData& run) {
  if (run.DataKind == 'R') {
    // Slit speed in mm/s and scan time in s/cm convert into each other as 10 / x. With
    // RadialStepUnits 30 the default is 1200 / 30 = 40 s/cm, shown as 10 / 40 = 0.25 mm/s, the
    // same as 30 / 120. A step of zero gives 0 instead of a division by zero.
    const double default_time = run.RadialStepUnits > 0 ? 10.0 * 120.0 / run.RadialStepUnits : 0.0;
    // A scan time of zero means no correction and is kept, so the question then offers 0.0000; a
    // value other than zero is replaced by the default for the present step.
    if (run.ScanTimePerCm != 0.0) run.ScanTimePerCm = default_time;
    const double shown = run.ScanTimePerCm != 0.0 ? 10.0 / run.ScanTimePerCm : 0.0;
    const std::string question = "slit speed(mm/sec)(" + Fixed(shown, 6, 4) +
                                 "=default,if no replic) " +
                                 Fixed(run.RadialStepUnits / 120.0, 6, 4) + " :  ";
    const auto v = AskNumber(console, question, Fixed(shown, 6, 4), AnswerStart::Digit);
    // Without an answer the unrounded scan time stays. A typed speed of practically zero switches
    // the correction off instead of dividing by it.
    if (v) run.ScanTimePerCm = *v > 1e-10 ? 10.0 / *v : 0.0;
  } else {
    run.ScanTimePerCm = 0.0;
  }
  for (int s = 1; s <= run.ScanCount; ++s) {
    DataSet& d = run.Scan(s);
    // Radius counts from 1. A scan without points takes the reference radius, which makes its
    // correction zero.
    const double r1 = d.PointCount() > 0 ? d.Radius[1] : run.ReferenceFirstRadius;
    // The slit reaches a scan that begins farther out later: at 40 s/cm, a first point 0.05 cm
    // beyond the reference adds 2 s. ScanTime itself is not altered, so asking again does not add
    // the correction twice.
    d.EffectiveScanTime = d.ScanTime + (r1 - run.ReferenceFirstRadius) * run.ScanTimePerCm;
  }
}

void AskSolventConstants(Console& console, AnalysisState& st) {
  SolventConstants& sol = st.Solvent;
  console.TextColor(color::kLightMagenta);
  const std::string v = Fixed(sol.PartialSpecificVolume[0], 8, 6);
  if (auto a = AskNumber(console, "partial specific volume          (standard)  " + v + "  :  ", v,
                         AnswerStart::ZeroPoint))
    sol.PartialSpecificVolume[0] = *a;
  // VbarAsked is indexed by component number from 1, while PartialSpecificVolume is indexed from
  // 0; both entries here belong to component 1.
  st.VbarAsked[1] = true;
  console.TextColor(color::kWhite);
  const std::string rho = Fixed(sol.Density, 8, 6);
  if (auto a = AskNumber(console, "specific density (rho)           (standard)  " + rho + "  :  ",
                         rho, AnswerStart::Digit, true))
    sol.Density = *a;
  const std::string eta = Fixed(sol.Viscosity, 8, 6);
  if (auto a = AskNumber(console, "viscosity of solution(water=standard cpoise) " + eta + "  :  ",
                         eta, AnswerStart::Digit, true))
    sol.Viscosity = *a;
  // Comes after the volume and density answers so that the derived buoyancy terms do not remain
  // those of the old constants.
  sol.UpdateBuoyancy();
}

void AskNoise(Console& console, const RunData& run, AnalysisState& st) {
  console.TextColor(color::kYellow);
  // J counts as yes like Y, and Enter counts as no and is echoed as N.
  char k = AskKey(console, "Eliminate radial independent (RI) noise          (Y/N) :  ", "YNJ\r");
  st.Settings.EliminateRI = k == 'Y' || k == 'J';
  console.WriteLn(k == '\r' ? "N" : std::string(1, k));
  // Cleared before the condition is looked at, so a yes from an earlier set-up cannot stay in
  // force when the question is not offered.
  st.Settings.EliminateTI = false;
  const bool ti_offered = (run.DataKind == 'P' && !st.ContourSubtracted) ||
                          (run.DataSource == 'N' && run.Options.InterpolateMissing);
  if (ti_offered) {
    k = AskKey(console, "Eliminate time independent   (TI) noise          (Y/N) :  ", "YNJ\r");
    st.Settings.EliminateTI = k == 'Y' || k == 'J';
    console.WriteLn(k == '\r' ? "N" : std::string(1, k));
  }
}

const char* const kModelMenu[10] = {
    "(H) synthetic boundary Hiester+Vermeulen (without  boundaries)  Fujita  2.162",
    "(P) synthetic boundary    lnx-tau        (without  boundaries)  Fujita  2.147",
    "(S) synthetic boundary    S=So(1-c*k)    (without  boundaries)  Fujita  2.115",
    "(R) synthetic boundary    (with Bottom  not meniscus boundary)      Vantor    ",
    "(N) standard sector cell  (with Meniscus and  Bottom boundary)       and     ",
    "(C) \" improved faxen type solution    (only Meniscus boundary)      Quelin    ",
    "(M) \" faxen type solution S=So(1-c*k) (only Meniscus boundary)       2001     ",
    "(O) \" faxen type solution (only Meniscus not  bottom boundary)  Holladay 1979",
    "(L) standard sector cell  Lamm equation by finite elements (Meniscus+Bottom) ",
    "(D) \" faxen type solution (only Meniscus not  bottom boundary)  Philo    1997:",
};

ModelKind AskModel(Console& console) {
  console.TextColor(color::kLightMagenta);
  for (;;) {
    for (int i = 0; i < 10; ++i) {
      console.Write(kModelMenu[i]);
      // The tenth line gets no line break, so the cursor stays on its row. WhereY then gives the
      // row for the echo of the key, and nine rows above it is the start of the menu for a repeat.
      if (i < 9) console.WriteLn();
    }
    const int row = console.WhereY();
    const char key = static_cast<char>(ReadPlainKey(console));
    if (auto kind = ModelKindFromLetter(key)) {
      console.GotoXY(79, row);
      console.WriteLn(std::string(1, key));
      return *kind;
    }
    // Written again over itself (the rows may have scrolled when the menu reached the
    // bottom of the screen).
    console.GotoXY(1, std::max(1, row - 9));
  }
}

int ComponentsForModel(ModelKind kind, const AnalysisState& st) {
  // The other models are fitted with one component whatever the distribution shows.
  if (kind != ModelKind::N && kind != ModelKind::C && kind != ModelKind::L) return 1;
  const DistributionState& d = st.Distribution;
  if (!d.MultiComponent) return 1;
  int n = 0;
  for (const auto& peak : d.Peaks)
    if (peak.S > 0.0) ++n;
  // Peaks with s of zero or below are not counted. No usable peak still gives one component, and
  // more peaks than the models can hold are cut to MaxComponents.
  return std::clamp(n, 1, MaxComponents);
}

void AskComponentVolumes(Console& console, AnalysisState& st) {
  console.TextColor(color::kYellow);
  for (int c = 1; c <= st.Components; ++c) {
    // A reference into the array, so the answer is stored directly; without an answer the volume
    // keeps its full precision, not the six decimals shown.
    double& v = st.Solvent.PartialSpecificVolume[c - 1];
    const std::string shown = Fixed(v, 8, 6);
    if (auto a = AskNumber(console, std::to_string(c) + ". part.spec.vol.  " + shown + "  :  ",
                           shown, AnswerStart::ZeroPoint))
      v = *a;
    st.VbarAsked[c] = true;
  }
  st.Solvent.UpdateBuoyancy();
}

// True where the last fit was one of model N of the components now chosen for model L.
bool FollowsFitOfModelN(const AnalysisState& st) {
  // Both the previous letter and the kind of the vector must say N, and the component counts must
  // agree, because the values are taken over position by position. The result is read here too, so
  // it may be cleared only after this test.
  return st.Model == ModelKind::L && st.PreviousModel == ModelLetter(ModelKind::N) &&
         st.Params.Kind == ModelKind::N && st.Params.Components() == st.Components &&
         st.Result.Termination != FitTermination::NotRun && !FitFailed(st.Result.Termination);
}

// New start values: the estimation from the data, and components from the distribution (for
// model L after a fit of N, that fit's values).
void NewStartValues(Console& console, const RunData& run, const PreparationState& prep,
                    AnalysisState& st, bool damping_asked) {
  // The copy has to be taken before the next statement replaces st.Params, which holds the fitted
  // values.
  const std::optional<ParameterVector> fitted_n =
      FollowsFitOfModelN(st) ? std::optional(st.Params) : std::nullopt;
  st.Params = MakeParameterVector(st.Model, st.Components);
  EstimationInputs in;
  in.Kind = st.Model;
  in.EliminateTI = st.Settings.EliminateTI;
  in.ContourSubtracted = st.ContourSubtracted;
  in.Vbar1 = st.Solvent.Vbar(1);
  in.Density = st.Solvent.Density;
  StartEstimate e = EstimateStartValues(run, in);
  // The fallback is tried only when a reason for doubt is returned, and the message appears only
  // when the fallback reports that it was applied.
  if (const std::string why = ImplausibleStart(run, e);
      !why.empty() && ApplyBoundaryFallback(run, in, e)) {
    console.TextColor(color::kYellow);
    console.WriteLn("start values from scan differences: " + why);
  }
  ApplyStartEstimate(run, e, st.Params);
  st.AMax = e.AMax;
  st.DisplayOffset = e.DisplayOffset;
  // New start values begin with the damping 5, unless the operator has just answered the
  // damping question of this set-up.
  if (!damping_asked) {
    st.StartingDamping = 5.0;
    st.Settings.Damping = 5.0;
  }
  if (st.Components > 1) {
    PeakSolvent sol;
    sol.Temperature = run.Temperature;
    sol.Viscosity = st.Solvent.Viscosity;
    // Filled for each possible peak and not just for the chosen components, since the whole peak
    // list is handed to ComponentsFromPeaks.
    for (int c = 1; c <= MaxDistributionPeaks; ++c) {
      sol.Vbar[c] = st.Solvent.Vbar(c);
      sol.VbarRho[c] = st.Solvent.Phi(c);
    }
    sol.FrictionRatio = st.Distribution.FrictionRatio;
    // A known loading concentration makes the measured plateau the total amplitude to be divided;
    // otherwise the estimated amplitude serves.
    const double a0 = prep.LoadingConcentration > 0.0 ? prep.PlateauAbsorbance : e.Amplitude;
    auto starts =
        ComponentsFromPeaks(st.Distribution.Peaks, a0, run.ReferenceOmega2, sol,
                            st.Distribution.DistributionDiffusion, st.Distribution.AnalysedPeak);
    // Surplus components are dropped from the end. If fewer come back than the model has, none is
    // set, and the values of the general estimate remain rather than a mixture.
    if (static_cast<int>(starts.size()) > st.Components) starts.resize(st.Components);
    if (static_cast<int>(starts.size()) == st.Components) SetComponentStarts(st.Params, starts);
  }
  // Done last so that the fitted values replace the estimated ones. The estimate is still needed
  // in this case, because AMax and DisplayOffset come from it.
  if (fitted_n) {
    st.Params = ModelLStartFromModelN(*fitted_n);
    console.TextColor(color::kYellow);
    console.WriteLn("start values from the fit of model N");
  }
}

void AskFixedParameters(Console& console, AnalysisState& st) {
  ParameterVector& p = st.Params;
  const int npar = p.Npar;
  // The outer loop starts again from the count when a selected number is too large; the inner one
  // repeats only the question of the count.
  for (;;) {
    int n = 0;
    for (;;) {
      console.Write("how many parameters shall not to be estimate         :  ");
      const std::string line = console.ReadAnswerLine();
      std::vector<double> v;
      // The first character must be a digit, which shuts out signs and an empty line, and the
      // count may not exceed the number of parameters. A fraction is cut off: 2.7 gives 2.
      if (!line.empty() && line[0] >= '0' && line[0] <= '9' &&
          ParseNumberTokens(line, v, false, false) && !v.empty() && v[0] <= npar) {
        n = static_cast<int>(v[0]);
        break;
      }
      RemoveAnsweredRow(console);
    }
    std::vector<double> given;
    if (n > 0) {
      console.WriteLn("select for the not to estimate parameters (numbers)");
      std::vector<double> values;
      // The numbers may be spread over several lines. Reading goes on until n are there, and what
      // the last line holds beyond n is dropped.
      while (static_cast<int>(given.size()) < n) {
        const int count = ReadNumberList(console, values, true);
        for (int i = 0; i < count; ++i) given.push_back(values[i]);
      }
      given.resize(static_cast<std::size_t>(n));
    }
    bool too_large = false;
    for (double g : given)
      if (g > npar) too_large = true;
    if (too_large) continue;
    std::vector<int> free;
    std::size_t j = 0;
    for (int i = 1; i <= npar; ++i) {
      // One pass over the positions, in which j moves on only at a match: with 5 parameters and 2
      // and 4 given, the free list becomes 1, 3, 5.
      if (j < given.size() && static_cast<int>(given[j]) == i) {
        ++j;
        continue;
      }
      free.push_back(i);
    }
    p.SetFree(free);
    return;
  }
}

// The value question of fixed parameter i, in the units it is shown and entered in.
void AskFixedValue(Console& console, RunData& run, AnalysisState& st, int i) {
  ParameterVector& p = st.Params;
  const bool nr = LayoutOf(st.Model) == Layout::LayoutC;
  const double w = run.ReferenceOmega2;
  double shown = p[i];
  // The unit remembers how the value was converted for display, so that the switch below can
  // convert the answer back in the same way.
  enum { Plain, SValue, DValue, MeniscusValue, BottomValue } unit = Plain;
  if (IsSPosition(st.Model, i, st.Components)) {
    unit = SValue;
    shown = SvedbergFromScaledS(p[i], w);
  } else if (IsDPosition(st.Model, i, st.Components)) {
    unit = DValue;
    // D is shown in units of 1e-7, so a stored 5e-7 appears as 5. A molar mass typed here is
    // scaled likewise: 50000 is stored as 0.005, and it is this stored value that DiffusionModes
    // compares with its threshold.
    shown = p[i] * 1e7;
  } else if (i == 4) {
    unit = MeniscusValue;
    // The meniscus is offered from the run and not from the vector, so whoever wants another value
    // offered must set run.Meniscus.
    shown = run.Meniscus;
  } else if (i == 5 && nr) {
    unit = BottomValue;
    // After new start values the bottom comes from the run's data limit; with kept parameters the
    // value in the vector is offered.
    if (st.ModelChanged) shown = run.HighCut;
  } else if (i == 3 && !nr) {
    // In the layouts without a bottom radius the base line is offered as 0 whatever the vector
    // holds, so an empty answer stores 0.
    shown = 0.0;
  }
  const std::string text = ReportE(shown);
  const auto a =
      AskNumber(console, ParameterName(st.Model, i) + " " + text + " : ", text, AnswerStart::Any);
  const double value = a ? *a : shown;
  switch (unit) {
    case SValue:
      p[i] = ScaledSFromSvedberg(value, w);
      break;
    case DValue:
      p[i] = value * 1e-7;
      break;
    case MeniscusValue:
      run.Meniscus = value;
      p[i] = value;
      break;
    case BottomValue:
      // The data limit moves only on a typed answer; accepting the offered value sets the
      // parameter alone.
      if (a) run.HighCut = value;
      p[i] = value;
      break;
    case Plain:
      p[i] = value;
      break;
  }
  // The start values were copied before these questions, so each answer has to be entered there as
  // well.
  st.StartValues[i] = p[i];
}

void AskFixedValues(Console& console, RunData& run, AnalysisState& st) {
  console.TextColor(color::kYellow);
  for (int i = 1; i <= st.Params.Npar; ++i)
    if (!st.Params.IsFree(i)) AskFixedValue(console, run, st, i);
}

// D again from s for a component whose D is tied to its s (after a new s value).
void TieDiffusionToS(AnalysisState& st, int component) {
  const ComponentRelation& rel = st.Relations[component];
  const ComponentSlots slots = SlotsOf(st.Model, component);
  double& ps = st.Params[slots.S];
  double& pd = st.Params[slots.D];
  // At fixed molar mass D is proportional to s, at fixed friction ratio to 1 / sqrt(s). With K = 2
  // and s = 4 the first gives 8 and the second 1. An s of zero or below gives D = 0 in the second
  // case, as the root cannot be divided by.
  if (rel.FixedMolarMass) pd = rel.K * ps;
  if (rel.FixedFrictionRatio) pd = ps > 0.0 ? rel.K / std::sqrt(ps) : 0.0;
  if (rel.FixedMolarMass || rel.FixedFrictionRatio) {
    st.StartValues[slots.S] = ps;
    st.StartValues[slots.D] = pd;
  }
}

// The sum of squares at the parameters of the set-up, as the fit's first pass forms it.
bool StartEvaluable(const RunData& run, AnalysisState& st, const ParameterVector& p) {
  // The inputs are formed anew for each trial, since an answer may have changed the meniscus or
  // the bottom in the run.
  PrepareModelInputs(run, st);
  // Evaluate gets a copy, so the caller's parameters stay as they were.
  ParameterVector trial = p;
  const long double ssr = st.Fit->Evaluate(run, st.Inputs, trial, st.Settings, nullptr);
  return std::isfinite(static_cast<double>(ssr));
}

// Start values at which the model cannot be evaluated are refused before the fit: the fixed
// parameter whose typed value is to blame (the first whose value before the answer makes the
// sum of squares finite again) is named and its question asked again. Without such a
// parameter the fit starts and ends with its reason.
void RefuseStartsNotEvaluable(Console& console, RunData& run, AnalysisState& st,
                              const ParameterVector& before) {
  if (!st.Fit) return;
  while (!StartEvaluable(run, st, st.Params)) {
    std::vector<int> typed;
    // Only fixed parameters whose value differs from the one before the answers can be to blame. A
    // base line taken out for noise elimination was not asked for and keeps its value, so it is
    // not listed.
    for (int i = 1; i <= st.Params.Npar; ++i)
      if (!st.Params.IsFree(i) && st.Params[i] != before[i]) typed.push_back(i);
    int culprit = 0;
    // Each candidate is put back alone first, so a single wrong value is found even when others
    // were changed as well.
    for (int i : typed) {
      ParameterVector trial = st.Params;
      trial[i] = before[i];
      if (StartEvaluable(run, st, trial)) {
        culprit = i;
        break;
      }
    }
    // Several values to blame: the one whose value before the answer, together with those
    // before it, makes the sum finite; the others are found on the next rounds.
    ParameterVector trial = st.Params;
    // The restored values accumulate in this trial. If 2 and 4 are both unusable out of 2, 4 and
    // 5, restoring 2 does not help but 2 and 4 together do, so 4 is named; on the next round
    // restoring 2 alone is enough.
    for (std::size_t k = 0; culprit == 0 && k < typed.size(); ++k) {
      trial[typed[k]] = before[typed[k]];
      if (StartEvaluable(run, st, trial)) culprit = typed[k];
    }
    if (culprit == 0) return;
    console.TextColor(color::kLightRed);
    console.WriteLn("the model cannot be evaluated with this value of " +
                    ParameterName(st.Model, culprit) + ": enter it again");
    console.TextColor(color::kYellow);
    // The value before the answer is offered again.
    st.Params[culprit] = before[culprit];
    // AskFixedValue offers these two radii from the run, so the old value must be put back there
    // as well as in the vector.
    if (culprit == 4) run.Meniscus = before[culprit];
    if (culprit == 5 && LayoutOf(st.Model) == Layout::LayoutC) run.HighCut = before[culprit];
    AskFixedValue(console, run, st, culprit);
    // The new answer may be an s, and a D tied to it would otherwise still belong to the refused
    // value.
    for (int c = 1; c <= st.Components; ++c) TieDiffusionToS(st, c);
  }
}

double AskFrictionRatio(Console& console, int component) {
  const auto a = AskNumber(console, std::to_string(component) + ".Friction ratio  : ", "1.0",
                           AnswerStart::Any);
  return a ? *a : 1.0;
}

void DiffusionModes(Console& console, const RunData& run, AnalysisState& st) {
  ParameterVector& p = st.Params;
  const RunConditions conditions{run.Temperature, run.ReferenceOmega2};
  const double eta = st.Solvent.Viscosity;
  st.FrictionRatioAsked = false;
  // The size of D selects the mode, whether or not the operator has fixed it: above the threshold
  // it is taken as a molar mass, below 1e-100 (zero and negative values included) it asks for a
  // friction ratio, and in between it stays an ordinary D.
  for (int c = 1; c <= st.Components; ++c) {
    const ComponentSlots slots = SlotsOf(st.Model, c);
    const double v = st.Solvent.Vbar(c);
    const double vr = st.Solvent.Phi(c);
    ComponentRelation& rel = st.Relations[c];
    // Cleared first, so a tie from an earlier set-up does not survive when D is now an ordinary
    // value.
    rel = ComponentRelation{};
    double& ps = p[slots.S];
    double& pd = p[slots.D];
    const std::string n = std::to_string(c);
    if (pd > MolarMassThreshold) {
      // Copied because pd is a reference to the same slot and is overwritten with D further down.
      const double mass = pd;
      rel.FixedMolarMass = true;
      // If no constant can be formed, K is 0 and D becomes 0.
      rel.K = massRelationConstant(mass, vr, conditions).value_or(0.0);
      if (AskYesNo(console,
                   n + ". Input of friction ratio to calculate " + n + ". s-value  (Y/N) : ")) {
        const double f = AskFrictionRatio(console, c);
        st.FrictionRatio[c] = f;
        st.FrictionRatioAsked = true;
        // If no s can be calculated, the present one stays. This has to precede the line that
        // derives D, which uses the new s.
        if (const auto s = sFromFrictionRatio(mass, f, vr, v, eta, conditions)) ps = *s;
      }
      pd = rel.K * ps;
      // D now follows from s, so it may not be varied on its own.
      p.RemoveFree(slots.D);
    } else if (pd < 1e-100) {
      const double f = AskFrictionRatio(console, c);
      st.FrictionRatio[c] = f;
      st.FrictionRatioAsked = true;
      rel.FixedFrictionRatio = true;
      rel.K = frictionRelationConstant(f, vr, v, eta, conditions).value_or(0.0);
      pd = ps > 0.0 ? rel.K / std::sqrt(ps) : 0.0;
      p.RemoveFree(slots.D);
    }
    // The report's start values are those the fit starts from: D (and s) as derived here.
    if (rel.FixedMolarMass || rel.FixedFrictionRatio) {
      st.StartValues[slots.S] = ps;
      st.StartValues[slots.D] = pd;
    }
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------

std::vector<std::string> ParameterListLines(ModelKind kind, int components) {
  std::vector<std::string> out;
  for (const auto& pieces : ListPieces(kind, components)) {
    std::string line;
    for (const auto& piece : pieces) line += piece;
    out.push_back(line);
  }
  return out;
}

ParameterVector ModelLStartFromModelN(const ParameterVector& fitted_n) {
  ParameterVector p = MakeParameterVector(ModelKind::L, fitted_n.Components());
  // The double bound keeps the index within both vectors should their lengths differ.
  for (int k = 1; k <= p.Npar && k <= fitted_n.Npar; ++k) p[k] = fitted_n[k];
  return p;
}

std::string ParameterName(ModelKind kind, int position) {
  // The dot belongs to the prefix, so position 1 does not match "10. Svedberg coeff.3". The list
  // is searched for the largest component count, which makes the name independent of the number in
  // use; a position that is not listed returns the bare prefix, such as "17.".
  const std::string prefix = std::to_string(position) + ".";
  for (const auto& pieces : ListPieces(kind, MaxComponentsOf(kind)))
    for (const auto& piece : pieces) {
      const std::string name = Trim(piece);
      if (name.rfind(prefix, 0) == 0) return name;
    }
  return prefix;
}

SetupResult RunFitSetup(Console& console, RunData& run, const PreparationState& prep,
                        AnalysisState& st, SetupEntry entry) {
  // The entries are compared as numbers, so a step runs when the entry lies at or before it. The
  // order of the enumerators must therefore remain the order of the questions.
  const int start = static_cast<int>(entry);
  // What this set-up asks of the partial specific volumes; the report asks the others.
  st.VbarAsked.fill(false);
  // A new fit's plots start at the page's corner again.
  st.Plot.XOffset = 0;
  st.Plot.YOffset = 0;
  if (start <= static_cast<int>(SetupEntry::SlitSpeed)) {
    console.TextColor(color::kWhite);
    AskSlitSpeed(console, run);
  }
  if (start <= static_cast<int>(SetupEntry::IterationLimit)) {
    console.TextColor(color::kWhite);
    const auto it =
        AskNumber(console, "max. number of iterations  (200=default)               :  ", "200",
                  AnswerStart::Digit);
    st.Settings.MaxIterations = it ? static_cast<int>(*it) : 200;
    // Zero iterations leave before the remaining questions, so model, parameters and damping keep
    // their earlier values.
    if (st.Settings.MaxIterations == 0) {
      st.FitExists = false;
      st.ShowDataOnly = true;
      run.MaxValueNearBottom = WindowStatistics(run);
      return SetupResult::ShowData;
    }
    st.ShowDataOnly = false;
    const auto damping =
        AskNumber(console, "starting damping parameter for iterations  (5=default) :  ", "5",
                  AnswerStart::Digit);
    st.StartingDamping = damping ? *damping : 5.0;
    // The fit receives the magnitude, while StartingDamping keeps the sign that was typed.
    st.Settings.Damping = std::fabs(st.StartingDamping);
    st.Settings.EliminateRI = false;
    st.Settings.EliminateTI = false;
    // The component count here is still that of the last set-up, as the model is asked for later.
    // With several components the volumes are asked one by one after the model.
    if (st.Components <= 1) AskSolventConstants(console, st);
  }
  if (start <= static_cast<int>(SetupEntry::Noise)) {
    AskNoise(console, run, st);
    const ModelKind kind = AskModel(console);
    const bool same = st.ModelChosen && ModelLetter(kind) == st.PreviousModel;
    st.Model = kind;
    st.ModelChosen = true;
    st.Components = ComponentsForModel(kind, st);
    if (st.Components > 1) AskComponentVolumes(console, st);
    console.TextColor(color::kYellow);
    // Cleared for each model chosen, so that only a yes given to one of the four models below
    // produces a shift.
    st.TimeShift = 0.0;
    if (kind == ModelKind::H || kind == ModelKind::P || kind == ModelKind::S ||
        kind == ModelKind::R) {
      if (AskYesNo(console, "Consideration of diffusion time   (Y/N) : "))
        st.TimeShift = run.TimeDifference;
    }
    bool keep = false;
    // Keeping is offered only while the vector still fits: the same model can now have another
    // component count, which changes the number of parameters.
    if (same && st.Params.Kind == kind && st.Params.Npar == ParameterCount(kind, st.Components)) {
      const char k = AskKey(console,
                            "The until now (E)stimated parameters as start values or (N)ew ones  "
                            "(E/N) : ",
                            "EN");
      console.WriteLn(std::string(1, k));
      keep = k == 'E';
    }
    // Also true for the same model with new start values; AskFixedValue then offers the bottom
    // radius from the run.
    st.ModelChanged = !keep;
    if (!keep)
      NewStartValues(console, run, prep, st, start <= static_cast<int>(SetupEntry::IterationLimit));
    // Only now may the last result go, since NewStartValues reads it to decide whether a fit of
    // model N can be followed.
    st.Result = FitResult{};
    st.Settings.Resume = false;
    // For one component the measured plateau replaces the amplitude even when the estimated
    // parameters were kept.
    if (prep.LoadingConcentration > 0.0 && st.Components <= 1)
      st.Params[AmplitudePosition] = prep.PlateauAbsorbance;
  }
  // The parameter list and the fixed parameters.
  console.TextColor(color::kLightGreen);
  console.WriteLn("sequence of the parameters");
  for (const auto& line : ParameterListLines(st.Model, st.Components)) console.WriteLn(line);
  console.TextColor(color::kWhite);
  AskFixedParameters(console, st);
  st.StartValues = st.Params;
  // The state before the typed values, against which RefuseStartsNotEvaluable finds what was
  // changed and which it puts back.
  const ParameterVector before_answers = st.Params;
  AskFixedValues(console, run, st);
  // Placed after the selection, which builds the free list anew, and after the value questions,
  // which would otherwise ask for a parameter that the noise elimination takes out.
  if (st.Settings.EliminateRI || st.Settings.EliminateTI) st.Params.RemoveFree(3);
  if (st.Settings.EliminateTI) st.Params.RemoveFree(6);
  console.TextColor(color::kWhite);
  // Needs the typed D values to choose its modes, and sets up the relations that the check after
  // it uses when an s is entered again.
  DiffusionModes(console, run, st);
  RefuseStartsNotEvaluable(console, run, st, before_answers);
  console.TextColor(color::kWhite);
  st.FitExists = true;
  return SetupResult::Fit;
}

}  // namespace kevo
