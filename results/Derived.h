// Quantities derived from the fitted s and D of a component: molar mass and its standard
// deviation, Stokes radius, excluded volume, anhydrous sphere, hydration, friction ratio; the
// relations that tie D to s for components of fixed molar mass or fixed friction ratio; the
// Archibald masses; and the four-line block of derived quantities of the results report.
//
// A quantity that cannot be computed from its inputs (zero D or s, phi = 1, zero viscosity,
// friction ratio or partial specific volume, a non-positive argument of a root) is empty
// (std::nullopt), never a garbage number; the report writes "undefined" in its field.
#pragma once

#include <optional>
#include <string_view>

#include "models/Catalogue.h"
#include "results/Solvent.h"
#include "text/TextSink.h"

namespace kevo {

// One component as the report hands it over: mode, fitted values and their deviations.
struct ComponentInput {
  bool FixedMolarMass = false;      // D = K x S (wins when both are set)
  bool FixedFrictionRatio = false;  // D = K / sqrt(S)
  double ScaledS = 0.0;             // s' = s x ReferenceOmega2, 1/s
  double D = 0.0;                   // cm^2/s
  double Phi = 0.0;                 // partial specific volume x density
  double Vbar = 0.0;                // partial specific volume, cm^3/g
  double SigmaScaledS = 0.0;        // standard deviation of s' (0 when s' was fixed)
  double SigmaD = 0.0;              // standard deviation of D as the report printed it
  double K = 0.0;                   // relation constant of the fixed modes
};

// The run values every derivation reads.
struct RunConditions {
  double Temperature = 20.0;     // degrees C
  double ReferenceOmega2 = 0.0;  // rad^2/s^2 of the first loaded scan
};

struct DerivedQuantities {
  std::optional<double> MolarMass;                // g/mol
  std::optional<double> MolarMassStdDev;          // g/mol
  std::optional<double> StokesRadius;             // cm
  std::optional<double> ExcludedVolume;           // L/g
  std::optional<double> AnhydrousRadius;          // cm
  std::optional<double> AnhydrousExcludedVolume;  // L/g
  std::optional<double> HydrationVolume;          // cm^3/g
  std::optional<double> ShellThickness;           // cm
  std::optional<double> FrictionRatio;            // f/f0
};

DerivedQuantities DeriveComponent(const ComponentInput& c, const RunConditions& run,
                                  double viscosity);

// Standard deviation of a D that is computed from s: K x sigma(s') for a fixed molar mass,
// 0.5 K sigma(s') / (s' sqrt(s')) for a fixed friction ratio; empty for a free component or
// when it cannot be computed.
std::optional<double> DependentDiffusionStdDev(const ComponentInput& c);

// K of a component of fixed molar mass (D = K s'): the molar mass is kept scaled by 1e-7.
std::optional<double> massRelationConstant(double scaled_mass, double phi,
                                           const RunConditions& run);
// K of a component of fixed friction ratio (D = K / sqrt(s')).
std::optional<double> frictionRelationConstant(double friction_ratio, double phi, double vbar,
                                               double viscosity, const RunConditions& run);
// Start value s' of a component of the given (scaled) molar mass and friction ratio.
std::optional<double> sFromFrictionRatio(double scaled_mass, double friction_ratio, double phi,
                                         double vbar, double viscosity, const RunConditions& run);

// Archibald molar masses of the first used scan; 0 where the model has none.
struct ArchibaldMasses {
  std::optional<double> Meniscus = 0.0;
  std::optional<double> Bottom = 0.0;
};
// From the model's evaluations at r = P4 and (N and R) r = P5; phi1 of component 1.
ArchibaldMasses archibaldMasses(const ArchibaldEvaluation& evaluation, const ParameterVector& p,
                                double phi1, const RunConditions& run);
// Evaluates the model of p at the meniscus and bottom of `scan` (the first scan of the fit
// list) with the bottom coefficients of `last_state`, then forms the masses.
ArchibaldMasses archibaldMasses(const ModelInputs& inputs, const ParameterVector& p, int scan,
                                const ScanState& last_state, double phi1, const RunConditions& run);

// Where the report writes: its text channel, the console (colour changes act on the console
// whichever channel the text goes to) and the line prefix (the printer margin, or empty).
struct ReportChannels {
  TextSink& Out;
  TextSink& Console;
  std::string_view Prefix;
};

// The four-line block of a component. The last line (friction ratio, viscosity, density) is
// left without its line end; the report's next output ends it.
void PrintDerivedBlock(const ReportChannels& ch, const ComponentInput& c,
                       const DerivedQuantities& q, const SolventConstants& solvent);
// DeriveComponent, then PrintDerivedBlock.
void deriveAndPrintComponent(const ReportChannels& ch, const ComponentInput& c,
                             const RunConditions& run, const SolventConstants& solvent);

}  // namespace kevo
