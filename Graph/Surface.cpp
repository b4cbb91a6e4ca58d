/*
 * Does the pixel arithmetic behind the backing image and moves it to and from PNG through cairo.
 * Rectangles are half-open, and FillRect, Copy and Draw first intersect theirs with the picture,
 * so their inner loops index pixels without a bounds check. FillRect and Draw combine pixels
 * through ApplyRasterOp, while Copy carries the values over unchanged. WritePng encodes in memory
 * and leaves the file itself to WriteFileWhole.
 */
#include "Graph/Surface.h"

#include <cairo.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <system_error>

#include "files/WholeFile.h"

namespace kevo {

// An empty rectangle has to be skipped: taking minima with a default one at 0,0 would stretch the
// result to the origin, whereas {0,0,0,0} and {5,5,8,8} give {5,5,8,8}.
PixelRect UniteRects(const PixelRect& a, const PixelRect& b) {
  if (a.Empty()) return b;
  if (b.Empty()) return a;
  return {std::min(a.Left, b.Left), std::min(a.Top, b.Top), std::max(a.Right, b.Right),
          std::max(a.Bottom, b.Bottom)};
}

PixelRect IntersectRects(const PixelRect& a, const PixelRect& b) {
  PixelRect r{std::max(a.Left, b.Left), std::max(a.Top, b.Top), std::min(a.Right, b.Right),
              std::min(a.Bottom, b.Bottom)};
  // Disjoint inputs leave reversed edges; they become the default rectangle, so widths never come
  // out negative.
  if (r.Empty()) return {};
  return r;
}

Surface::Surface(int width, int height, Rgb fill)
    : width_(std::max(width, 0)),
      height_(std::max(height, 0)),
      pixels_(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_), fill) {}

void Surface::FillRect(const PixelRect& rect, Rgb c, RasterOp op) {
  const PixelRect r = IntersectRects(rect, Bounds());
  for (int y = r.Top; y < r.Bottom; ++y) {
    Rgb* row = pixels_.data() + Index(0, y);
    for (int x = r.Left; x < r.Right; ++x) row[x] = ApplyRasterOp(op, c, row[x]);
  }
}

// The result keeps the full size asked for and only the overlap is filled: a rect from x -2 to 3
// gives 5 columns, with picture column 0 landing in column 2.
Surface Surface::Copy(const PixelRect& rect) const {
  Surface out(rect.Width(), rect.Height());
  const PixelRect r = IntersectRects(rect, Bounds());
  for (int y = r.Top; y < r.Bottom; ++y)
    for (int x = r.Left; x < r.Right; ++x)
      out.pixels_[out.Index(x - rect.Left, y - rect.Top)] = pixels_[Index(x, y)];
  return out;
}

void Surface::Draw(const Surface& src, int x, int y, RasterOp op) {
  const PixelRect r = IntersectRects({x, y, x + src.width_, y + src.height_}, Bounds());
  for (int yy = r.Top; yy < r.Bottom; ++yy) {
    Rgb* row = pixels_.data() + Index(0, yy);
    const Rgb* srow = src.Row(yy - y);
    for (int xx = r.Left; xx < r.Right; ++xx) row[xx] = ApplyRasterOp(op, srow[xx - x], row[xx]);
  }
}

bool Surface::WritePng(const std::filesystem::path& path) const {
  if (width_ <= 0 || height_ <= 0) return false;
  const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, width_);
  if (stride <= 0) return false;
  // cairo may want rows padded beyond width_ pixels, hence the row-wise copy; the buffer must
  // outlive the cairo surface, which only borrows it.
  std::vector<unsigned char> data(static_cast<std::size_t>(stride) * height_);
  for (int y = 0; y < height_; ++y)
    std::memcpy(data.data() + static_cast<std::size_t>(y) * stride, Row(y),
                static_cast<std::size_t>(width_) * sizeof(Rgb));
  cairo_surface_t* s =
      cairo_image_surface_create_for_data(data.data(), CAIRO_FORMAT_RGB24, width_, height_, stride);
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return false;
  }
  std::string png;
  const cairo_write_func_t append = [](void* closure, const unsigned char* bytes,
                                       unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(bytes), length);
    return CAIRO_STATUS_SUCCESS;
  };
  const bool encoded = cairo_surface_write_to_png_stream(s, append, &png) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(s);
  return encoded && WriteFileWhole(path, png).empty();
}

std::optional<Surface> Surface::ReadPng(const std::filesystem::path& path) {
  cairo_surface_t* s = cairo_image_surface_create_from_png(path.c_str());
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return std::nullopt;
  }
  cairo_surface_flush(s);
  const cairo_format_t format = cairo_image_surface_get_format(s);
  if (format != CAIRO_FORMAT_RGB24 && format != CAIRO_FORMAT_ARGB32) {
    cairo_surface_destroy(s);
    return std::nullopt;
  }
  const int w = cairo_image_surface_get_width(s);
  const int h = cairo_image_surface_get_height(s);
  const int stride = cairo_image_surface_get_stride(s);
  const unsigned char* data = cairo_image_surface_get_data(s);
  Surface out(w, h);
  for (int y = 0; y < h; ++y) {
    const auto* row =
        reinterpret_cast<const std::uint32_t*>(data + static_cast<std::size_t>(y) * stride);
    // The top byte of a cairo pixel is alpha or undefined, and Rgb needs it zero for equality and
    // black tests.
    for (int x = 0; x < w; ++x) out.pixels_[out.Index(x, y)] = row[x] & 0xFFFFFFu;
  }
  cairo_surface_destroy(s);
  return out;
}

}  // namespace kevo
