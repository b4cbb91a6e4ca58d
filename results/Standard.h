// Coefficients of a component at the standard conditions of water at 20 degrees C, and the
// share of each component in the total amplitude of a fit of several components: the
// additional line of the results report (and of the printed report and the results file).
#pragma once

#include <optional>
#include <vector>

#include "models/Catalogue.h"
#include "results/Derived.h"
#include "results/Solvent.h"

namespace kevo {

namespace hydro {
inline constexpr double StandardTemperature = 20.0;  // degrees C
inline constexpr double WaterDensity20 = 0.99823;    // g/cm^3, water at 20 degrees C
inline constexpr double WaterViscosity20 = 1.0020;   // cP, water at 20 degrees C
}  // namespace hydro

struct StandardCoefficients {
  std::optional<double> S20w;   // Svedberg units
  std::optional<double> D20w;   // cm^2/s
  std::optional<double> Share;  // per cent of the total amplitude (fits of several components)
};

// The standard correction of s (Svedberg units) and D (cm^2/s) measured at `temperature`
// (degrees C) in a solvent of `density` (g/cm^3) and `viscosity` (cP), for a partial
// specific volume `vbar` (cm^3/g):
//   s20,w = s (eta / eta20,w) (1 - vbar rho20,w) / (1 - vbar rho)
//   D20,w = D ((273.15 + 20) / (273.15 + T)) (eta / eta20,w)
// Empty where it cannot be formed (vbar rho = 1, a temperature at or below absolute zero).
StandardCoefficients StandardCoefficientsOf(double s, double D, double vbar, double density,
                                            double viscosity, double temperature);

// Each amplitude's share of their sum in per cent; all empty when the sum is 0 or not finite.
std::vector<std::optional<double>> AmplitudeShares(const std::vector<double>& amplitudes);

// Component j (1-based) of the fitted parameters: s from ScaledS and the run's reference
// omega squared, D, the solvent constants of the component; the share only when the model
// carries more than one component.
StandardCoefficients ComponentStandard(const ParameterVector& p, int j,
                                       const SolventConstants& solvent, const RunConditions& run);

// The report line of one component, left without its line end as the derived block is.
void PrintStandardLine(const ReportChannels& ch, const StandardCoefficients& c, bool several);

}  // namespace kevo
