// The HP-GL plot file as a picture for papers: the commands of a plot file are read into a
// list of strokes, circles, filled circles and characters in plotter units, and that one
// list is drawn with cairo as SVG or PDF. The picture is what the plotter would draw: the
// same points, curves, frame, ticks and texts in the same places and pens; the page is the
// drawn area with a margin of 2 mm.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kevo {

// One thing the plotter draws (coordinates in plotter units, 400 per cm, y up).
struct PlotMark {
  enum class Kind { Polyline, Circle, Disc, Character };
  Kind Type = Kind::Polyline;
  int Pen = 1;                                    // 1..8
  double Width = 0.3;                             // pen width, mm
  std::vector<std::pair<double, double>> Points;  // polyline; the centre; the character origin
  double Radius = 0.0;                            // circle and disc
  std::string Text;                               // character: one Windows-1252 byte
  double Height = 0.0;                            // character: cap height, plotter units
  double Angle = 0.0;                             // character: direction of writing, radians
};

// The marks of a plot file (every plot appended to it, in order).
std::vector<PlotMark> ReadHpglMarks(std::string_view hpgl);

// Counts of a plot file's marks: what the SVG and PDF pictures hold.
struct PlotMarkCounts {
  int Polylines = 0;
  int Circles = 0;
  int Discs = 0;
  int Characters = 0;
};
PlotMarkCounts CountMarks(const std::vector<PlotMark>& marks);

enum class PictureFormat { Svg, Pdf };

// The picture of the marks in the format; nullopt when cairo cannot draw it.
std::optional<std::string> DrawPlotPicture(const std::vector<PlotMark>& marks,
                                           PictureFormat format);

// The pictures of a plot file: "NAME.svg" and "NAME.pdf" beside "NAME.HGL", each written whole
// or not at all from the file's current content. Returns the paths that could not be written.
std::vector<std::string> WritePlotPictures(const std::string& hgl_path);

}  // namespace kevo
