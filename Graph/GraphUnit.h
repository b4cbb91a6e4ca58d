// The 16-colour drawing interface of the graphics window: a current position, a drawing
// colour, line and fill styles, scalable fixed-pitch text, images saved and put back, and
// numeric result codes. Everything is drawn on the backing image (a Surface); the window of
// the front-end only presents it.
//
// One GraphUnit holds the state of the graphics layer: the window (or none) with its drawing
// state, and GraphResultCode. Operations on a missing window raise EGraphError
// "BGI graphics not installed"; invalid numbers raise EGraphError with the texts of
// GraphMaps.h. Coordinates are client pixels, 0,0 at the upper left; the viewport neither
// shifts nor clips them (only the picture's own edges do).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Graph/GraphFont.h"
#include "Graph/GraphFrontEnd.h"
#include "Graph/GraphMaps.h"
#include "Graph/Surface.h"

namespace kevo {

// Alignment bits of text output.
inline constexpr int kTextUpdateCp = 1;
inline constexpr int kTextLeft = 0;
inline constexpr int kTextRight = 2;
inline constexpr int kTextCenter = 6;
inline constexpr int kTextTop = 0;
inline constexpr int kTextBottom = 8;
inline constexpr int kTextBaseline = 24;

struct ViewPortType {
  int X1 = 0;
  int Y1 = 0;
  int X2 = 0;
  int Y2 = 0;
  bool Clip = false;
};

// The drawing state of the graphics window.
struct GrImageState {
  int CurFont = 0;
  int CurDirection = 0;
  int HorizJustify = 0;
  int VertJustify = 2;
  std::uint8_t CharSize = 1;
  int FillStyleNo = 1;
  std::array<std::uint8_t, 8> UserPattern{};
  int LineStyleNo = 0;
  std::uint16_t LinePattern = 0;
  Surface PatternBitmap{8, 8};
  int ViewLeft = 0, ViewTop = 0, ViewRight = 0, ViewBottom = 0;
  bool ViewClip = true;
  std::string FontFace = "Courier New";
  int FontStyle = 0;
  int FontWidth = 0;
  int FontHeight = 20;
  int FontAngle = 0;
  int TextAlignFlags = kTextUpdateCp;
  Surface BackingImage;

  // Canvas state.
  Rgb PenColour = 0xFFFFFF;
  Rgb FontColour = 0xFFFFFF;
  Rgb BackgroundColour = 0;
  PenStyle Pen = PenStyle::kSolid;
  int PenWidth = 1;
  RasterOp PenMix = RasterOp::kCopy;
  BrushKind Brush = BrushKind::kSolid;
  Rgb BrushColour = 0xFFFFFF;
  int X = 0, Y = 0;  // current position
};

class GraphUnit {
 public:
  // The front-end must outlive the unit. `face` is the fontconfig name of the fixed-pitch
  // face that draws all text.
  explicit GraphUnit(GraphFrontEnd& front_end, std::string face = "DejaVu Sans Mono");
  ~GraphUnit();
  GraphUnit(const GraphUnit&) = delete;
  GraphUnit& operator=(const GraphUnit&) = delete;

  // The flag the console's ticker sets once a second: drawing then handles pending window
  // events, repaints and clears it, so long drawing loops show their progress.
  void SetRefreshFlag(std::atomic<bool>* flag) { refresh_due_ = flag; }

  // Set-up and state.
  int InstallUserDriver(std::string_view name, void* entry);
  void InitGraph(int& driver, int& mode, std::string_view path);
  void SetGraphMode(int mode);
  int GetGraphMode();
  int GetMaxMode() const { return 2; }
  void RestoreCrtMode();
  void CloseGraph();
  int GraphResult() const { return result_; }
  int GetMaxX();
  int GetMaxY();
  void GetAspectRatio(int& xasp, int& yasp);
  void SetViewPort(int x1, int y1, int x2, int y2, bool clip);
  ViewPortType GetViewSettings();
  void ClearDevice();

  // Colours and styles.
  void SetColor(int colour);
  int GetColor();
  void SetBkColor(int colour);
  void SetFillStyle(int style, int colour);
  void SetFillPattern(const std::array<std::uint8_t, 8>& pattern, int colour);
  void SetLineStyle(int style, unsigned pattern, int thickness);
  void SetWriteMode(int mode);

  // Drawing.
  void MoveTo(int x, int y);
  int GetX();
  int GetY();
  // A step of a path: to X, Y with a line from the current position (LineTo) or, without
  // Draw, only moving there (MoveTo).
  struct PathStep {
    int X, Y;
    bool Draw;
  };
  // The steps in turn, as that many LineTo and MoveTo calls would draw them.
  void Path(std::span<const PathStep> steps);
  void LineTo(int x, int y);
  void Line(int x1, int y1, int x2, int y2);
  void PutPixel(int x, int y, int colour);
  void FillEllipse(int x, int y, int rx, int ry);
  void OutText(std::string_view text);
  void OutTextXY(int x, int y, std::string_view text);
  // Bytes GetImage needs for the rectangle (both corners included); 0 when it has no pixels
  // or the size cannot be represented.
  int ImageSize(int x1, int y1, int x2, int y2);
  // The rectangle as a self-describing image: a 32-bit byte count (little-endian) followed by
  // a bitmap file of 24 bits per pixel. On failure: code -11 and `buffer` unchanged.
  void GetImage(int x1, int y1, int x2, int y2, std::vector<std::uint8_t>& buffer);
  // Draws an image of GetImage at x, y with copy mode 0-4. A buffer that is no such image
  // gives code -11 and leaves the picture as it was.
  void PutImage(int x, int y, std::span<const std::uint8_t> buffer, int mode);

  // Text.
  void SetTextStyle(int font, int direction, int size);
  void SetUserCharSize(int mx, int dx, int my, int dy);
  void SetFontStyleAngle(int style, int angle);
  void SetTextJustify(int horiz, int vert);
  int TextWidth(std::string_view text);
  int TextHeight(std::string_view text);

  // For the front-ends, the hardcopy and tests.
  bool HasWindow() const { return window_ != nullptr; }
  // Whether the window exists and is shown (not hidden by RestoreCrtMode).
  bool WindowShown() const { return window_ != nullptr && front_end_.WindowShown(); }
  // The backing image; an empty surface without a window.
  const Surface& BackingImage() const;
  // The drawing state; nullptr without a window.
  const GrImageState* State() const { return window_.get(); }
  // Repaints what was drawn since the last repaint (the program calls it when it waits).
  void PresentNow();

 private:
  GrImageState& EnsureGraph();
  void Ok() { result_ = grOk; }
  void SelectGraphFont(const std::string& face, int width, int height, int style, int angle);
  FixedPitchFont& Font();
  void ApplyFont();
  void Touch(const PixelRect& r) { dirty_ = UniteRects(dirty_, r); }
  void DrawLine(GrImageState& w, int from_x, int from_y, int to_x, int to_y);
  void ApplyPixels(GrImageState& w, std::vector<std::pair<int, int>>& points, Rgb colour);

  // The rows of the last filled ellipse's shape, relative to its centre: the ellipse's span
  // and its inner part's (without the outline), left and right included; for the half axes
  // and pen width of the key. The displays draw dots of one shape by the thousand.
  struct EllipseRow {
    int Left, Right, InnerLeft, InnerRight;
  };
  std::array<int, 3> ellipse_key_{-1, -1, -1};
  std::vector<EllipseRow> ellipse_rows_;

  GraphFrontEnd& front_end_;
  std::string face_;
  std::unique_ptr<FixedPitchFont> font_;
  std::unique_ptr<GrImageState> window_;
  int result_ = grOk;
  PixelRect dirty_;
  std::atomic<bool>* refresh_due_ = nullptr;
  Surface none_;
};

}  // namespace kevo
