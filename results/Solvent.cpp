/*
 * Forms the buoyancy products and computes the viscosity of water from an empirical temperature
 * formula.
 */
#include "results/Solvent.h"

#include <cmath>

namespace kevo {

// Call this after changing a volume or the density, or Phi returns old products.
void SolventConstants::UpdateBuoyancy() {
  for (std::size_t j = 0; j < BuoyancyProduct.size(); ++j)
    BuoyancyProduct[j] = PartialSpecificVolume[j] * Density;
}

double fluidityOfWater(double temperature) {
  const double t = temperature;
  const double b = t * 0.01;
  // The absolute value keeps the logarithm's argument from being negative.
  const double x =
      std::fabs(t + 57.378007 -
                b * b * (94.566438 - 422.53176 * b + 881.44196 * b * b - 655.590298 * b * b * b));
  return std::exp(2.070493 * std::log(x)) / 78.5706 / 100.0;
}

double WaterViscosity(double temperature) { return 1.0 / fluidityOfWater(temperature); }

}  // namespace kevo
