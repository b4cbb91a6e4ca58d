// kevo-batch: one analysis per row of a manifest, each driven through the real kevo program by
// a key script written for the row, with its transcript, printed report, results file and
// plot in a folder of its own, and one summary table of all rows.
//
// The manifest is CSV with a header line naming its columns (any order; '#' starts a comment
// line):
//   name        the row's folder below the output folder (letters, digits, '-', '_', '.')
//   folder      the run folder with the scan files (relative to the manifest's folder)
//   cell        cell number (default 1)
//   optics      absorbance (new files 00001.RA<cell>, ...; the default) or interference
//               (00001.IP<cell>, ...)
//   meniscus, bottom, start, end   the radii to mark (cm)
//   model       H, P, S, R, N, C, M, O or D (default N)
//   ti, ri      y or n: time-independent and radially independent noise removed
//   components  the number of components, 1 to 4; more than one (models N and C) are the peaks
//               marked on the distribution (absorbance files are then interpolated, so that
//               the distribution is offered): at the s values of the option peaks=S1;S2;...
//               (Svedberg), else at the highest maxima of the distribution
//   options     blank-separated key=value: iterations=N, damping=X, slit=X (mm/s, 0 for
//               no scanner delay), outliers=y|n, first=N and last=N (the window of scans),
//               peaks=S1[;S2...] (the s values of the components' marks),
//               fix=P[:V][;P[:V]...] (parameter positions held fixed, at the value V typed as
//               the set-up shows it, or at the estimate; a D held at a molar mass (V above
//               200, g/mol) or at 0 is tied to s, by the mass or by a friction ratio),
//               friction=F1[;F2...] (the friction ratio of each component whose D is tied:
//               with a mass it gives the start of s, with 0 it is the relation; without it a
//               mass gives none and 0 takes the ratio 1.0)
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kevo::batch {

struct ManifestRow {
  int Line = 0;  // line of the manifest
  std::string Name;
  std::string Folder;
  int Cell = 1;
  bool Interference = false;
  double Meniscus = 0.0, Bottom = 0.0, Start = 0.0, End = 0.0;
  char Model = 'N';
  bool TI = false, RI = false;
  int Components = 1;
  std::vector<double> Friction;  // friction ratios of the components whose D is tied to s
  std::vector<double> Peaks;     // s values (S) to mark on the distribution; none: its maxima
  std::optional<int> Iterations;
  std::optional<double> Damping;
  std::optional<double> Slit;
  bool Outliers = true;
  std::optional<int> FirstScan, LastScan;  // the window; all scans when not given
  // Positions held fixed with their typed values (none: the estimate), ascending.
  std::vector<std::pair<int, std::optional<double>>> Fixed;
  std::string Error;  // why the row cannot run; empty when it can
};

struct Manifest {
  std::vector<ManifestRow> Rows;
  std::string Error;  // a fault of the whole manifest (no header, a missing column)
};

Manifest ParseManifest(const std::string& text);

// The smallest and largest radius of the scans of a series, as the load display scales them.
struct RadialRange {
  double R0 = 0.0, R1 = 0.0;
  int Scans = 0;
};
// Reads the new absorbance files 00001.RA<cell>, 00002.RA<cell>, ... (interference:
// 00001.IP<cell>, ...) of the folder with the program's scan reader; the reason when no scan
// can be read.
std::optional<RadialRange> SeriesRadialRange(const std::string& folder, int cell, bool interference,
                                             std::string& reason);

// The pixel column nearest to a radius on the load display at 1024 x 768 (plot area 55 +
// 968 pixels from R0 to R1).
int MarkColumn(double radius, const RadialRange& range);

// Checks the row's radii against the run and each other; the reason when they do not fit.
std::string CheckRadii(const ManifestRow& row, const RadialRange& range);

// The whole key script of a row: loading the series named `scans` in the working folder, the
// marks, the set-up, the fit, the report to the printer (D), a plot with its pictures (Z) and
// the finish.
std::string RowKeyScript(const ManifestRow& row, const RadialRange& range);

// A row of more than one component marks its peaks on the picture of the distribution, at
// pixel columns known only from the distribution the program computes. Such a row is run
// twice: a first key script goes as far as the distribution (marking nothing, so the program
// writes the distribution table NAME.distribution.txt and then runs out of keys); the columns
// of the peaks follow from that table, and the row's key script is the template with the
// placeholders of the columns filled in.
bool MarksPeaks(const ManifestRow& row);
// The component whose D a parameter position of the model holds; 0 for any other position.
int DComponent(char model, int position);
// A D typed above this is a molar mass in g/mol (the set-up takes D in units of 1e-7 cm^2/s).
inline constexpr double kTypedMassAbove = 200.0;
std::string DistributionProbeScript(const ManifestRow& row, const RadialRange& range);
// The pixel columns of the row's peaks on the picture of the distribution of the table (its
// first and last s span the 1024 pixel columns), ascending in s: the row's s values, else the
// highest maxima of g*(s); nothing, with the reason, when they do not lie on the picture.
std::vector<int> PeakColumns(const ManifestRow& row, const std::string& distribution_table,
                             std::string& reason);
// The key script with the placeholders of the peak columns replaced by the columns.
std::string FillPeakColumns(std::string script, const std::vector<int>& columns);

// Why a results file holds no result: the fit made no progress or could not start, or the
// file cannot be read. Nothing when it holds one.
std::optional<std::string> FailedFit(const std::string& results_json);

// The outcome of a row as its folder holds it.
struct RowOutcome {
  bool Ok = false;
  std::string Reason;
  std::string ResultsJson;  // the results file's text (empty when there is none)
};

// The summary table (CSV, header line first) of the rows and their outcomes.
std::string SummaryCsv(const std::vector<ManifestRow>& rows,
                       const std::vector<RowOutcome>& outcomes);

// A CSV field, quoted when it holds a comma, a quote or a line end.
std::string CsvField(const std::string& text);

}  // namespace kevo::batch
