/*
 * Reads HP-GL text into a flat list of marks and draws that list with cairo as SVG or PDF. The
 * reader walks the text once, keeps the plotter's state between commands and gives every mark its
 * own pen, width and page position, so drawing needs no state from the commands. Drawing first
 * measures the marks to size the page, then maps plotter units to points with y turned downwards.
 * WritePlotPictures joins the two halves and treats each format separately, so one failure does
 * not stop the other.
 */
#include "output/VectorPlot.h"

#include <cairo-pdf.h>
#include <cairo-svg.h>
#include <cairo.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>
#include <numbers>

#include "files/WholeFile.h"
#include "output/Hpgl.h"
#include "text/CodePage.h"

namespace kevo {
namespace {

// The plotter's state while the commands are read.
struct PlotterState {
  // The position stays in unrotated coordinates; rotation is applied by Page when a point goes
  // into a mark.
  double X = 0.0, Y = 0.0;
  bool PenDown = false;
  int Pen = 0;  // 0: no pen selected, nothing is drawn
  double Width = 0.3;
  // Character sizes are given in cm, at 400 units per cm: the default width is 74.8 units and the
  // default height 107.6.
  double CharWidth = 0.187 * 400.0;  // plotter units
  double CharHeight = 0.269 * 400.0;
  double Angle = 0.0;
  bool Rotated = false;  // RO90
  char Terminator = kLabelEnd;
};

// Good for one reading: Read moves the marks out and leaves the position at the end. The text is
// held as a view and must outlive the reader.
class HpglReader {
 public:
  explicit HpglReader(std::string_view text) : text_(text) {}

  std::vector<PlotMark> Read() {
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (c == '\x1b') {
        SkipEscape();
        continue;
      }
      if (!std::isalpha(static_cast<unsigned char>(c))) {
        ++pos_;
        continue;
      }
      // A single letter at the end cannot form a two-letter command, so reading stops here.
      if (pos_ + 1 >= text_.size()) break;
      const std::string name{
          static_cast<char>(std::toupper(static_cast<unsigned char>(c))),
          static_cast<char>(std::toupper(static_cast<unsigned char>(text_[pos_ + 1])))};
      pos_ += 2;
      // Labels bypass Numbers because their text may hold digits, letters and semicolons that
      // belong to the drawing, not to the syntax.
      if (name == "LB") {
        Label();
        continue;
      }
      if (name == "DT") {
        // The character right after DT is taken as it stands, even a letter, before any parameter
        // parsing could skip it.
        if (pos_ < text_.size()) state_.Terminator = text_[pos_++];
        SkipToSemicolon();
        continue;
      }
      Command(name, Numbers());
    }
    // A file may end with the pen still down; without this the last polyline would be lost.
    EndLine();
    return std::move(marks_);
  }

 private:
  // ESC "%0A", ESC "E" and the like: the printer's mode switches draw nothing.
  void SkipEscape() {
    // For ESC "%0A" the loop passes "%0" and the last step swallows the "A". Left in place, that
    // letter would pair with the next one as a false command name.
    ++pos_;
    if (pos_ < text_.size() && text_[pos_] == '%') {
      while (pos_ < text_.size() && !std::isalpha(static_cast<unsigned char>(text_[pos_]))) ++pos_;
    }
    if (pos_ < text_.size()) ++pos_;
  }

  void SkipToSemicolon() {
    // Stopping before a letter keeps the next command intact when the semicolon is missing.
    while (pos_ < text_.size() && text_[pos_] != ';' &&
           !std::isalpha(static_cast<unsigned char>(text_[pos_])))
      ++pos_;
    if (pos_ < text_.size() && text_[pos_] == ';') ++pos_;
  }

  // The parameters up to the terminating ";" or the next command; empty fields are skipped.
  std::vector<double> Numbers() {
    std::vector<double> out;
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (c == ';') {
        ++pos_;
        break;
      }
      // The letter or escape is left unread, since it begins the next item for Read.
      if (std::isalpha(static_cast<unsigned char>(c)) || c == '\x1b') break;
      if (c == '-' || c == '+' || c == '.' || std::isdigit(static_cast<unsigned char>(c))) {
        // strtod needs a terminated string, which a view does not promise; the limit of 40
        // characters avoids copying the whole remaining text for each number.
        const std::string rest(text_.substr(pos_, std::min<std::size_t>(40, text_.size() - pos_)));
        char* end = nullptr;
        const double v = std::strtod(rest.c_str(), &end);
        const std::size_t used = static_cast<std::size_t>(end - rest.c_str());
        // A lone sign or point is no number. Stepping over it keeps the loop from standing still.
        if (used == 0) {
          ++pos_;
          continue;
        }
        out.push_back(v);
        pos_ += used;
        continue;
      }
      ++pos_;
    }
    return out;
  }

  // RO90 is a quarter turn counterclockwise: (100, 20) becomes (-20, 100). Negative results do no
  // harm, as the page origin is later set from the bounds.
  std::pair<double, double> Page(double x, double y) const {
    return state_.Rotated ? std::pair<double, double>{-y, x} : std::pair<double, double>{x, y};
  }

  // Ends the polyline being drawn.
  void EndLine() {
    // A line needs two points, so a shorter one is dropped. Clearing the points marks that no line
    // is open; type, pen and width are set anew when the next one starts.
    if (line_.Points.size() >= 2) marks_.push_back(line_);
    line_.Points.clear();
  }

  void MoveTo(double x, double y) {
    if (state_.PenDown && state_.Pen > 0) {
      // The first drawn move opens the line at the current position. "SP1;PU0,0;PD100,0,100,50;"
      // therefore gives one polyline of three points. Pen and width are fixed here, which is why
      // SP and PW must end the line before changing them.
      if (line_.Points.empty()) {
        line_.Type = PlotMark::Kind::Polyline;
        line_.Pen = state_.Pen;
        line_.Width = state_.Width;
        line_.Points.push_back(Page(state_.X, state_.Y));
      }
      line_.Points.push_back(Page(x, y));
    } else {
      EndLine();
    }
    // The position follows even with the pen up or none selected, because later moves and labels
    // start from it.
    state_.X = x;
    state_.Y = y;
  }

  void Moves(const std::vector<double>& v, bool relative) {
    // A coordinate without a partner is ignored. Relative pairs add to the position left by the
    // pair before, so PR10,0,10,0 ends 20 units to the right.
    for (std::size_t i = 0; i + 1 < v.size(); i += 2)
      MoveTo(relative ? state_.X + v[i] : v[i], relative ? state_.Y + v[i + 1] : v[i + 1]);
  }

  void Command(const std::string& name, const std::vector<double>& v) {
    if (name == "PU" || name == "PD") {
      const bool down = name == "PD";
      // PD while a line is open continues that line; PU closes it before its own moves are made.
      if (!down) EndLine();
      state_.PenDown = down;
      Moves(v, relative_);
    } else if (name == "PA") {
      // PA and PR also set the mode that the coordinates of later PU and PD commands use.
      relative_ = false;
      Moves(v, false);
    } else if (name == "PR") {
      relative_ = true;
      Moves(v, true);
    } else if (name == "SP") {
      EndLine();
      // SP without a number puts the pen away, and nothing is drawn until another is chosen.
      state_.Pen = v.empty() ? 0 : static_cast<int>(v[0]);
    } else if (name == "PW") {
      EndLine();
      if (!v.empty() && v[0] > 0) state_.Width = v[0];
    } else if (name == "CI" || name == "WG") {
      // The current position is the centre and does not move. The first parameter gives the
      // radius, its sign dropped; further ones are not used.
      EndLine();
      if (!v.empty() && state_.Pen > 0) {
        PlotMark m;
        m.Type = name == "CI" ? PlotMark::Kind::Circle : PlotMark::Kind::Disc;
        m.Pen = state_.Pen;
        m.Width = state_.Width;
        m.Points.push_back(Page(state_.X, state_.Y));
        m.Radius = std::fabs(v[0]);
        marks_.push_back(m);
      }
    } else if (name == "SI") {
      if (v.size() >= 2) {
        state_.CharWidth = v[0] * 400.0;
        state_.CharHeight = v[1] * 400.0;
      }
    } else if (name == "DI") {
      // The two values are a direction, so their scale does not matter: DI0,1 and DI0,5 both write
      // upwards. Missing values or 0,0 return to horizontal.
      state_.Angle = v.size() >= 2 && (v[0] != 0.0 || v[1] != 0.0) ? std::atan2(v[1], v[0]) : 0.0;
    } else if (name == "RO") {
      state_.Rotated = !v.empty() && std::lround(v[0]) % 360 == 90;
    } else if (name == "IN") {
      EndLine();
      // The reset includes the pen, so an SP has to follow before anything is drawn again.
      state_ = PlotterState{};
      relative_ = false;
    } else if (name == "DF") {
      // Position, pen, width, character size and rotation survive DF, unlike IN.
      state_.Angle = 0.0;
      state_.Terminator = kLabelEnd;
      relative_ = false;
    }
    // VS, SD and the rest change nothing that is drawn.
  }

  // The characters up to the label terminator, each at the pen and advancing it.
  void Label() {
    EndLine();
    while (pos_ < text_.size() && text_[pos_] != state_.Terminator) {
      const char c = text_[pos_++];
      // Line breaks inside a label neither draw nor advance; a space below only advances.
      if (c == '\r' || c == '\n') continue;
      if (c != ' ' && state_.Pen > 0) {
        PlotMark m;
        m.Type = PlotMark::Kind::Character;
        m.Pen = state_.Pen;
        m.Width = state_.Width;
        m.Points.push_back(Page(state_.X, state_.Y));
        m.Text = std::string(1, c);
        m.Height = state_.CharHeight;
        // Page turns the origin but not the letter, so the quarter turn is added to the writing
        // angle here.
        m.Angle = state_.Angle + (state_.Rotated ? std::numbers::pi / 2 : 0.0);
        marks_.push_back(m);
      }
      // One step is one and a half character widths, 112.2 units by default. It follows the
      // unrotated angle because the position is unrotated too.
      const double advance = state_.CharWidth * 1.5;
      state_.X += advance * std::cos(state_.Angle);
      state_.Y += advance * std::sin(state_.Angle);
    }
    // Steps over the terminator. A label without one has run to the end of the text.
    if (pos_ < text_.size()) ++pos_;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  PlotterState state_;
  bool relative_ = false;
  PlotMark line_;
  std::vector<PlotMark> marks_;
};

// The pens of the plotter: black, red, green, blue, magenta, cyan, orange, grey.
void PenColour(cairo_t* cr, int pen) {
  static const double colours[8][3] = {{0, 0, 0},       {0.8, 0, 0},       {0, 0.55, 0},
                                       {0, 0, 0.8},     {0.7, 0, 0.7},     {0, 0.55, 0.6},
                                       {0.9, 0.5, 0.0}, {0.45, 0.45, 0.45}};
  // Pens count from 1, the table from 0; a pen above 8 is drawn in the last colour.
  const auto& c = colours[std::clamp(pen, 1, 8) - 1];
  cairo_set_source_rgb(cr, c[0], c[1], c[2]);
}

constexpr double kUnitsPerPoint = 400.0 * 2.54 / 72.0;  // plotter units per PostScript point
constexpr double kMargin = 80.0;                        // 2 mm in plotter units

struct Bounds {
  // The limits start inside out, so the first Add replaces them all and Empty can tell that none
  // came. X0 must be declared first, as the others are initialised from it.
  double X0 = std::numeric_limits<double>::max(), Y0 = X0;
  double X1 = -X0, Y1 = -X0;
  void Add(double x, double y, double r = 0.0) {
    X0 = std::min(X0, x - r);
    Y0 = std::min(Y0, y - r);
    X1 = std::max(X1, x + r);
    Y1 = std::max(Y1, y + r);
  }
  bool Empty() const { return X1 < X0; }
};

Bounds BoundsOf(const std::vector<PlotMark>& marks) {
  Bounds b;
  for (const PlotMark& m : marks)
    for (const auto& [x, y] : m.Points) {
      // A character may point in any direction, so its extent is added on all sides of its origin:
      // 161.4 units at the default height of 107.6.
      const double extent = m.Type == PlotMark::Kind::Character ? m.Height * 1.5 : m.Radius;
      b.Add(x, y, extent);
    }
  if (b.Empty()) b.Add(0, 0, 400);  // an empty plot: a blank page of 2 cm
  return b;
}

// Cairo passes the output in pieces; closure is the string given when the surface was created and
// must live until the surface is finished.
cairo_status_t AppendBytes(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

// Each mark must hold at least one point, since the first is read unconditionally. The reader
// keeps this rule: two or more for polylines, one for the rest.
void Draw(cairo_t* cr, const std::vector<PlotMark>& marks, const Bounds& b) {
  // Plotter units (y up) to points on the page (y down), the drawn area with its margin at
  // the page origin.
  const auto page = [&b](std::pair<double, double> p) {
    // The leftmost point lands at 80 / 14.11, about 5.7 points from the left edge. Subtracting y
    // from the top limit turns the axis over.
    return std::pair<double, double>{(p.first - (b.X0 - kMargin)) / kUnitsPerPoint,
                                     ((b.Y1 + kMargin) - p.second) / kUnitsPerPoint};
  };
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_select_font_face(cr, "DejaVu Sans Mono", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  for (const PlotMark& m : marks) {
    PenColour(cr, m.Pen);
    // At 40 units per mm, a pen of 0.3 mm gives about 0.85 points; thinner pens than 0.1 mm are
    // drawn as 0.1.
    cairo_set_line_width(cr, std::max(m.Width, 0.1) * 40.0 / kUnitsPerPoint);  // mm
    const auto [x, y] = page(m.Points.front());
    const double radius = m.Radius / kUnitsPerPoint;
    switch (m.Type) {
      case PlotMark::Kind::Polyline:
        cairo_move_to(cr, x, y);
        for (std::size_t i = 1; i < m.Points.size(); ++i) {
          const auto [px, py] = page(m.Points[i]);
          cairo_line_to(cr, px, py);
        }
        cairo_stroke(cr);
        break;
      case PlotMark::Kind::Circle:
        // Starts the arc without a current point; otherwise cairo would join one to the arc with a
        // straight line.
        cairo_new_sub_path(cr);
        cairo_arc(cr, x, y, radius, 0.0, 2 * std::numbers::pi);
        cairo_stroke(cr);
        break;
      case PlotMark::Kind::Disc:
        cairo_new_sub_path(cr);
        cairo_arc(cr, x, y, radius, 0.0, 2 * std::numbers::pi);
        cairo_fill(cr);
        break;
      case PlotMark::Kind::Character: {
        // Shift and rotation apply to this one character and must be undone before the next mark.
        cairo_save(cr);
        cairo_translate(cr, x, y);
        // With y pointing down, cairo's positive angles turn clockwise, hence the minus sign.
        cairo_rotate(cr, -m.Angle);
        // The cap height of the face is about 0.73 of its size (the plotter writes fixed pitch).
        cairo_set_font_size(cr, m.Height / 0.73 / kUnitsPerPoint);
        cairo_move_to(cr, 0, 0);
        cairo_show_text(cr, Cp1252ToUtf8(m.Text).c_str());
        // Showing text leaves a current point, and restoring the state does not remove it because
        // the path is not part of that state.
        cairo_new_path(cr);
        cairo_restore(cr);
        break;
      }
    }
  }
}

}  // namespace

std::vector<PlotMark> ReadHpglMarks(std::string_view hpgl) { return HpglReader(hpgl).Read(); }

PlotMarkCounts CountMarks(const std::vector<PlotMark>& marks) {
  PlotMarkCounts n;
  for (const PlotMark& m : marks) {
    switch (m.Type) {
      case PlotMark::Kind::Polyline:
        ++n.Polylines;
        break;
      case PlotMark::Kind::Circle:
        ++n.Circles;
        break;
      case PlotMark::Kind::Disc:
        ++n.Discs;
        break;
      case PlotMark::Kind::Character:
        ++n.Characters;
        break;
    }
  }
  return n;
}

std::optional<std::string> DrawPlotPicture(const std::vector<PlotMark>& marks,
                                           PictureFormat format) {
  const Bounds b = BoundsOf(marks);
  // The margin counts on both sides: a drawing 4000 units wide gets a page of 4160 units, about
  // 294.8 points.
  const double width = (b.X1 - b.X0 + 2 * kMargin) / kUnitsPerPoint;
  const double height = (b.Y1 - b.Y0 + 2 * kMargin) / kUnitsPerPoint;
  std::string bytes;
  cairo_surface_t* surface =
      format == PictureFormat::Svg
          ? cairo_svg_surface_create_for_stream(AppendBytes, &bytes, width, height)
          : cairo_pdf_surface_create_for_stream(AppendBytes, &bytes, width, height);
  // Sets the SVG size in points, so both formats come out equally large.
  if (format == PictureFormat::Svg) cairo_svg_surface_set_document_unit(surface, CAIRO_SVG_UNIT_PT);
  cairo_t* cr = cairo_create(surface);
  Draw(cr, marks, b);
  cairo_show_page(cr);
  const bool ok = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
  cairo_destroy(cr);
  // Finishing writes the remaining output through AppendBytes, so bytes is complete only after
  // this call. The surface's status is read afterwards, while the surface still exists.
  cairo_surface_finish(surface);
  const bool finished = cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface);
  if (!ok || !finished) return std::nullopt;
  return bytes;
}

std::vector<std::string> WritePlotPictures(const std::string& hgl_path) {
  std::string stem = hgl_path;
  // The comparison is case sensitive: "A.HGL" leads to "A.svg", but "a.hgl" to "a.hgl.svg".
  if (stem.size() >= 4 && stem.compare(stem.size() - 4, 4, ".HGL") == 0)
    stem.resize(stem.size() - 4);
  std::vector<std::string> failed;
  std::ifstream in(hgl_path, std::ios::binary);
  const std::string hpgl{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const std::vector<PlotMark> marks = ReadHpglMarks(hpgl);
  const std::pair<PictureFormat, const char*> kinds[] = {{PictureFormat::Svg, ".svg"},
                                                         {PictureFormat::Pdf, ".pdf"}};
  for (const auto& [format, extension] : kinds) {
    const std::string path = stem + extension;
    // A file that did not open reads as empty text, which would draw a blank page. The stream test
    // turns that into a failure for both formats; reading to the end through the buffer iterators
    // leaves the stream good.
    const std::optional<std::string> picture = in ? DrawPlotPicture(marks, format) : std::nullopt;
    if (!picture || !WriteFileWhole(path, *picture).empty()) failed.push_back(path);
  }
  return failed;
}

}  // namespace kevo
