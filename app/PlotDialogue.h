// The HP-GL plot dialogue on the console: what to draw, the plot file (new or appended,
// offsets, folder, name, page size, rotation), the axes, legends and texts, the name label
// and the closing commands. A plot is built in memory and written to its file only when it
// is complete (whole or not at all); several plots can be appended to one file.
#pragma once

#include <string>

#include "Crt/Console.h"
#include "output/Hpgl.h"
#include "output/PlotContent.h"

namespace kevo {

// The plot answers; they survive from one plot to the next until noted.
struct PlotSettings {
  std::string Directory;  // folder of the plot file, from askPlotDirectory ("/" at its end)
  std::string FilePath;   // Directory + name + ".HGL"
  std::string Name;       // the name as typed
  int Counter = 0;        // plots written into the current file; 0 after a restart
  bool Append = false;    // this plot is appended to the file of the previous one
  char Device = 'L';      // 'P' pen plotter, 'L' laser printer
  bool PencilBold = false;
  bool SlideBold = false;  // set by the caller before each plot
  double Width = 20.0;     // cm
  double Height = 15.0;
  int XOffset = 0;  // plotter units; 0 after each fit set-up
  int YOffset = 0;
  bool Rotated = false;  // rotated on a pen plotter
  int First = 1, Last = 1, Step = 1;
  bool ResidualsBelow = false;
  bool ResidualOnly = false;
  bool TiOnly = false;
  bool RiOnly = false;
  bool Distribution = false;
  bool Sedimentation = false;  // the distribution plot shows c(s)
  // Content answers.
  bool Spread = true;
  bool Corrected = true;
  bool DifferentSymbols = false;
  bool Sprocket = false;
  bool ExtensionEntered = false;
  double Extension = 0.0;    // residual extension factor (printed by the name label)
  double Resolution = 0.18;  // residual full scale of the residual-only plot
  int PointRadius = 30;
  bool Fill = false;
  // What the program's end needs: a plot file was written since the start.
  bool FileWritten = false;
  std::string LastWrittenPath;
};

// What the plot may offer besides the data and the fit.
struct PlotOffers {
  bool DistributionComputed = false;
  bool SedimentationComputed = false;  // c(s)
};

// One plot from its questions to its file. After it the Y offset is the top of the frame
// just written less 1500, so that an appended plot stands on the previous one. Returns
// false when the finished plot could not be written (the file is then left as it was).
bool writeHpglPlot(Console& console, PlotSettings& settings, const PlotSource& source,
                   const PlotView& view, const PlotOffers& offers = {});

// The folder question; `directory` gets the answer with "/" at its end (a leading "~" is
// the home folder).
void askPlotDirectory(Console& console, std::string& directory);

// The end of the program: a plot file written since the start gets ESC "%0A" ESC "E" and a
// line end. Returns an empty text, or the message saying why they could not be written.
std::string FinishPlotFile(const PlotSettings& settings);

// The longest plot path (folder, name and ".HGL") taken; a longer one is refused.
inline constexpr std::size_t kMaxPlotPathLength = 72;

}  // namespace kevo
