// The scalable fixed-pitch face of the graphics window, rasterised into 1-bit masks, so that
// text keeps the picture in its 16 colours. The face is found through fontconfig.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

typedef struct _TTF_Font TTF_Font;

namespace kevo {

// One line of text as ink: Width() x Height() pixels, the baseline Ascent() rows below the top.
struct TextMask {
  int Width = 0;
  int Height = 0;
  int Ascent = 0;
  std::vector<std::uint8_t> Ink;  // row-major, 1 where the text has ink
  bool At(int x, int y) const { return Ink[static_cast<std::size_t>(y) * Width + x] != 0; }
};

class FixedPitchFont {
 public:
  // `face` is a fontconfig name; the face must have fixed pitch, else "monospace" is used.
  // Throws std::runtime_error when no fixed-pitch face can be found or opened.
  explicit FixedPitchFont(const std::string& face = "DejaVu Sans Mono");
  ~FixedPitchFont();
  FixedPitchFont(const FixedPitchFont&) = delete;
  FixedPitchFont& operator=(const FixedPitchFont&) = delete;

  // Chooses the size: `height` is the cell height in pixels (a negative value the character
  // height without the leading above it, 0 a default of 16); `width` the character advance in
  // pixels (0: the face's own proportion for that height).
  void Select(int width, int height);
  // Style bits: 0 bold, 1 italic, 2 underline, 3 strike-out.
  void SetStyle(int style) { style_ = style & 15; }

  // Extent in pixels of a text (Windows-1252) in the selected size.
  int TextWidth(std::string_view text);
  int TextHeight();
  int Ascent();
  TextMask Render(std::string_view text);

  const std::filesystem::path& File() const { return file_; }

 private:
  TTF_Font* Current();

  std::filesystem::path file_;
  // Design metrics of the face at an em of 2048 pixels.
  double cell_per_em_ = 1.0;     // (ascent + descent) / em
  double advance_per_em_ = 0.6;  // advance of W / em
  int style_ = 0;
  unsigned hdpi_ = 0;
  unsigned vdpi_ = 0;
  std::map<std::pair<unsigned, unsigned>, TTF_Font*> open_;  // by (hdpi, vdpi)
};

}  // namespace kevo
