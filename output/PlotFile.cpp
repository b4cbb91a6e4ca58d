/*
 * Puts plot text on disk and passes the failure text of the file helpers back to the caller.
 */
#include "output/PlotFile.h"

#include "files/WholeFile.h"
#include "output/Hpgl.h"
#include "output/VectorPlot.h"

namespace kevo {

PlotFileOutcome WritePlotFile(const std::string& path, std::string_view plot, bool append) {
  PlotFileOutcome outcome;
  outcome.Failure = append ? AppendFileWhole(path, plot) : WriteFileWhole(path, plot);
  // The pictures are requested by path, so the plot file must be written first; after a failure
  // none are attempted and PicturesNotWritten stays empty.
  if (outcome.Failure.empty()) outcome.PicturesNotWritten = WritePlotPictures(path);
  return outcome;
}

std::string ClosePlotFile(const std::string& path) { return AppendFileWhole(path, "DF;\r\n"); }

std::string AppendPlotFileFinish(const std::string& path) {
  return AppendFileWhole(path, kPlotFileFinish);
}

}  // namespace kevo
