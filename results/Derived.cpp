/*
 * Computes hydrodynamic quantities of a component from its fitted s and D, constants that tie D to
 * s, and molar masses from gradients at meniscus and bottom. Results are optional: a zero divisor,
 * a root out of range or an overflow leaves a value empty, and values that depend on it stay empty
 * too. In DeriveComponent the molar mass and the Stokes radius come first, because radii, volumes
 * and friction ratio build on them. The printing functions pass empty values on to the formatter.
 */
#include "results/Derived.h"

#include <cmath>

#include "results/ReportFormat.h"

namespace kevo {

using namespace hydro;

namespace {

using Opt = std::optional<double>;

// Infinity and NaN become an empty value here, so overflow in a formula needs no test of its own.
Opt Finite(double x) { return std::isfinite(x) ? Opt(x) : std::nullopt; }

// Cube root of a positive number, as exp(ln(x) / 3).
Opt CubeRoot(double x) {
  return x > 0.0 && std::isfinite(x) ? Finite(std::exp(std::log(x) / 3.0)) : std::nullopt;
}

double Kelvin(const RunConditions& run) { return run.Temperature + KelvinOffset; }

}  // namespace

// The order of the steps matters, as later ones read fields of q set before. ScaledS contains the
// factor ReferenceOmega2, which is why the formulas divide by w.
DerivedQuantities DeriveComponent(const ComponentInput& c, const RunConditions& run,
                                  double viscosity) {
  DerivedQuantities q;
  const double tk = Kelvin(run);
  const double w = run.ReferenceOmega2;
  const double s = c.ScaledS;
  const double d = c.D;
  const double buoyancy = 1.0 - c.Phi;
  const bool svedberg_ok = d != 0.0 && buoyancy != 0.0 && w != 0.0;

  // Svedberg equation.
  if (svedberg_ok) q.MolarMass = Finite(s * GasConstant * tk / (d * buoyancy * w));

  // Its standard deviation; a fixed molar mass has none.
  if (c.FixedMolarMass) {
    // Zero is stored even when the mass itself could not be computed.
    q.MolarMassStdDev = 0.0;
  } else if (c.FixedFrictionRatio) {
    // At a fixed friction ratio D is K / sqrt(s), so the mass grows as s to the power 1.5 over K;
    // its derivative brings in the factor 1.5 * sqrt(s).
    if (s >= 0.0 && c.K != 0.0 && buoyancy != 0.0 && w != 0.0)
      q.MolarMassStdDev =
          Finite(std::sqrt(s) * 1.5 * c.SigmaScaledS / c.K * GasConstant * tk / (buoyancy * w));
  } else if (svedberg_ok) {
    const double f = GasConstant * tk / (d * buoyancy * w);
    // The errors of s and D are combined as squares, without a covariance term. For s = 4, D = 2
    // and errors 0.3 and 0.2, rel is 0.4 and the root is 0.5, which f scales to a mass.
    const double rel = s * c.SigmaD / d;
    q.MolarMassStdDev = Finite(f * std::sqrt(c.SigmaScaledS * c.SigmaScaledS + rel * rel));
  }

  // Stokes radius (viscosity in poise = cP / 100).
  if (viscosity != 0.0 && d != 0.0)
    q.StokesRadius = Finite(Boltzmann * tk * (100.0 / viscosity) / (6.0 * Pi * d));

  // A mass of zero is excluded because the volumes per gram divide by it.
  const bool mass_ok = q.MolarMass && *q.MolarMass != 0.0;
  if (q.StokesRadius && mass_ok) {
    const double rs = *q.StokesRadius;
    q.ExcludedVolume =
        Finite(SphereExcludedVolume * rs * rs * rs * AvogadroPerLitre / *q.MolarMass);
  }

  // Anhydrous sphere of the same mass and partial specific volume.
  if (mass_ok) {
    // The volume of one molecule, from mass and partial specific volume, is solved for the radius
    // of a sphere. A negative mass gives no radius, since CubeRoot refuses it.
    q.AnhydrousRadius = CubeRoot(3.0 * c.Vbar * *q.MolarMass * 1e-23 / (4.0 * Pi * 6.0247));
    if (q.AnhydrousRadius) {
      const double r0 = *q.AnhydrousRadius;
      q.AnhydrousExcludedVolume =
          Finite(SphereExcludedVolume * r0 * r0 * r0 * AvogadroPerLitre / *q.MolarMass);
    }
  }
  if (q.ExcludedVolume && q.AnhydrousExcludedVolume)
    q.HydrationVolume = Finite((*q.ExcludedVolume - *q.AnhydrousExcludedVolume) * 250.0);
  if (q.StokesRadius && q.AnhydrousRadius)
    q.ShellThickness = Finite(*q.StokesRadius - *q.AnhydrousRadius);

  // Friction ratio from the mass and s.
  if (mass_ok && c.Vbar > 0.0 && viscosity != 0.0 && s != 0.0) {
    const double m = *q.MolarMass;
    // The mass enters squared, so its sign is lost here.
    const Opt root = CubeRoot(m * m / (162.0 * PiAvogadro * PiAvogadro * c.Vbar));
    // The factor w cancels the one contained in s.
    if (root) q.FrictionRatio = Finite(*root * buoyancy * (100.0 / viscosity) * w / s);
  }
  return q;
}

// Gives the error of a D that was not fitted but follows from s. A fixed mass is tested first and
// wins if both flags are set; with neither there is no dependent error to give.
std::optional<double> DependentDiffusionStdDev(const ComponentInput& c) {
  if (c.FixedMolarMass) return Finite(c.K * c.SigmaScaledS);
  if (c.FixedFrictionRatio) {
    if (!(c.ScaledS > 0.0)) return std::nullopt;
    // This is the derivative of K / sqrt(s) times the error of s. K = 8, s = 4 and an error of 0.2
    // give 0.5 * 8 * 0.2 / 8 = 0.1.
    return Finite(0.5 * c.K * c.SigmaScaledS / (c.ScaledS * std::sqrt(c.ScaledS)));
  }
  return std::nullopt;
}

// The result is the K of D = K * s, with s still carrying its ReferenceOmega2;
// DependentDiffusionStdDev relies on the same relation.
std::optional<double> massRelationConstant(double scaled_mass, double phi,
                                           const RunConditions& run) {
  const double denominator = (1.0 - phi) * scaled_mass * run.ReferenceOmega2;
  if (denominator == 0.0) return std::nullopt;
  return Finite(GasConstantScaled * Kelvin(run) / denominator);
}

std::optional<double> frictionRelationConstant(double friction_ratio, double phi, double vbar,
                                               double viscosity, const RunConditions& run) {
  const double denominator = 162.0 * vbar * friction_ratio * viscosity;
  if (denominator == 0.0 || run.ReferenceOmega2 < 0.0) return std::nullopt;
  const double ratio = (1.0 - phi) / denominator;
  // Written as a negation so that NaN is refused along with negative ratios, such as phi above 1
  // with a positive denominator. Phi of exactly 1 passes and gives a constant of 0.
  if (!(ratio >= 0.0)) return std::nullopt;
  const double a = std::sqrt(ratio);
  // Friction ratio and viscosity enter once under the root in a and once more here, so doubling
  // either divides the constant by about 2.83.
  const double b =
      a * (GasConstantScaled * Kelvin(run) / 6.0247) * 1e-13 / Pi / friction_ratio / viscosity;
  return Finite(std::sqrt(run.ReferenceOmega2) * b);
}

// Solves the friction ratio formula of DeriveComponent for s. The result carries the factor
// ReferenceOmega2, like ScaledS.
std::optional<double> sFromFrictionRatio(double scaled_mass, double friction_ratio, double phi,
                                         double vbar, double viscosity, const RunConditions& run) {
  if (!(vbar > 0.0) || viscosity == 0.0 || friction_ratio == 0.0) return std::nullopt;
  const Opt root =
      CubeRoot(scaled_mass * scaled_mass / (162.0 * PiAvogadroScaled * PiAvogadroScaled * vbar));
  if (!root) return std::nullopt;
  return Finite(*root * (1.0 - phi) * 100.0 * run.ReferenceOmega2 / (viscosity * friction_ratio));
}

namespace {

Opt ArchibaldMass(const ArchibaldPoint& point, double r, double phi1, const RunConditions& run) {
  // A point that is not present yields 0, while one that cannot be computed yields an empty value;
  // callers can tell the two apart.
  if (!point.Present) return 0.0;
  const double buoyancy = 1.0 - phi1;
  if (point.Denominator == 0.0 || r == 0.0 || buoyancy == 0.0 || run.ReferenceOmega2 == 0.0)
    return std::nullopt;
  return Finite(point.Gradient / point.Denominator / r * GasConstant * Kelvin(run) / buoyancy /
                run.ReferenceOmega2);
}

}  // namespace

ArchibaldMasses archibaldMasses(const ArchibaldEvaluation& evaluation, const ParameterVector& p,
                                double phi1, const RunConditions& run) {
  ArchibaldMasses masses;
  // The radii come from the parameter vector, so p must belong to the fit that the gradients were
  // taken from.
  masses.Meniscus = ArchibaldMass(evaluation.Meniscus, p[MeniscusPosition], phi1, run);
  masses.Bottom = ArchibaldMass(evaluation.Bottom, p[BottomPosition], phi1, run);
  return masses;
}

ArchibaldMasses archibaldMasses(const ModelInputs& inputs, const ParameterVector& p, int scan,
                                const ScanState& last_state, double phi1,
                                const RunConditions& run) {
  return archibaldMasses(EvaluateArchibald(inputs, p, scan, last_state), p, phi1, run);
}

void PrintDerivedBlock(const ReportChannels& ch, const ComponentInput& c,
                       const DerivedQuantities& q, const SolventConstants& solvent) {
  using report::FormE;
  // Changes cm to m for the report and leaves an empty value empty.
  const auto scaled = [](const Opt& x, double factor) { return x ? Opt(*x * factor) : x; };
  ch.Out.Write(ch.Prefix);
  ch.Out.WriteLn("Molecular mass/stdv/(psv*rho)  " + FormE(q.MolarMass) + "   " +
                 FormE(q.MolarMassStdDev) + "   " + FormE(c.Phi));
  // The remaining lines appear in colour 14. The end of the block sets 15 whatever colour was
  // active before.
  ch.Console.TextColor(14);
  ch.Out.Write(ch.Prefix);
  ch.Out.WriteLn("Stokes radius(water)(m)/excluded volume(L/g) " +
                 FormE(scaled(q.StokesRadius, 0.01)) + "   " + FormE(q.ExcludedVolume));
  ch.Out.Write(ch.Prefix);
  ch.Out.WriteLn("Water thicknis from stokes radius(m)//-Vol/g " +
                 FormE(scaled(q.ShellThickness, 0.01)) + "   " + FormE(q.HydrationVolume));
  ch.Out.Write(ch.Prefix);
  // Both labels are 31 characters long, which keeps the numbers in the same columns.
  ch.Out.Write(std::string(c.FixedFrictionRatio ? "const.frict.ratio/viscosity/rho"
                                                : "Friction ratio/viscosity/rho   ") +
               FormE(q.FrictionRatio) + "   " + FormE(solvent.Viscosity) + "   " +
               FormE(solvent.Density));
  ch.Console.TextColor(15);
}

void deriveAndPrintComponent(const ReportChannels& ch, const ComponentInput& c,
                             const RunConditions& run, const SolventConstants& solvent) {
  // The viscosity used in the calculation is the one printed in the block, as both come from
  // solvent.
  PrintDerivedBlock(ch, c, DeriveComponent(c, run, solvent.Viscosity), solvent);
}

}  // namespace kevo
