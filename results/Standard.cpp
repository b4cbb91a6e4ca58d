/*
 * Converts a component's s and D to water at 20 degrees C, finds its share of the total amplitude
 * and writes the report line. ComponentStandard takes the inputs from the parameter vector and
 * passes them to StandardCoefficientsOf and AmplitudeShares; PrintStandardLine only formats.
 * Whatever cannot be computed stays empty.
 */
#include "results/Standard.h"

#include <cmath>
#include <string>

#include "results/ReportFormat.h"

namespace kevo {
namespace {

std::optional<double> Finite(double x) {
  return std::isfinite(x) ? std::optional<double>(x) : std::nullopt;
}

}  // namespace

StandardCoefficients StandardCoefficientsOf(double s, double D, double vbar, double density,
                                            double viscosity, double temperature) {
  StandardCoefficients c;
  const double viscosity_ratio = viscosity / hydro::WaterViscosity20;
  const double buoyancy = 1.0 - vbar * density;
  // Zero buoyancy would mean a division by zero, so S20w stays empty; D20w does not depend on it.
  if (buoyancy != 0.0)
    c.S20w = Finite(s * viscosity_ratio * (1.0 - vbar * hydro::WaterDensity20) / buoyancy);
  const double kelvin = hydro::KelvinOffset + temperature;
  if (kelvin > 0.0)
    c.D20w =
        Finite(D * (hydro::KelvinOffset + hydro::StandardTemperature) / kelvin * viscosity_ratio);
  return c;
}

std::vector<std::optional<double>> AmplitudeShares(const std::vector<double>& amplitudes) {
  double total = 0.0;
  for (double a : amplitudes) total += a;
  std::vector<std::optional<double>> shares(amplitudes.size());
  // Returns one empty share per amplitude, so the caller's index stays valid. Otherwise amplitudes
  // 1 and 3 give 25 and 75 percent.
  if (total == 0.0 || !std::isfinite(total)) return shares;
  for (std::size_t i = 0; i < amplitudes.size(); ++i)
    shares[i] = Finite(100.0 * amplitudes[i] / total);
  return shares;
}

StandardCoefficients ComponentStandard(const ParameterVector& p, int j,
                                       const SolventConstants& solvent, const RunConditions& run) {
  const ComponentSlots slots = SlotsOf(p.Kind, j);
  // The parameter is s times omega squared; dividing and scaling by 1e13 gives Svedberg units.
  const double s = run.ReferenceOmega2 != 0.0 ? p[slots.S] / run.ReferenceOmega2 * 1e13 : NAN;
  StandardCoefficients c = StandardCoefficientsOf(s, p[slots.D], solvent.Vbar(j), solvent.Density,
                                                  solvent.Viscosity, run.Temperature);
  if (!std::isfinite(s)) c.S20w.reset();
  const int count = p.Components();
  if (count > 1) {
    std::vector<double> amplitudes;
    for (int k = 1; k <= count; ++k) amplitudes.push_back(p[SlotsOf(p.Kind, k).Amplitude]);
    c.Share = AmplitudeShares(amplitudes)[j - 1];
  }
  return c;
}

void PrintStandardLine(const ReportChannels& ch, const StandardCoefficients& c, bool several) {
  using report::FormE;
  std::string line = several ? "s20,w(Svedb.units)/D20,w/share of amplitude%"
                             : "s20,w(Svedb.units)/D20,w (water at 20 C)";
  // Pads the label to 45 columns so the numbers line up in both forms.
  line.resize(45, ' ');
  line += FormE(c.S20w) + "   " + FormE(c.D20w);
  if (several && c.Share) line += report::FormF(*c.Share, 6, 1);
  ch.Out.Write(ch.Prefix);
  ch.Out.Write(line);
}

}  // namespace kevo
