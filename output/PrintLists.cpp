/*
 * Writes two wrapped number lists, one broken by value count, the other by characters used. Both
 * leave their last line unended.
 */
#include "output/PrintLists.h"

#include "text/Format.h"

namespace kevo {

void printRiNoiseList(TextSink& out, const RunData& run, double mean_ri_noise,
                      std::string_view margin) {
  out.Write(margin);
  int column = 0;
  for (int k = run.WindowStart; k <= run.WindowEnd; ++k) {
    out.Write(ReportK(run.ScanAt(k).RINoise - mean_ri_noise));
    // Nine scans give lines of seven and two; exactly seven leave a second line holding only the
    // margin.
    if (++column == 7) {
      out.WriteLn();
      out.Write(margin);
      column = 0;
    }
  }
}

void printPointCountList(TextSink& out, const RunData& run, std::string_view margin) {
  out.Write(margin);
  if (run.LargestLastScan < 1 || run.LargestLastScan > run.ScanCount) return;
  const int last = run.Scan(run.LargestLastScan).LastPoint;
  int width = 0;
  for (int p = 1; p <= last && p <= static_cast<int>(run.UsedScanCount.size()); ++p) {
    const int n = run.UsedScanCount[p];
    if (n == 0) continue;
    const int w = n >= 100 ? 4 : 3;
    out.Write(FormatInt(n, w));
    width += w;
    // Tested after the value is written: 22 three-character counts make 66, so the line ends
    // there.
    if (width > 65) {
      out.WriteLn();
      out.Write(margin);
      width = 0;
    }
  }
}

}  // namespace kevo
