// The HP-GL plot file on disk: a finished plot written to its file whole (a new file, or
// appended to the file of the previous plot) with the file's SVG and PDF pictures beside it,
// and the lines that close a file.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kevo {

struct PlotFileOutcome {
  std::string Failure;                          // empty when the plot file was written
  std::vector<std::string> PicturesNotWritten;  // pictures that could not be written
};

// Writes the bytes of one finished plot as the whole file `path`, or appends them to it; the
// file is then left as it was on a failure. After a written plot file its pictures follow.
PlotFileOutcome WritePlotFile(const std::string& path, std::string_view plot, bool append);

// A file that gets no further plot ends with an extra "DF;" line. Returns an empty text, or
// the reason it could not be appended.
std::string ClosePlotFile(const std::string& path);

// The end of the program: the last plot file gets kPlotFileFinish. Returns an empty text, or
// the reason it could not be appended.
std::string AppendPlotFileFinish(const std::string& path);

}  // namespace kevo
