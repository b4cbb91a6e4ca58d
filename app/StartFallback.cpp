#include "app/StartFallback.h"

#include <cmath>

#include "data/BoundaryEstimate.h"
#include "models/Catalogue.h"
#include "results/Plausibility.h"

namespace kevo {

namespace {

// The lowest s of the estimate (Svedberg): s is raised to it when the boundary is not found.
constexpr double kFloorSvedberg = 0.3;
// A plateau below this many times the noise of the data is lost in it.
constexpr double kPlateauOverNoise = 10.0;
// An amplitude outside this band around the range of the window's values is not the data's.
constexpr double kSmallestAmplitudeOfRange = 0.05;
constexpr double kLargestAmplitudeOfRange = 5.0;

}  // namespace

std::string ImplausibleStart(const RunData& run, const StartEstimate& e) {
  const DataScatter data = MeasureDataScatter(run);
  if (!(e.MeanPlateau > 0.0)) return "the plateau is not positive";
  if (e.MeanPlateau < kPlateauOverNoise * data.Noise) return "the plateau is lost in the noise";
  if (e.ScaledS <= ScaledSFromSvedberg(kFloorSvedberg, run.ReferenceOmega2) * (1.0 + 1e-12))
    return "s at the floor of 0.3 S";
  if (e.ReferenceScan >= 1 && e.ReferenceScan <= run.ScanCount) {
    const DataSet& d = run.Scan(e.ReferenceScan);
    if (d.LastPoint > d.FirstPoint &&
        !(e.BoundaryRadius > d.Radius[static_cast<std::size_t>(d.FirstPoint)] &&
          e.BoundaryRadius < d.Radius[static_cast<std::size_t>(d.LastPoint)]))
      return "no half-height radius inside the fit range";
  }
  if (data.Range > 0.0 && (e.Amplitude < kSmallestAmplitudeOfRange * data.Range ||
                           e.Amplitude > kLargestAmplitudeOfRange * data.Range))
    return "the amplitude is far from the range of the data";
  return "";
}

bool ApplyBoundaryFallback(const RunData& run, const EstimationInputs& in, StartEstimate& e) {
  const BoundaryEstimate b = EstimateFromScanDifferences(run);
  if (!b.Found || b.ScaledS < ScaledSFromSvedberg(kFloorSvedberg, run.ReferenceOmega2))
    return false;
  e.ScaledS = b.ScaledS;
  e.Amplitude = b.Amplitude;
  e.AMax = b.Amplitude;
  e.MeanPlateau = b.Amplitude / 1.025;
  e.D = StartDiffusion(run, in, b.ScaledS);
  return true;
}

}  // namespace kevo
