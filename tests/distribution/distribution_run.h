// Loading a scan series the way the program does it (reader, radial limits, end of loading)
// and finding the local maxima of a distribution, for the distribution tests.
#pragma once

#include <string>
#include <vector>

#include "data/Distribution.h"
#include "data/Preparation.h"
#include "data/ScanReader.h"
#include "tests/data/ScriptConsole.h"

namespace kevo::test {

struct RadialMarks {
  double Meniscus, Start, End, HighCut;
};

class SeriesHost : public ScanLoadHost {
 public:
  ScriptConsole con;
  SeriesNaming naming;
  DataConsole& Console() override { return con; }
  std::optional<SeriesNaming> ChooseFirstFile(bool) override { return naming; }
  void ChooseScanRadii(RunData&, int) override {}
};

// A numbered interference series (00001<ext> ...) in `folder`, loaded simultaneously, limited
// to the operator's radii; every question of the end of loading answered with Enter.
inline RunData LoadInterferenceSeries(const std::string& folder, const std::string& ext,
                                      const RadialMarks& marks) {
  RunData run;
  ResetRun(run);
  run.DataSource = 'I';
  run.DataKind = 'P';
  run.ValueUpperLimit = 15.0;
  SeriesHost host;
  host.naming.Prefix = folder + "/";
  host.naming.NumberDigits = 5;
  host.naming.Extension = ext;
  host.naming.FirstFileName = host.naming.Prefix + "00001" + ext;
  host.con.keys = {'E'};
  LoadSeries(run, DiskFileAccess(), host);
  SetRelativeOmegaAndOrder(run);
  run.Meniscus = marks.Meniscus;
  run.FirstRadius = marks.Start;
  run.LastRadius = marks.End;
  run.HighCut = marks.HighCut;
  ApplyRadialLimitsToAll(run);
  ScriptConsole con;
  con.lines = {"", "", ""};
  FinishLoading(run, con, 1);
  return run;
}

// s values (Svedberg) of the local maxima of the distribution over its shown points that rise
// above `fraction` of the largest ordinate there, each the largest within +-`half` points.
inline std::vector<double> LocalMaxima(const DistributionProfile& prof, double fraction,
                                       int half = 20) {
  const int from = std::max(prof.FirstShownPoint(), 1);
  double top = -1e300;
  for (int p = from; p <= prof.PlateauPoint; ++p) top = std::max(top, prof.Corrected[p]);
  std::vector<double> s;
  for (int p = from + half; p <= prof.PlateauPoint - half; ++p) {
    bool best = prof.Corrected[p] > fraction * top;
    for (int q = p - half; q <= p + half && best; ++q) {
      if (q != p && prof.Corrected[q] >= prof.Corrected[p]) best = false;
    }
    if (best) s.push_back(prof.SvedbergAt(prof.Radius[p]));
  }
  return s;
}

}  // namespace kevo::test
