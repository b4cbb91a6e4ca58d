/*
 * Collects text and pictures page by page while a job is printing, then replays them through cairo
 * into a PDF held in memory. The constructor measures the font once, and line breaking and the
 * final drawing both rely on those numbers. Positions stay in printer pixels inside the margins
 * until EndDoc scales them to points. Text and pictures sit in separate lists, and a page's Order
 * list ties them together so that later output covers earlier output. BeginDoc has to come first:
 * text, pictures, new pages and EndDoc throw without a running job.
 */
#include "Hardcopy/PrinterJob.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <bit>
#include <cmath>
#include <memory>
#include <stdexcept>

#include "text/CodePage.h"

namespace kevo {
namespace {

// The family fontconfig offers for a fixed-pitch face of that name.
std::string FixedPitchFamily(const std::string& face) {
  std::string family = "monospace";
  FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(face.c_str()));
  if (pattern == nullptr) return family;
  // Fixed spacing is requested here and tested again on the match, because fontconfig answers with
  // the nearest font even when the face is not installed. A proportional answer would break the
  // column grid, so "monospace" stays.
  FcPatternAddInteger(pattern, FC_SPACING, FC_MONO);
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  FcPatternDestroy(pattern);
  if (match != nullptr) {
    FcChar8* name = nullptr;
    int spacing = 0;
    if (FcPatternGetString(match, FC_FAMILY, 0, &name) == FcResultMatch &&
        FcPatternGetInteger(match, FC_SPACING, 0, &spacing) == FcResultMatch &&
        spacing == FC_MONO) {
      // The name belongs to the matched pattern, so it is copied before the pattern is destroyed.
      family = reinterpret_cast<const char*>(name);
    }
    FcPatternDestroy(match);
  }
  return family;
}

// One overload per cairo type lets a single deleter serve every CairoPtr, which also releases the
// objects when an exception is thrown.
struct CairoDeleter {
  void operator()(cairo_t* cr) const { cairo_destroy(cr); }
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
  void operator()(cairo_pattern_t* p) const { cairo_pattern_destroy(p); }
  void operator()(cairo_font_options_t* o) const { cairo_font_options_destroy(o); }
};
template <typename T>
using CairoPtr = std::unique_ptr<T, CairoDeleter>;

void SelectFont(cairo_t* cr, const std::string& family, double size) {
  cairo_select_font_face(cr, family.c_str(), CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  CairoPtr<cairo_font_options_t> options(cairo_font_options_create());
  // With hinting off, advances scale in proportion to the size. The constructor depends on this
  // when it measures at one size and prints at another.
  cairo_font_options_set_hint_metrics(options.get(), CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_hint_style(options.get(), CAIRO_HINT_STYLE_NONE);
  cairo_set_font_options(cr, options.get());
  cairo_set_font_size(cr, size);
}

void SetSource(cairo_t* cr, Rgb c) {
  cairo_set_source_rgb(cr, RedOf(c) / 255.0, GreenOf(c) / 255.0, BlueOf(c) / 255.0);
}

// Stream callback of the PDF surface. The closure is the receiving string, which must stay in
// place until the surface is finished.
cairo_status_t AppendToString(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

// The picture as a cairo A1 mask: 1 where it has ink. cairo packs the pixels of a row into
// 32-bit words in the machine's byte order, the first pixel in the low bit on little-endian.
CairoPtr<cairo_surface_t> InkMask(const MonoBitmap& picture) {
  CairoPtr<cairo_surface_t> mask(
      cairo_image_surface_create(CAIRO_FORMAT_A1, picture.Width(), picture.Height()));
  if (cairo_surface_status(mask.get()) != CAIRO_STATUS_SUCCESS) {
    throw std::runtime_error("printer: no memory for a picture");
  }
  cairo_surface_flush(mask.get());
  unsigned char* data = cairo_image_surface_get_data(mask.get());
  const int stride = cairo_image_surface_get_stride(mask.get());
  for (int y = 0; y < picture.Height(); ++y) {
    // Rows start a stride apart, not a width apart, since cairo pads them to whole 32-bit words.
    auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<std::size_t>(y) * stride);
    for (int w = 0; w < stride / 4; ++w) row[w] = 0;
    for (int x = 0; x < picture.Width(); ++x) {
      if (!picture.Ink(x, y)) continue;
      // Pixel 35 is in word 1, at bit 3 on a little-endian machine and at bit 28 on a big-endian
      // one.
      const int bit = (std::endian::native == std::endian::little) ? x % 32 : 31 - x % 32;
      row[x / 32] |= std::uint32_t{1} << bit;
    }
  }
  // Tells cairo that the pixels were changed behind its back; the flush before the direct access
  // is the other half of that rule.
  cairo_surface_mark_dirty(mask.get());
  return mask;
}

}  // namespace

PrinterJob::PrinterJob(PageSetup setup) : setup_(std::move(setup)) {
  const double ppi = setup_.PixelsPerInch;
  // Rounded down so the canvas never reaches into the margin. The default A4 set-up gives 4660 by
  // 6715 pixels.
  page_width_ = static_cast<int>(std::floor((setup_.PageWidthInch - 2 * setup_.MarginInch) * ppi));
  page_height_ =
      static_cast<int>(std::floor((setup_.PageHeightInch - 2 * setup_.MarginInch) * ppi));
  if (setup_.PixelsPerInch <= 0 || setup_.Columns <= 0 || setup_.MarginInch < 0 ||
      page_width_ <= 0 || page_height_ <= 0) {
    throw std::invalid_argument("printer: page setup leaves no room to print");
  }
  // Kept as a fraction, 58.25 pixels by default; a whole number would let the 80 columns drift
  // from the page width.
  column_width_ = static_cast<double>(page_width_) / setup_.Columns;

  // Size the face so that one character advance is one column.
  family_ = FixedPitchFamily(setup_.Face);
  CairoPtr<cairo_surface_t> scratch(cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1));
  CairoPtr<cairo_t> cr(cairo_create(scratch.get()));
  constexpr double kProbe = 1000.0;
  SelectFont(cr.get(), family_, kProbe);
  cairo_text_extents_t text{};
  cairo_text_extents(cr.get(), "M", &text);
  cairo_font_extents_t font{};
  cairo_font_extents(cr.get(), &font);
  if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS || text.x_advance <= 0) {
    throw std::runtime_error("printer: no fixed-pitch font for the text");
  }
  // If "M" advances 600 at the probe size of 1000, a column of 58.25 pixels needs a size of about
  // 97.08.
  font_size_ = column_width_ * kProbe / text.x_advance;
  ascent_ = font.ascent * font_size_ / kProbe;
  line_height_ = static_cast<int>(std::lround((font.ascent + font.descent) * font_size_ / kProbe));
  // A height of 0 would print successive lines on top of each other.
  if (line_height_ < 1) line_height_ = 1;
}

void PrinterJob::BeginDoc() {
  if (printing_) return;
  printing_ = true;
  // A running job has at least one page, which is what makes pages_.back() valid in WriteText and
  // StretchDraw.
  pages_.assign(1, Page{});
  raw_text_.clear();
  pen_x_ = pen_y_ = 0;
  column_ = 0;
  font_colour_ = 0;
  brush_colour_ = 0xFFFFFF;
  copy_mode_ = PrinterCopyMode::kCopy;
}

void PrinterJob::RequirePrinting(const char* what) const {
  if (!printing_) throw std::logic_error(std::string("printer: ") + what + " without a job");
}

void PrinterJob::NewPage() {
  RequirePrinting("new page");
  pages_.emplace_back();
  pen_x_ = pen_y_ = 0;
  column_ = 0;
}

void PrinterJob::MoveTo(int x, int y) {
  pen_x_ = x;
  pen_y_ = y;
  column_ = 0;
}

void PrinterJob::EndLine() {
  pen_y_ += line_height_;
  pen_x_ = 0;
  column_ = 0;
}

void PrinterJob::WriteText(std::string_view bytes) {
  RequirePrinting("text");
  raw_text_.append(bytes);
  for (char ch : bytes) {
    const auto b = static_cast<unsigned char>(ch);
    switch (b) {
      case 13:
        // The line position stays, so characters after a lone CR are drawn over those already
        // there.
        column_ = 0;
        continue;
      case 10:
        EndLine();
        continue;
      case 12:
        NewPage();
        continue;
      case 9:
        // Columns 0 to 7 go to 8, and 8 goes to 16. From 75 the tab reaches 80, where the next
        // drawn character wraps.
        column_ = (column_ / 8 + 1) * 8;
        continue;
      case 8:
        if (column_ > 0) --column_;
        continue;
      default:
        break;
    }
    if (b < 32 || b == 127) continue;  // ESC and the other controls are not drawn
    // Wrapping waits for the next drawn character, so a line of exactly 80 characters followed by
    // LF leaves no blank line.
    if (column_ >= setup_.Columns) EndLine();
    // The test for a pen below the top keeps a line taller than the page from starting a new page
    // for every character.
    if (pen_y_ > 0 && pen_y_ + line_height_ > page_height_) NewPage();
    Page& page = pages_.back();
    // The size before the push is the index the new cell is about to get, so this line must come
    // first.
    page.Order.emplace_back(0, static_cast<int>(page.Text.size()));
    page.Text.push_back({column_, pen_y_, b, font_colour_});
    ++column_;
  }
}

PixelRect PrinterJob::StretchDraw(const PixelRect& target, const MonoBitmap& picture) {
  RequirePrinting("picture");
  PixelRect r = target;
  // On a page 6715 high, a target from 6000 to 7000 moves to 0 to 1000 on a new page. One that
  // starts at the top stays there, however tall, since a new page would give it no more room.
  if (r.Top > 0 && r.Bottom > page_height_) {
    NewPage();
    r.Bottom -= r.Top;
    r.Top = 0;
  }
  if (!r.Empty() && picture.Width() > 0 && picture.Height() > 0) {
    Page& page = pages_.back();
    page.Order.emplace_back(1, static_cast<int>(page.Pictures.size()));
    // Colours and copy mode are stored with the picture, so changing them later does not alter
    // what was already placed.
    page.Pictures.push_back({r, picture, font_colour_, brush_colour_, copy_mode_});
  }
  return r;
}

FinishedJob PrinterJob::EndDoc() {
  RequirePrinting("end of job");
  // Cleared before any drawing, so the job counts as ended even if the PDF fails below.
  printing_ = false;
  std::vector<Page> pages = std::move(pages_);
  pages_.clear();
  // A form feed at the end ejects the last sheet; the empty page after it is not printed.
  if (pages.size() > 1 && pages.back().Order.empty()) pages.pop_back();
  FinishedJob done;
  done.Text = std::move(raw_text_);
  raw_text_.clear();
  done.Pages = static_cast<int>(pages.size());

  // At 600 pixels per inch a pixel is 0.12 points, and a quarter inch margin is 18 points.
  const double points_per_pixel = 72.0 / setup_.PixelsPerInch;
  const double margin = setup_.MarginInch * 72.0;
  CairoPtr<cairo_surface_t> pdf(cairo_pdf_surface_create_for_stream(
      AppendToString, &done.Pdf, setup_.PageWidthInch * 72.0, setup_.PageHeightInch * 72.0));
  CairoPtr<cairo_t> cr(cairo_create(pdf.get()));
  for (const Page& page : pages) {
    cairo_save(cr.get());
    cairo_translate(cr.get(), margin, margin);
    cairo_scale(cr.get(), points_per_pixel, points_per_pixel);
    SelectFont(cr.get(), family_, font_size_);
    std::size_t i = 0;
    while (i < page.Order.size()) {
      const auto [kind, index] = page.Order[i];
      if (kind == 0) {
        // A run of cells next to each other on one line in one colour is one text.
        const TextCell& first = page.Text[index];
        // One byte is one column, so the run's length gives the next expected column: after two
        // cells from column 5, only column 7 continues it. Tab gaps and overprinting start a new
        // run.
        std::string run(1, static_cast<char>(first.Byte));
        std::size_t j = i + 1;
        for (; j < page.Order.size() && page.Order[j].first == 0; ++j) {
          const TextCell& next = page.Text[page.Order[j].second];
          if (next.Top != first.Top || next.Colour != first.Colour ||
              next.Column != first.Column + static_cast<int>(run.size())) {
            break;
          }
          run.push_back(static_cast<char>(next.Byte));
        }
        SetSource(cr.get(), first.Colour);
        // cairo places text by its baseline, while cells store the top of the line; the ascent
        // bridges the two.
        cairo_move_to(cr.get(), first.Column * column_width_, first.Top + ascent_);
        cairo_show_text(cr.get(), Cp1252ToUtf8(run).c_str());
        i = j;
        continue;
      }
      const Picture& p = page.Pictures[index];
      cairo_save(cr.get());
      cairo_rectangle(cr.get(), p.Target.Left, p.Target.Top, p.Target.Width(), p.Target.Height());
      cairo_clip(cr.get());
      if (p.Mode == PrinterCopyMode::kCopy) {
        SetSource(cr.get(), p.Paper);
        cairo_paint(cr.get());
      }
      CairoPtr<cairo_surface_t> mask = InkMask(p.Bitmap);
      CairoPtr<cairo_pattern_t> pattern(cairo_pattern_create_for_surface(mask.get()));
      cairo_matrix_t m;
      // A pattern matrix maps the page back to the picture. For a picture 200 wide on a target
      // 1000 wide the factor is 0.2, so 500 pixels from the target's left edge reads picture
      // column 100.
      cairo_matrix_init_scale(&m, static_cast<double>(p.Bitmap.Width()) / p.Target.Width(),
                              static_cast<double>(p.Bitmap.Height()) / p.Target.Height());
      cairo_matrix_translate(&m, -p.Target.Left, -p.Target.Top);
      cairo_pattern_set_matrix(pattern.get(), &m);
      // Keeps enlarged dots hard-edged instead of blending them with their neighbours.
      cairo_pattern_set_filter(pattern.get(), CAIRO_FILTER_NEAREST);
      SetSource(cr.get(), p.Ink);
      cairo_mask(cr.get(), pattern.get());
      cairo_restore(cr.get());
      ++i;
    }
    cairo_restore(cr.get());
    cairo_show_page(cr.get());
  }
  // Errors stick to a cairo context, so one check after the loop covers the drawing above. It must
  // be read before the context is released.
  const cairo_status_t status = cairo_status(cr.get());
  cr.reset();
  // The rest of the PDF is written here, so the bytes are complete only after this call, and write
  // errors show in the surface status read next.
  cairo_surface_finish(pdf.get());
  const cairo_status_t surface_status = cairo_surface_status(pdf.get());
  if (status != CAIRO_STATUS_SUCCESS || surface_status != CAIRO_STATUS_SUCCESS) {
    throw std::runtime_error(
        std::string("printer: the document could not be made: ") +
        cairo_status_to_string(status != CAIRO_STATUS_SUCCESS ? status : surface_status));
  }
  return done;
}

}  // namespace kevo
