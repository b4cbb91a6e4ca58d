// Solvent constants of the run and the physical constants every derived quantity uses.
#pragma once

#include <array>

namespace kevo {

// Physical constants, with exactly these values.
namespace hydro {
inline constexpr double KelvinOffset = 273.15;         // T0
inline constexpr double GasConstant = 8.3166e7;        // R, erg/(mol K)
inline constexpr double GasConstantScaled = 8.3166;    // R for masses kept scaled by 1e-7
inline constexpr double Boltzmann = 1.3804e-16;        // k, erg/K
inline constexpr double Avogadro = 6.0247e23;          // N_A, 1/mol
inline constexpr double AvogadroPerLitre = 6.0247e20;  // N_A / 1000 (results in L/g)
inline constexpr double SphereExcludedVolume = 16.755160819145563;  // 16 pi / 3
inline constexpr double PiAvogadro = 1.8927153260082429e24;         // pi N_A
inline constexpr double PiAvogadroScaled = 1.892715326008243e17;    // pi N_A 1e-7
inline constexpr double Pi = 3.14159265358979323846;
}  // namespace hydro

inline constexpr double DefaultPartialSpecificVolume = 0.736;
inline constexpr double DefaultDensity = 1.0;

// Partial specific volume per component, density and viscosity of the solution.
struct SolventConstants {
  // Component j (1..4) at index j - 1: partial specific volume in cm^3/g.
  std::array<double, 4> PartialSpecificVolume{
      DefaultPartialSpecificVolume, DefaultPartialSpecificVolume, DefaultPartialSpecificVolume,
      DefaultPartialSpecificVolume};
  double Density = DefaultDensity;  // g/cm^3
  double Viscosity = 1.0;           // cP; water at the run temperature once a run is loaded
  // phi_j = partial specific volume x density, formed by UpdateBuoyancy.
  std::array<double, 4> BuoyancyProduct{
      DefaultPartialSpecificVolume * DefaultDensity, DefaultPartialSpecificVolume* DefaultDensity,
      DefaultPartialSpecificVolume* DefaultDensity, DefaultPartialSpecificVolume* DefaultDensity};

  // Component j = 1..4.
  double Vbar(int component) const { return PartialSpecificVolume[Index(component)]; }
  double Phi(int component) const { return BuoyancyProduct[Index(component)]; }
  // Forms every phi_j from the current partial specific volumes and density.
  void UpdateBuoyancy();

 private:
  static std::size_t Index(int component) { return static_cast<std::size_t>(component - 1); }
};

// Fluidity of water (1/cP) at the temperature in degrees C.
double fluidityOfWater(double temperature);
// Viscosity of water (cP): the reciprocal of the fluidity.
double WaterViscosity(double temperature);

}  // namespace kevo
