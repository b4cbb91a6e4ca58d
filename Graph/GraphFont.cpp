#include "Graph/GraphFont.h"

#include <SDL_ttf.h>
#include <fontconfig/fontconfig.h>

#include <cmath>
#include <stdexcept>

#include "text/CodePage.h"

#if defined(__SANITIZE_ADDRESS__)
// Fontconfig keeps a little memory from parsing its configuration, and D-Bus (which SDL's
// video opens) from its connection set-up, that they never free; the leak checker of
// sanitizer builds is told to pass over those two libraries, nothing of the program's own.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libdbus-1.so\n";
}
#endif

namespace kevo {
namespace {

// Font sizes are given as 9 points at a resolution of 8 dots per pixel of em: 1/8 pixel steps.
constexpr int kPointSize = 9;
constexpr double kDpiPerPixel = 8.0;
// Largest number of sizes kept open at once.
constexpr std::size_t kOpenLimit = 12;

std::filesystem::path MatchFace(const std::string& face, bool want_mono) {
  FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(face.c_str()));
  if (pattern == nullptr) return {};
  if (want_mono) FcPatternAddInteger(pattern, FC_SPACING, FC_MONO);
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  FcPatternDestroy(pattern);
  std::filesystem::path file;
  if (match != nullptr) {
    FcChar8* name = nullptr;
    int spacing = FC_PROPORTIONAL;
    if (FcPatternGetString(match, FC_FILE, 0, &name) == FcResultMatch &&
        FcPatternGetInteger(match, FC_SPACING, 0, &spacing) == FcResultMatch && spacing >= FC_MONO)
      file = reinterpret_cast<const char*>(name);
    FcPatternDestroy(match);
  }
  return file;
}

}  // namespace

FixedPitchFont::FixedPitchFont(const std::string& face) {
  file_ = MatchFace(face, true);
  if (file_.empty()) file_ = MatchFace("monospace", true);
  if (file_.empty())
    throw std::runtime_error("no fixed-pitch font found for \"" + face +
                             "\" (the package fonts-dejavu-core provides DejaVu Sans Mono)");
  if (TTF_Init() != 0) throw std::runtime_error(std::string("SDL_ttf: ") + TTF_GetError());
  TTF_Font* probe = TTF_OpenFontDPI(file_.c_str(), 72, 2048, 2048);
  if (probe == nullptr) {
    const std::string why = TTF_GetError();
    TTF_Quit();
    throw std::runtime_error("cannot open the font " + file_.string() + ": " + why);
  }
  int minx = 0, maxx = 0, miny = 0, maxy = 0, advance = 0;
  const double cell = TTF_FontAscent(probe) - TTF_FontDescent(probe);
  if (cell > 0) cell_per_em_ = cell / 2048.0;
  if (TTF_GlyphMetrics32(probe, U'W', &minx, &maxx, &miny, &maxy, &advance) == 0 && advance > 0)
    advance_per_em_ = advance / 2048.0;
  TTF_CloseFont(probe);
  Select(0, 16);
}

FixedPitchFont::~FixedPitchFont() {
  for (auto& [key, font] : open_) TTF_CloseFont(font);
  TTF_Quit();
}

void FixedPitchFont::Select(int width, int height) {
  if (height == 0) height = 16;
  const double em = height > 0 ? height / cell_per_em_ : -height;
  const double hem = width > 0 ? width / advance_per_em_ : em;
  vdpi_ = static_cast<unsigned>(std::max(1.0, std::round(em * kDpiPerPixel)));
  hdpi_ = static_cast<unsigned>(std::max(1.0, std::round(hem * kDpiPerPixel)));
}

TTF_Font* FixedPitchFont::Current() {
  const auto key = std::make_pair(hdpi_, vdpi_);
  if (auto it = open_.find(key); it != open_.end()) {
    if (TTF_GetFontStyle(it->second) != style_) TTF_SetFontStyle(it->second, style_);
    return it->second;
  }
  if (open_.size() >= kOpenLimit) {
    for (auto& [k, font] : open_) TTF_CloseFont(font);
    open_.clear();
  }
  TTF_Font* font = TTF_OpenFontDPI(file_.c_str(), kPointSize, hdpi_, vdpi_);
  if (font == nullptr)
    throw std::runtime_error("cannot open the font " + file_.string() + ": " + TTF_GetError());
  // Light hinting keeps the advances of the design, so eight W measure what they should.
  TTF_SetFontHinting(font, TTF_HINTING_LIGHT);
  TTF_SetFontStyle(font, style_);  // the bits are SDL_ttf's bold, italic, underline, strike
  open_.emplace(key, font);
  return font;
}

int FixedPitchFont::TextWidth(std::string_view text) {
  if (text.empty()) return 0;
  int w = 0, h = 0;
  if (TTF_SizeUTF8(Current(), Cp1252ToUtf8(text).c_str(), &w, &h) != 0) return 0;
  return w;
}

int FixedPitchFont::TextHeight() { return TTF_FontHeight(Current()); }

int FixedPitchFont::Ascent() { return TTF_FontAscent(Current()); }

TextMask FixedPitchFont::Render(std::string_view text) {
  TextMask mask;
  TTF_Font* font = Current();
  mask.Ascent = TTF_FontAscent(font);
  mask.Height = TTF_FontHeight(font);
  if (text.empty()) return mask;
  SDL_Surface* s =
      TTF_RenderUTF8_Solid(font, Cp1252ToUtf8(text).c_str(), SDL_Color{255, 255, 255, 255});
  if (s == nullptr) return mask;
  mask.Width = s->w;
  mask.Height = s->h;
  mask.Ink.assign(static_cast<std::size_t>(s->w) * s->h, 0);
  SDL_LockSurface(s);
  const auto* pixels = static_cast<const std::uint8_t*>(s->pixels);
  for (int y = 0; y < s->h; ++y)
    for (int x = 0; x < s->w; ++x)
      mask.Ink[static_cast<std::size_t>(y) * s->w + x] = pixels[y * s->pitch + x] != 0 ? 1 : 0;
  SDL_UnlockSurface(s);
  SDL_FreeSurface(s);
  return mask;
}

}  // namespace kevo
