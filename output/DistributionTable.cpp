/*
 * Builds the text of a two-column table and derives the names of the table files from the
 * distribution file's name. Nothing is written to disk here.
 */
#include "output/DistributionTable.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace kevo {

namespace {

std::string Number(double x) {
  // Infinities of either sign also become "nan", so a column holds numbers or that one word.
  if (!std::isfinite(x)) return "nan";
  char text[32];
  std::snprintf(text, sizeof text, "%.8g", x);
  return text;
}

}  // namespace

std::string FormatDistributionTable(const std::vector<double>& s, const std::vector<double>& y,
                                    std::string_view ordinate_name) {
  std::string out = "s [S]\t";
  out += ordinate_name;
  out += "\n";
  const std::size_t n = std::min(s.size(), y.size());
  for (std::size_t i = 0; i < n; ++i) out += Number(s[i]) + "\t" + Number(y[i]) + "\n";
  return out;
}

namespace {

// The name without its extension.
std::string Stem(const std::string& name) {
  std::string stem = name;
  const auto dot = stem.rfind('.');
  // Only the last extension goes, "a.b.FHT" giving "a.b"; a name whose only dot comes first, such
  // as ".FHT", stays whole.
  if (dot != std::string::npos && dot > 0) stem.resize(dot);
  return stem;
}

}  // namespace

std::string DistributionTableName(const std::string& distribution_file_name) {
  return Stem(distribution_file_name) + ".distribution.txt";
}

std::string CsTableName(const std::string& distribution_file_name) {
  return Stem(distribution_file_name) + ".cs.txt";
}

}  // namespace kevo
