// The NIST StRD nonlinear regression problems run through the damped least-squares core
// from both certified start vectors; the result is compared with the certified values.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <fstream>
#include <functional>
#include <iomanip>
#include <iostream>
#include <numbers>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "fit/DampedLeastSquares.h"
#include "fit/PointProblem.h"
#include "tests/util/test_util.h"

namespace kevo {
namespace {

// Fits a table of regression models to data files with certified answers and counts how many
// digits of the results agree. A model is a lambda written in dual numbers, so one evaluation
// yields both the value and the gradient that the solver needs, with no hand-written derivatives.
// The test looks up a definition's file by name, parses it, wraps both in a point problem and fits
// that from two start vectors under strict and default finish settings. Definitions and parsed
// data are held by reference during a fit and must outlive it. The array bound of nine is set by
// ENSO, which reads b[0] to b[8].
constexpr int kMaxP = 9;

// Forward-mode derivative: a value with its gradient over the parameters.
struct Dual {
  // Value and gradient stay in long double so that rounding in the model lies below the double
  // precision of the fitted parameters.
  long double V = 0.0L;
  std::array<long double, kMaxP> D{};
};
// Lifts a constant such as x into a dual with zero gradient. The mixed operators below accept a
// plain number only on the left, so models wrap constants on the right in this call.
Dual C(long double c) { return Dual{c, {}}; }
Dual operator+(Dual a, const Dual& b) {
  a.V += b.V;
  for (int k = 0; k < kMaxP; ++k) a.D[k] += b.D[k];
  return a;
}
Dual operator-(Dual a, const Dual& b) {
  a.V -= b.V;
  for (int k = 0; k < kMaxP; ++k) a.D[k] -= b.D[k];
  return a;
}
Dual operator-(Dual a) {
  a.V = -a.V;
  for (auto& x : a.D) x = -x;
  return a;
}
Dual operator*(const Dual& a, const Dual& b) {
  Dual r{a.V * b.V, {}};
  for (int k = 0; k < kMaxP; ++k) r.D[k] = a.D[k] * b.V + a.V * b.D[k];
  return r;
}
// Quotient rule written with the quotient already formed: (a' - (a/b) b') / b. With a = 6, b = 2
// and both derivatives 1, the value is 3 and the derivative (1 - 3) / 2 = -1, the same as (1*2 -
// 6*1) / 4.
Dual operator/(const Dual& a, const Dual& b) {
  Dual r{a.V / b.V, {}};
  for (int k = 0; k < kMaxP; ++k) r.D[k] = (a.D[k] - r.V * b.D[k]) / b.V;
  return r;
}
Dual operator+(long double c, Dual a) { return a + C(c); }
Dual operator-(long double c, Dual a) { return C(c) - a; }
Dual operator*(long double c, Dual a) { return C(c) * a; }
Dual operator/(long double c, const Dual& a) { return C(c) / a; }
// Chain rule for a function of one argument: the caller supplies the function's value and its
// slope at a.V, and the slope scales the inner gradient. A new elementary function needs only
// these two numbers.
Dual Chain(const Dual& a, long double value, long double slope) {
  Dual r{value, {}};
  for (int k = 0; k < kMaxP; ++k) r.D[k] = slope * a.D[k];
  return r;
}
Dual Exp(const Dual& a) {
  const long double e = std::exp(a.V);
  return Chain(a, e, e);
}
Dual Log(const Dual& a) { return Chain(a, std::log(a.V), 1.0L / a.V); }
Dual Sin(const Dual& a) { return Chain(a, std::sin(a.V), std::cos(a.V)); }
Dual Cos(const Dual& a) { return Chain(a, std::cos(a.V), -std::sin(a.V)); }
Dual Atan(const Dual& a) { return Chain(a, std::atan(a.V), 1.0L / (1.0L + a.V * a.V)); }
// Differentiates through base and exponent alike, at the price of a logarithm: the base must be
// positive, even for whole exponents. For base 2 and exponent 3 the value is 8 and the derivative
// by the exponent is 8 ln 2, about 5.545.
Dual Pow(const Dual& a, const Dual& b) { return Exp(b * Log(a)); }

using B = std::array<Dual, kMaxP>;
using Model = std::function<Dual(const B& b, long double x1, long double x2)>;

// Taken in long double because a pi rounded to double would bring an error of about 1e-16 into
// models otherwise computed more finely.
const long double kPi = std::numbers::pi_v<long double>;

// Name is also the stem of the data file, so it must match the file name exactly. F receives both
// predictors, and models of one variable ignore the second.
struct Definition {
  const char* Name;
  Model F;
  bool LogResponse = false;  // the model describes log(y)
};

Dual Rational33(const B& b, long double x) {
  return (b[0] + b[1] * C(x) + b[2] * C(x * x) + b[3] * C(x * x * x)) /
         (1.0L + b[4] * C(x) + b[5] * C(x * x) + b[6] * C(x * x * x));
}
Dual Exp3(const B& b, long double x) {
  return b[0] * Exp(-b[1] * C(x)) + b[2] * Exp(-b[3] * C(x)) + b[4] * Exp(-b[5] * C(x));
}
Dual Gauss(const B& b, long double x) {
  // Squares by multiplication, not with Pow, because x - b[3] and x - b[6] turn negative left of a
  // peak and Pow would take their logarithm.
  auto sq = [](const Dual& a) { return a * a; };
  return b[0] * Exp(-b[1] * C(x)) + b[2] * Exp(-sq(C(x) - b[3]) / sq(b[4])) +
         b[5] * Exp(-sq(C(x) - b[6]) / sq(b[7]));
}

// Built once on first use and kept for the life of the process, so references to its entries stay
// valid while problems hold them.
const std::vector<Definition>& Definitions() {
  static const std::vector<Definition> defs = {
      {"Misra1a",
       [](const B& b, long double x, long double) { return b[0] * (1.0L - Exp(-b[1] * C(x))); }},
      {"Chwirut2", [](const B& b, long double x,
                      long double) { return Exp(-b[0] * C(x)) / (b[1] + b[2] * C(x)); }},
      {"Chwirut1", [](const B& b, long double x,
                      long double) { return Exp(-b[0] * C(x)) / (b[1] + b[2] * C(x)); }},
      {"Lanczos3", [](const B& b, long double x, long double) { return Exp3(b, x); }},
      {"Gauss1", [](const B& b, long double x, long double) { return Gauss(b, x); }},
      {"Gauss2", [](const B& b, long double x, long double) { return Gauss(b, x); }},
      {"DanWood", [](const B& b, long double x, long double) { return b[0] * Pow(C(x), b[1]); }},
      {"Misra1b",
       [](const B& b, long double x, long double) {
         const Dual u = 1.0L + b[1] * C(x / 2);
         return b[0] * (1.0L - 1.0L / (u * u));
       }},
      {"Kirby2",
       [](const B& b, long double x, long double) {
         return (b[0] + b[1] * C(x) + b[2] * C(x * x)) / (1.0L + b[3] * C(x) + b[4] * C(x * x));
       }},
      {"Hahn1", [](const B& b, long double x, long double) { return Rational33(b, x); }},
      {"Nelson",
       [](const B& b, long double x1, long double x2) {
         // The one model of two predictors, and the one fitted to log(y); the true flag below
         // makes NistProblem transform the observations to match.
         return b[0] - b[1] * C(x1) * Exp(-b[2] * C(x2));
       },
       true},
      {"MGH17",
       [](const B& b, long double x, long double) {
         return b[0] + b[1] * Exp(-C(x) * b[3]) + b[2] * Exp(-C(x) * b[4]);
       }},
      {"Lanczos1", [](const B& b, long double x, long double) { return Exp3(b, x); }},
      {"Lanczos2", [](const B& b, long double x, long double) { return Exp3(b, x); }},
      {"Gauss3", [](const B& b, long double x, long double) { return Gauss(b, x); }},
      {"Misra1c",
       [](const B& b, long double x, long double) {
         // The base 1 + 2 b[1] x has to stay positive during the iteration, since Pow takes its
         // logarithm; otherwise the value is not finite.
         return b[0] * (1.0L - Pow(1.0L + 2.0L * b[1] * C(x), C(-0.5L)));
       }},
      {"Misra1d", [](const B& b, long double x,
                     long double) { return b[0] * b[1] * C(x) / (1.0L + b[1] * C(x)); }},
      {"Roszman1",
       [](const B& b, long double x, long double) {
         return b[0] - b[1] * C(x) - Atan(b[2] / (C(x) - b[3])) / C(kPi);
       }},
      {"ENSO",
       [](const B& b, long double x, long double) {
         // The first cosine and sine pair has a fixed period of 12 and carries no gradient of its
         // own, so it is computed as plain numbers: x = 3 gives an angle of pi/2, hence 0 and 1.
         // The other two pairs have fitted periods b[3] and b[6] and need the dual Cos and Sin.
         const long double w = 2.0L * kPi * x;
         return b[0] + b[1] * C(std::cos(w / 12)) + b[2] * C(std::sin(w / 12)) +
                b[4] * Cos(C(w) / b[3]) + b[5] * Sin(C(w) / b[3]) + b[7] * Cos(C(w) / b[6]) +
                b[8] * Sin(C(w) / b[6]);
       }},
      {"MGH09",
       [](const B& b, long double x, long double) {
         return b[0] * (C(x * x) + C(x) * b[1]) / (C(x * x) + C(x) * b[2] + b[3]);
       }},
      {"Thurber", [](const B& b, long double x, long double) { return Rational33(b, x); }},
      {"BoxBOD",
       [](const B& b, long double x, long double) { return b[0] * (1.0L - Exp(-b[1] * C(x))); }},
      {"Rat42", [](const B& b, long double x,
                   long double) { return b[0] / (1.0L + Exp(b[1] - b[2] * C(x))); }},
      {"MGH10",
       [](const B& b, long double x, long double) { return b[0] * Exp(b[1] / (C(x) + b[2])); }},
      {"Eckerle4",
       [](const B& b, long double x, long double) {
         const Dual u = (C(x) - b[2]) / b[1];
         return (b[0] / b[1]) * Exp(-0.5L * u * u);
       }},
      {"Rat43",
       [](const B& b, long double x, long double) {
         // The exponent 1 / b[3] is itself a dual, so the gradient by b[3] comes out of Pow along
         // with those of the base.
         return b[0] / Pow(1.0L + Exp(b[1] - b[2] * C(x)), 1.0L / b[3]);
       }},
      {"Bennett5", [](const B& b, long double x,
                      long double) { return b[0] * Pow(b[1] + C(x), -1.0L / b[2]); }},
  };
  return defs;
}

struct Certified {
  std::vector<double> Start1, Start2, Value, Sd;
  double Rss = 0.0;
  std::vector<long double> Y, X1, X2;
};

// Reads the header from the first 60 lines and the observations from the lines after them. A file
// that cannot be opened gives empty vectors, which the test asserts against; one with fewer rows
// than its header announces throws from lines.at.
Certified ReadProblem(const std::filesystem::path& path) {
  std::ifstream in(path);
  Certified c;
  std::string line;
  std::vector<std::string> lines;
  while (std::getline(in, line)) {
    // Files with CRLF line ends leave a carriage return after getline.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  // Matches a parameter row such as "b1 = start1 start2 value sd". Parameters are stored in the
  // order of their rows; the digit after b is not used.
  const std::regex param(R"(^\s*b\d+\s*=\s*(\S+)\s+(\S+)\s+(\S+)\s+(\S+))");
  int observations = 0;
  for (std::size_t i = 0; i < lines.size() && i < 60; ++i) {
    std::smatch m;
    if (std::regex_search(lines[i], m, param)) {
      c.Start1.push_back(std::stod(m[1]));
      c.Start2.push_back(std::stod(m[2]));
      c.Value.push_back(std::stod(m[3]));
      c.Sd.push_back(std::stod(m[4]));
    } else if (lines[i].rfind("Residual Sum of Squares:", 0) == 0) {
      // The offset 24 is the length of the label including its colon, as 23 is for the observation
      // count below; both must change with the label text.
      c.Rss = std::stod(lines[i].substr(24));
    } else if (lines[i].rfind("Number of Observations:", 0) == 0) {
      observations = std::stoi(lines[i].substr(23));
    }
  }
  for (int i = 0; i < observations; ++i) {
    std::istringstream row(lines.at(60 + i));
    std::string ys, as, bs;
    row >> ys >> as >> bs;
    // Parsed straight to long double, because going through double would round the decimal data
    // before the model ever sees it. The response comes first in a row, then one or two
    // predictors; a missing second one becomes 0.
    const long double y = std::strtold(ys.c_str(), nullptr);
    const long double a = std::strtold(as.c_str(), nullptr);
    const long double b = bs.empty() ? 0.0L : std::strtold(bs.c_str(), nullptr);
    c.Y.push_back(y);
    c.X1.push_back(a);
    c.X2.push_back(b);
  }
  return c;
}

class NistProblem : public PointProblem {
 public:
  NistProblem(const Definition& def, const Certified& data) : def_(def), data_(data) {}
  int PointCount() const override { return static_cast<int>(data_.Y.size()); }
  int ParameterCount() const override { return static_cast<int>(data_.Value.size()); }
  long double Observation(int i) const override {
    return def_.LogResponse ? std::log(data_.Y[i]) : data_.Y[i];
  }
  // Seeds parameter k with derivative 1 in slot k, so slot k of the result is the derivative by
  // that parameter. Entries past ParameterCount stay zero, and the count must not exceed kMaxP. It
  // writes only to locals and the caller's grad, so evaluations of different points share no
  // changing state.
  long double Evaluate(int i, std::span<const double> params,
                       std::span<double> grad) const override {
    B b{};
    for (int k = 0; k < ParameterCount(); ++k) {
      b[k].V = params[k];
      b[k].D[k] = 1.0L;
    }
    const Dual r = def_.F(b, data_.X1[i], data_.X2[i]);
    for (int k = 0; k < ParameterCount(); ++k) grad[k] = static_cast<double>(r.D[k]);
    return r.V;
  }

 private:
  const Definition& def_;
  const Certified& data_;
};

// Digits of agreement with the certified values; for parameters and standard deviations the worst
// one counts, so a single poor parameter cannot hide behind good ones.
struct Outcome {
  double MinParamLre = 0, MinSdLre = 0, RssLre = 0;
  int Iterations = 0;
  FitTermination End = FitTermination::NotRun;
};

Outcome RunProblem(const Definition& def, const Certified& data, const std::vector<double>& start,
                   WorkerPool& pool, const FitSettings& settings) {
  NistProblem problem(def, data);
  PointProblemPass pass(problem, pool);
  DampedFitState state;
  std::vector<int> free_list;
  // Positions in the free list count from 1, while params and the model's b count from 0.
  for (int k = 1; k <= problem.ParameterCount(); ++k) free_list.push_back(k);
  state.SetFreeList(free_list);
  std::array<double, kMaxFree> params{};
  std::copy(start.begin(), start.end(), params.begin());
  FitResult result;
  // The point totals go into result before the fit, which receives the same object.
  SetPointTotals(problem, result);
  RunDampedFit(state, std::span<double>(params.data(), problem.ParameterCount()),
               ParameterRules::Unconstrained(), pass, settings, result, nullptr);
  Outcome o;
  // Starting the minimum at 15 also caps it, so a perfect match reports 15 digits.
  o.MinParamLre = 15;
  o.MinSdLre = 15;
  for (int k = 0; k < problem.ParameterCount(); ++k) {
    o.MinParamLre = std::min(o.MinParamLre, test::LogRelativeError(params[k], data.Value[k]));
    // With the whole parameter vector free, free slot k and parameter k coincide, so one index
    // serves both arrays.
    o.MinSdLre = std::min(o.MinSdLre, test::LogRelativeError(result.StdDev[k], data.Sd[k]));
  }
  o.RssLre = test::LogRelativeError(result.SSR, data.Rss);
  o.Iterations = result.Iterations;
  o.End = result.Termination;
  return o;
}

// Settings of the reference check: the program's own finish tests stop at a change of
// 1e-9 of the data's sum of squares, far above the rounding level these problems need, so
// the check tightens them; the iteration itself is unchanged.
FitSettings ReferenceSettings() {
  FitSettings settings;
  settings.EpsilonFactor = 1e-22;
  settings.StepTolerance = 1e-24;
  settings.IterationLimit = 1000;
  return settings;
}

// Start vectors from which the iteration does not reach the certified minimum (see
// docs/accuracy.md for the reasons); their results are reported, not asserted.
bool KnownFailure(const std::string& name, int start) {
  static const std::set<std::pair<std::string, int>> failures = {
      {"Hahn1", 1},   {"Nelson", 1}, {"Nelson", 2}, {"MGH17", 1}, {"MGH09", 1},
      {"Thurber", 1}, {"BoxBOD", 1}, {"MGH10", 1},  {"Rat43", 1}};
  return failures.count({name, start}) > 0;
}

TEST(Nist, CertifiedValuesFromBothStarts) {
  KEVO_REQUIRE_SHARED_DATA("nist");
  WorkerPool pool(2);
  std::ostringstream table;
  table << std::fixed << std::setprecision(1);
  for (const Definition& def : Definitions()) {
    const auto path = test::SharedDataDir() / "nist" / (std::string(def.Name) + ".dat");
    const Certified data = ReadProblem(path);
    ASSERT_FALSE(data.Value.empty()) << def.Name;
    ASSERT_EQ(data.Value.size(), data.Sd.size()) << def.Name;
    ASSERT_FALSE(data.Y.empty()) << def.Name;
    for (int s = 1; s <= 2; ++s) {
      const Outcome o =
          RunProblem(def, data, s == 1 ? data.Start1 : data.Start2, pool, ReferenceSettings());
      FitSettings program_settings;  // the program's finish tests
      program_settings.IterationLimit = 1000;
      // This second fit under the default finish tests only fills the right half of the table; no
      // assertion looks at it.
      const Outcome d =
          RunProblem(def, data, s == 1 ? data.Start1 : data.Start2, pool, program_settings);
      table << std::left << std::setw(9) << def.Name << " | " << s << " | " << o.MinParamLre
            << " | " << o.MinSdLre << " | " << o.RssLre << " | " << o.Iterations << " | "
            << d.MinParamLre << " | " << d.MinSdLre << " | " << d.RssLre << " | " << d.Iterations
            << " | " << TerminationName(o.End) << "\n";
      // Skips after the row is written, so known failures still show up in the printed table.
      if (KnownFailure(def.Name, s)) continue;
      // The final standard-deviation step keeps a damping of 1e-16, which costs digits of
      // the standard deviations of the most ill-conditioned problem.
      const double sd_digits = std::string(def.Name) == "Bennett5" ? 5.5 : 6.0;
      // Six digits means a relative error of about 1e-6 in the worst parameter.
      EXPECT_GE(o.MinParamLre, 6.0) << def.Name << " start " << s;
      EXPECT_GE(o.MinSdLre, sd_digits) << def.Name << " start " << s;
      EXPECT_GE(o.RssLre, 6.0) << def.Name << " start " << s;
    }
  }
  // Printed once at the end, so a fatal assertion on an unreadable file returns before the table
  // appears.
  std::cout << "problem | start | parameters | std. dev. | RSS | iterations | (default finish:) "
               "parameters | std. dev. | RSS | iterations | end (reference check)\n"
            << table.str();
}

}  // namespace
}  // namespace kevo
