// The questions of the run dialogue that decide how a run is loaded.
#pragma once

#include <string>

#include "Crt/Console.h"
#include "data/RunData.h"

namespace kevo {

// The answers of the loading questions: the data source with what follows from it, and the
// loading options of the run data.
struct LoadingAnswers {
  char Source = 'N';    // 'N' new absorbance files, 'O' old series, 'I' interference
  char DataKind = 'R';  // 'R' absorbance, 'P' interference (the scan files' letter)
  std::string DataLabel = " (absorption)";  // used in titles
  double ValueUpperLimit = 3.0;
  LoadOptions Options;
  // Y at the 3000 rpm question: the first file loaded is the reference file (for
  // interference data its contour is subtracted from the run at the end of loading).
  bool ReferenceFile = false;
};

// Asks the loading questions of a (re)start of the run dialogue and returns the answers.
// With the 3000 rpm mode the questions from "Load all files" on are left for after the
// reference file (AskLoadingRest).
LoadingAnswers AskLoadOptions(Console& console);

// The questions from "Load all files (S)imultaneously" on: asked at once without the 3000 rpm
// mode, and after the reference file with it (`after_reference`: the 3000 rpm mode is then
// switched off, so absorbance data are asked S/O and interference data the outliers).
void AskLoadingRest(Console& console, LoadingAnswers& answers, bool after_reference = false);

}  // namespace kevo
