/*
 * Turns a finished fit and its run into one JSON text. FormatResultsFile creates a ResultsBuilder,
 * whose Build asks one method per section for its part and then dumps the whole tree. The sections
 * only read the shared context, so their order decides nothing but the key order, which
 * ordered_json keeps as inserted. Floating-point values go through Number, so a result that is not
 * finite becomes null. Standard deviations are looked up by parameter position in FitStdDev, and
 * Parameters and Components both use DiffusionStdDev for a dependent D, so the two sections agree.
 */
#include "results/ResultsFile.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "results/Derived.h"
#include "results/Standard.h"

namespace kevo {

namespace {

using nlohmann::ordered_json;

// A number, or null when it is not finite or not known.
ordered_json Number(double x) { return std::isfinite(x) ? ordered_json(x) : ordered_json(); }
ordered_json Number(const std::optional<double>& x) { return x ? Number(*x) : ordered_json(); }

// Where each free position stands in the fit's list of standard deviations.
std::optional<double> FitStdDev(const ReportContext& ctx, int position) {
  const ParameterVector& p = ctx.Parameters;
  const int k = p.FreeSlotOf(position);
  // A negative slot means the position was not free, and a slot past the end means the fit left no
  // deviation for it. Both give an empty result, which callers must keep apart from a true
  // deviation of 0.
  if (k < 0 || k >= static_cast<int>(ctx.Result.StdDev.size())) return std::nullopt;
  return ctx.Result.StdDev[k];
}

std::string Optics(const RunData& run) {
  // Only the kind letter P counts as interference; every other letter is reported as absorbance.
  return run.DataKind == 'P' ? "interference" : "absorbance";
}

std::string DateText(const ReportDate& d) {
  char text[16];
  // Zero padding keeps the text sortable: day 5, month 3 of 2024 gives "2024-03-05".
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", d.Year, d.Month, d.Day);
  return text;
}

// The relation of D to s of a component, in words.
std::string RelationText(const ComponentRelation& rel) {
  // The fixed molar mass is tested first, so it wins if both flags are set.
  if (rel.FixedMolarMass) return "fixed molar mass";
  if (rel.FixedFrictionRatio) return "fixed friction ratio";
  return "free";
}

class ResultsBuilder {
 public:
  // The parameters hold s multiplied by the reference omega squared, so to_svedberg_ divides that
  // out and scales by 1e13: with omega squared 1e7 the factor is 1e6, and a stored 4e-6 shows as 4
  // S. Without a reference speed the factor is NaN, which turns every s value into null. The clamp
  // keeps component loops within the Relations array.
  ResultsBuilder(const ReportContext& ctx, const ResultsFileInputs& in)
      : ctx_(ctx),
        in_(in),
        p_(ctx.Parameters),
        components_(std::clamp(ctx.Parameters.Components(), 1, ModelMaxComponents)),
        to_svedberg_(ctx.Run.ReferenceOmega2 != 0.0 ? 1e13 / ctx.Run.ReferenceOmega2
                                                    : std::nan("")) {}

  ordered_json Build() {
    ordered_json j;
    j["format"] = ResultsFileFormat;
    j["program"] = {{"name", "kevo"}, {"version", in_.ProgramVersion}};
    j["report_date"] = DateText(in_.Date);
    j["run"] = Run();
    j["model"] = Model();
    j["parameters"] = Parameters();
    j["components"] = Components();
    j["archibald"] = {{"meniscus_g_mol", Number(ctx_.Archibald.Meniscus)},
                      {"bottom_g_mol", Number(ctx_.Archibald.Bottom)}};
    j["fit"] = Fit();
    return j;
  }

 private:
  std::string Text(std::string_view bytes) const {
    return in_.TextToUtf8 ? in_.TextToUtf8(bytes) : std::string(bytes);
  }

  ordered_json Run() const {
    const RunData& run = ctx_.Run;
    ordered_json files = ordered_json::array();
    // The window is cut to the valid scan positions, and an empty window leaves an empty list.
    // ScanOrder counts scans from 1, so with first file 10 and step 2, scan 3 is file (3 - 1) * 2
    // + 10 = 14.
    for (int k = std::max(1, run.WindowStart); k <= std::min(run.WindowEnd, MaxScans); ++k)
      files.push_back(static_cast<long long>(run.ScanOrder[k] - 1) * ctx_.FileNumberStep +
                      ctx_.FirstFileNumber);
    ordered_json titles = ordered_json::array();
    for (std::size_t i = 1; i <= run.TitleLines.size(); ++i)
      if (!run.TitleLines[i].empty()) titles.push_back(Text(run.TitleLines[i]));
    // Either pointer may be null when no scan stands at that window position; the scan times below
    // are then null.
    const DataSet* first = run.FindScanAt(run.WindowStart);
    const DataSet* last = run.FindScanAt(run.WindowEnd);
    ordered_json j;
    j["folder"] = Text(ctx_.DataDirectory);
    j["first_file"] = Text(in_.FirstFileName);
    j["file_numbers"] = files;
    j["titles"] = titles;
    j["cell"] = run.Cell;
    j["optics"] = Optics(run);
    j["wavelength_nm"] = Number(run.Wavelength);
    j["temperature_c"] = Number(run.Temperature);
    j["rotor_speed_rpm"] = {{"first", Number(run.FirstRpm)}, {"last", Number(run.LastRpm)}};
    j["reference_omega2"] = Number(run.ReferenceOmega2);
    j["scans_loaded"] = run.ScanCount;
    // Both ends belong to the window, so positions 3 to 7 make 5 scans; a reversed window counts
    // as 0.
    j["window"] = {{"first_position", run.WindowStart},
                   {"last_position", run.WindowEnd},
                   {"scans", std::max(0, run.WindowEnd - run.WindowStart + 1)},
                   {"first_scan_time_s", first ? Number(first->ScanTime) : ordered_json()},
                   {"last_scan_time_s", last ? Number(last->ScanTime) : ordered_json()}};
    j["radius_range_cm"] = {{"first", Number(run.FirstRadius)},
                            {"bottom", Number(run.BottomRadius)}};
    // Only a capital Y counts as yes; any other stored letter gives false.
    j["loading"] = {{"last_bottom_point_calculated", ctx_.LastBottomAnswer == 'Y'},
                    {"outliers_corrected", ctx_.OutlierAnswer == 'Y'},
                    {"contour_subtracted", ctx_.ContourSubtracted},
                    {"loading_concentration_known", ctx_.LoadingConcentrationKnown}};
    return j;
  }

  ordered_json Model() const {
    ordered_json fixed = ordered_json::array();
    for (int i = 1; i <= p_.Npar; ++i)
      if (!p_.IsFree(i)) fixed.push_back(i);
    ordered_json relations = ordered_json::array();
    for (int c = 1; c <= components_; ++c) {
      const ComponentRelation& rel = ctx_.Relations[c];
      // K is written only in a fixed mode; for a free D it is null, even if the relation still
      // holds a number.
      relations.push_back(
          {{"component", c},
           {"diffusion", RelationText(rel)},
           {"k", rel.FixedMolarMass || rel.FixedFrictionRatio ? Number(rel.K) : ordered_json()}});
    }
    ordered_json vbar = ordered_json::array();
    for (int c = 1; c <= components_; ++c) vbar.push_back(Number(ctx_.Solvent.Vbar(c)));
    ordered_json j;
    j["letter"] = std::string(1, ModelLetter(p_.Kind));
    j["components"] = components_;
    j["parameter_count"] = p_.Npar;
    j["noise"] = {{"time_independent", ctx_.Settings.EliminateTI},
                  {"radially_independent", ctx_.Settings.EliminateRI}};
    j["fixed_parameters"] = fixed;
    j["component_relations"] = relations;
    j["time_shift_s"] = Number(ctx_.TimeShift);
    j["max_iterations"] = ctx_.Settings.MaxIterations;
    j["start_damping"] = Number(ctx_.Settings.Damping);
    j["solvent"] = {{"density_g_cm3", Number(ctx_.Solvent.Density)},
                    {"viscosity_cp", Number(ctx_.Solvent.Viscosity)},
                    {"partial_specific_volume_cm3_g", vbar}};
    return j;
  }

  // The standard deviation of a D row as the report shows it: the fit's when D was
  // estimated, the one that follows from s in the fixed modes, none otherwise.
  std::optional<double> DiffusionStdDev(int component, double sigma_scaled_s) const {
    const int position = SlotsOf(p_.Kind, component).D;
    if (auto sd = FitStdDev(ctx_, position)) return sd;
    // The deviation of D is what is being sought here, so it goes in as 0 and only that of s is
    // supplied.
    const ComponentInput c = Input(component, sigma_scaled_s, 0.0);
    if (c.FixedMolarMass || c.FixedFrictionRatio) return DependentDiffusionStdDev(c);
    return std::nullopt;
  }

  ComponentInput Input(int component, double sigma_scaled_s, double sigma_d) const {
    ComponentInput c = ReportComponentInput(ctx_, component, sigma_scaled_s);
    // ReportComponentInput leaves SigmaD at 0, so it has to be set afterwards.
    c.SigmaD = sigma_d;
    return c;
  }

  ordered_json Parameters() const {
    ordered_json list = ordered_json::array();
    const bool ri_only = ctx_.Settings.EliminateRI && !ctx_.Settings.EliminateTI;
    for (int i = 1; i <= p_.Npar; ++i) {
      const bool s = IsSPosition(p_.Kind, i, components_);
      const bool d = IsDPosition(p_.Kind, i, components_);
      // One factor serves value, deviation and start value, so the three stay in the same unit
      // within a row.
      const double scale = s ? to_svedberg_ : 1.0;
      double value = p_[i] * scale;
      std::optional<double> sd = FitStdDev(ctx_, i);
      if (i == 3 && ri_only) {
        value = p_[3] + ctx_.MeanRINoise;  // the base line under the removed RI noise
        // The fitted deviation belongs to the parameter alone, not to its sum with the mean noise,
        // so the row shows null. The start value is left without the noise.
        sd.reset();
      }
      // A D that was not estimated can still have a deviation that follows from s. The component
      // owning this position is searched for, and an s without a deviation of its own enters as 0.
      if (d && !sd) {
        for (int c = 1; c <= components_; ++c)
          if (SlotsOf(p_.Kind, c).D == i) {
            const int s_position = SlotsOf(p_.Kind, c).S;
            sd = DiffusionStdDev(c, FitStdDev(ctx_, s_position).value_or(0.0));
          }
      }
      ordered_json row;
      row["position"] = i;
      // Positions count from 1 but the name list from 0; position 7 without a name is called "7.".
      row["name"] = i <= static_cast<int>(in_.ParameterNames.size())
                        ? Text(in_.ParameterNames[i - 1])
                        : std::to_string(i) + ".";
      // The s and D tests come first, so the fixed positions 4 and 5 are read as radii only when
      // they are neither. Position 5 is a radius only in the models HasBottom accepts.
      row["unit"] = s ? "S" : d ? "cm2/s" : (i == 4 || (i == 5 && HasBottom())) ? "cm" : "";
      row["value"] = Number(value);
      row["std_dev"] = sd ? Number(*sd * scale) : ordered_json();
      row["start"] = Number(ctx_.StartValues[i] * scale);
      row["free"] = p_.IsFree(i);
      list.push_back(row);
    }
    return list;
  }

  bool HasBottom() const {
    return p_.Kind == ModelKind::N || p_.Kind == ModelKind::R || p_.Kind == ModelKind::L;
  }

  ordered_json Components() const {
    ordered_json list = ordered_json::array();
    const RunConditions run{ctx_.Run.Temperature, ctx_.Run.ReferenceOmega2};
    for (int c = 1; c <= components_; ++c) {
      const ComponentSlots slots = SlotsOf(p_.Kind, c);
      const double sigma_s = FitStdDev(ctx_, slots.S).value_or(0.0);
      // The order matters: the deviation of D needs that of s, and both must be in the input
      // before DeriveComponent runs. Here sigma_s is still in the scaled unit of the parameter.
      const std::optional<double> sigma_d = DiffusionStdDev(c, sigma_s);
      const ComponentInput input = Input(c, sigma_s, sigma_d.value_or(0.0));
      const DerivedQuantities q = DeriveComponent(input, run, ctx_.Solvent.Viscosity);
      const auto scaled = [](const std::optional<double>& x, double f) {
        return x ? std::optional<double>(*x * f) : x;
      };
      ordered_json j;
      j["component"] = c;
      j["s_svedberg"] = Number(p_[slots.S] * to_svedberg_);
      // The lookup is repeated because sigma_s falls back to 0, which would make an s without a
      // deviation look exact.
      j["s_std_dev"] = FitStdDev(ctx_, slots.S) ? Number(sigma_s * to_svedberg_) : ordered_json();
      j["d_cm2_s"] = Number(p_[slots.D]);
      j["d_std_dev"] = Number(sigma_d);
      j["diffusion"] = RelationText(ctx_.Relations[c]);
      j["molar_mass_g_mol"] = Number(q.MolarMass);
      j["molar_mass_std_dev"] = Number(q.MolarMassStdDev);
      j["buoyancy_product"] = Number(input.Phi);
      // Lengths are derived in cm and written in m: 3.5e-7 cm becomes 3.5e-9 m. An empty quantity
      // stays empty through scaled.
      j["stokes_radius_m"] = Number(scaled(q.StokesRadius, 0.01));
      j["excluded_volume_l_g"] = Number(q.ExcludedVolume);
      j["anhydrous_radius_m"] = Number(scaled(q.AnhydrousRadius, 0.01));
      j["hydration_shell_m"] = Number(scaled(q.ShellThickness, 0.01));
      j["hydration_volume_cm3_g"] = Number(q.HydrationVolume);
      j["friction_ratio"] = Number(q.FrictionRatio);
      // At the standard conditions of water at 20 degrees C, as the report's line shows them.
      const StandardCoefficients standard = ComponentStandard(p_, c, ctx_.Solvent, run);
      j["s20w_svedberg"] = Number(standard.S20w);
      j["d20w_cm2_s"] = Number(standard.D20w);
      // With a single component the key is left out altogether, not set to null.
      if (components_ > 1) j["amplitude_share_percent"] = Number(standard.Share);
      list.push_back(j);
    }
    return list;
  }

  ordered_json Fit() const {
    const FitResult& fit = ctx_.Result;
    ordered_json j;
    j["points"] = fit.NPoints;
    j["scans"] = std::max(0, ctx_.Run.WindowEnd - ctx_.Run.WindowStart + 1);
    j["free_parameters"] = p_.NFree;
    // Faulted is added to the count, so 12 iterations and a Faulted of 1 are written as 13.
    j["iterations"] = fit.Iterations + fit.Faulted;
    j["faulted"] = fit.Faulted;
    j["rmsd"] = Number(fit.Rmsd);
    j["ssr"] = Number(fit.SSR);
    j["final_damping"] = Number(fit.FinalDamping);
    j["epsilon"] = Number(ReportEpsilon(p_));
    j["stopped_by_key"] = fit.Termination == FitTermination::StoppedByKey;
    j["termination"] = {{"reason", std::string(TerminationName(fit.Termination))},
                        {"message", std::string(TerminationMessage(fit.Termination))},
                        {"converged", Converged(fit.Termination)},
                        {"failed", FitFailed(fit.Termination)}};
    // Readers must expect this key to be absent for the other models.
    if (p_.Kind == ModelKind::N || p_.Kind == ModelKind::R)
      j["validity"] = {{"value", Number(ctx_.ValidityValue)}, {"file", ctx_.ValidityFile}};
    return j;
  }

  // The context, inputs and parameters are held by reference, so they must outlive the builder;
  // FormatResultsFile uses it within one expression.
  const ReportContext& ctx_;
  const ResultsFileInputs& in_;
  const ParameterVector& p_;
  int components_;
  double to_svedberg_;
};

}  // namespace

std::string FormatResultsFile(const ReportContext& ctx, const ResultsFileInputs& in) {
  // By default dump throws on bytes that are not UTF-8; the replace handler lets unconverted text
  // through with substitute characters.
  return ResultsBuilder(ctx, in).Build().dump(2, ' ', false,
                                              ordered_json::error_handler_t::replace) +
         "\n";
}

std::string ResultsFileName(const std::string& distribution_file_name) {
  std::string stem = distribution_file_name;
  const auto dot = stem.rfind('.');
  // Only the last extension is cut, so "a.b.FHT" gives "a.b.results.json". A dot in first place is
  // kept as part of the name.
  if (dot != std::string::npos && dot > 0) stem.resize(dot);
  return stem + ".results.json";
}

}  // namespace kevo
