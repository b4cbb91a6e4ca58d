/*
 * Writes a PDF held in memory to a temporary folder, runs one poppler tool on it and turns the
 * output into values a test can compare. Every reader goes through Run, which throws when the tool
 * exits with anything but 0, so an unreadable document ends the test instead of yielding empty
 * results. The text, page count and image readers parse standard output, while RenderPage reads
 * back a picture file. Nothing is kept between calls but the compiled patterns, so each call runs
 * its tool afresh.
 */
#include "tests/Hardcopy/pdf_probe.h"

#include <algorithm>
#include <cmath>
#include <regex>
#include <sstream>
#include <stdexcept>

#include "Hardcopy/Printer.h"
#include "tests/util/test_util.h"

namespace kevo::test {
namespace {

// Runs a poppler tool on the document, written to a temporary folder.
std::string Run(const std::string& pdf, std::vector<std::string> argv, const std::string& out_name,
                std::string* file_out = nullptr) {
  TempDir dir;
  const std::string input = (dir.Path() / "doc.pdf").string();
  WriteFileBytes(input, pdf);
  for (std::string& a : argv) {
    // Only an argument that is exactly @IN or @OUT is replaced, so options and the "-" for
    // standard output pass through unchanged.
    if (a == "@IN") a = input;
    if (a == "@OUT") a = (dir.Path() / out_name).string();
  }
  const CommandOutput out = RunCommand(argv);
  if (out.ExitCode != 0) throw std::runtime_error(argv[0] + " failed on the document");
  // pdftoppm adds .pgm to the output name it is given, so "page" comes back as page.pgm. The file
  // is read here because its folder is local to this call.
  if (file_out != nullptr) *file_out = ReadFileBytes(dir.Path() / (out_name + ".pgm"));
  return out.Out;
}

}  // namespace

bool PopplerAvailable() {
  for (const char* tool : {"pdftotext", "pdftoppm", "pdfinfo", "pdfimages"}) {
    // A negative code means that the program could not be started. Any other code counts as
    // present, whatever the tool returns for -v.
    if (RunCommand({tool, "-v"}).ExitCode < 0) return false;
  }
  return true;
}

std::vector<PdfWord> PdfWords(const std::string& pdf) {
  const std::string html = Run(pdf, {"pdftotext", "-bbox", "@IN", "-"}, "");
  std::vector<PdfWord> words;
  static const std::regex kItem(
      R"re(<page |<word xMin="([-0-9.]+)" yMin="([-0-9.]+)" xMax="([-0-9.]+)" yMax="([-0-9.]+)">([^<]*)</word>)re");
  int page = 0;
  for (auto it = std::sregex_iterator(html.begin(), html.end(), kItem);
       it != std::sregex_iterator(); ++it) {
    const std::smatch& m = *it;
    // Only the word alternative of the pattern has groups, so an unmatched first group means a
    // page tag. The count starts at 0 and the first tag makes it 1 before any word of that page.
    if (!m[1].matched) {
      ++page;
      continue;
    }
    PdfWord w;
    w.Page = page;
    w.XMin = std::stod(m[1]);
    w.YMin = std::stod(m[2]);
    w.XMax = std::stod(m[3]);
    w.YMax = std::stod(m[4]);
    w.Text = m[5];
    // pdftotext writes &, < and > as entities.
    for (auto [entity, ch] : {std::pair{"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}}) {
      for (std::size_t at; (at = w.Text.find(entity)) != std::string::npos;) {
        w.Text.replace(at, std::string(entity).size(), ch);
      }
    }
    words.push_back(w);
  }
  return words;
}

std::vector<std::string> PdfLayoutLines(const std::string& pdf, int page) {
  const std::string p = std::to_string(page);
  const std::string text = Run(pdf, {"pdftotext", "-layout", "-f", p, "-l", p, "@IN", "-"}, "");
  std::vector<std::string> lines;
  std::string line;
  for (char c : text) {
    // LF ends a line and form feeds are dropped, so the page end that pdftotext writes does not
    // show up as text. Blank lines at the end are removed below, but those between lines stay and
    // count in the indexes.
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
    } else if (c != '\f') {
      line.push_back(c);
    }
  }
  if (!line.empty()) lines.push_back(line);
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

int PdfPageCount(const std::string& pdf) {
  const std::string info = Run(pdf, {"pdfinfo", "@IN"}, "");
  std::smatch m;
  static const std::regex kPages(R"(Pages:\s+(\d+))");
  if (!std::regex_search(info, m, kPages)) throw std::runtime_error("pdfinfo: no page count");
  return std::stoi(m[1]);
}

std::vector<PdfImage> PdfImages(const std::string& pdf) {
  const std::string list = Run(pdf, {"pdfimages", "-list", "@IN"}, "");
  std::vector<PdfImage> images;
  std::istringstream in(list);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    PdfImage image;
    int num = 0;
    std::string colour, components;
    // The heading and the rule of dashes do not start with a number, so the extraction fails on
    // them and they are left out.
    if (fields >> image.Page >> num >> image.Type >> image.Width >> image.Height >> colour >>
        components >> image.BitsPerComponent) {
      images.push_back(image);
    }
  }
  return images;
}

GrayPage RenderPage(const std::string& pdf, int page, int dpi) {
  const std::string p = std::to_string(page);
  std::string pgm;
  Run(pdf,
      {"pdftoppm", "-gray", "-r", std::to_string(dpi), "-f", p, "-l", p, "-singlefile", "@IN",
       "@OUT"},
      "page", &pgm);
  // Binary PGM: "P5", width, height, maximum value, one whitespace, then the pixels.
  std::istringstream in(pgm);
  std::string magic;
  int maxval = 0;
  GrayPage g;
  in >> magic >> g.Width >> g.Height >> maxval;
  // Takes exactly one byte. Skipping all whitespace would also swallow first pixels whose values
  // happen to be those of blanks or line ends.
  in.get();
  // A maximum of 255 means one byte per pixel, which the size computed below relies on.
  if (magic != "P5" || maxval != 255) throw std::runtime_error("pdftoppm: unexpected image");
  g.Pixels.resize(static_cast<std::size_t>(g.Width) * g.Height);
  in.read(reinterpret_cast<char*>(g.Pixels.data()), static_cast<std::streamsize>(g.Pixels.size()));
  if (!in) throw std::runtime_error("pdftoppm: image cut short");
  return g;
}

// Rounds the rectangle outwards, so a pixel it only touches counts too, and clips it to the page.
// At 72 dpi, x from 91.5 to 94.5 covers the pixels 91 to 94. A rectangle that is empty or off the
// page gives 255, the same as white paper.
int GrayPage::Darkest(double x0, double y0, double x1, double y1, int dpi) const {
  const double s = dpi / 72.0;
  const int ax = std::max(0, static_cast<int>(std::floor(x0 * s)));
  const int ay = std::max(0, static_cast<int>(std::floor(y0 * s)));
  const int bx = std::min(Width, static_cast<int>(std::ceil(x1 * s)));
  const int by = std::min(Height, static_cast<int>(std::ceil(y1 * s)));
  int darkest = 255;
  for (int y = ay; y < by; ++y) {
    for (int x = ax; x < bx; ++x) darkest = std::min(darkest, At(x, y));
  }
  return darkest;
}

}  // namespace kevo::test
