// Conditional effects at standard deviations of an incomplete moderator, run
// by the built engine: each setting takes the covariate model's standard
// deviation of the current draw, so the slopes at +2, +1, 0, -1 and -2 SD
// are evenly spaced by the product term's coefficient times the moderator's
// standard deviation (never all at the moderator's mean).
//
// Fixture, written by the test: 50 clusters of 8 records; g ~ N(0, 1)
// complete; x = c_j + w with c_j ~ N(0, 0.5) and w ~ N(0, 1), every fifth
// record missing (20%); y = 1 + 0.5 g + 0.4 x + 0.6 g x + u_j + e with
// u_j ~ N(0, 0.3) and e ~ N(0, 1). The draws come from splitmix64 and
// Box-Muller, the same on every platform.
#include <gtest/gtest.h>

#include <armadillo>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/input_file_fixture.hpp"
#include "app/run_draws.hpp"
#include "cli/engine_run.hpp"

namespace velto {
namespace {

using testing_support::run_engine;

class splitmix {
 public:
  explicit splitmix(std::uint64_t seed) : state_(seed) {}
  double uniform() {
    std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return static_cast<double>((z ^ (z >> 31)) >> 11) * 0x1.0p-53;
  }
  double normal() {
    const double radius = std::sqrt(-2.0 * std::log(1.0 - uniform()));
    return radius * std::cos(6.283185307179586 * uniform());
  }

 private:
  std::uint64_t state_;
};

struct fixture {
  std::string text;           ///< the data file
  std::vector<double> x_seen;  ///< the observed x
};

fixture interaction_data() {
  fixture f;
  splitmix draw(20261218);
  std::ostringstream rows;
  char line[128];
  for (int j = 1; j <= 50; ++j) {
    const double c = std::sqrt(0.5) * draw.normal();
    const double u = std::sqrt(0.3) * draw.normal();
    for (int i = 0; i < 8; ++i) {
      const double g = draw.normal();
      const double x = c + draw.normal();
      const double y = 1.0 + 0.5 * g + 0.4 * x + 0.6 * g * x + u + draw.normal();
      char x_text[32] = "-99";
      if (((j - 1) * 8 + i) % 5 != 2) {
        std::snprintf(x_text, sizeof x_text, "%.6f", x);
        f.x_seen.push_back(std::stod(x_text));
      }
      std::snprintf(line, sizeof line, "%d %.6f %s %.6f\n", j, g, x_text, y);
      rows << line;
    }
  }
  f.text = rows.str();
  return f;
}

/// The median printed on the "Slope" line of the effect headed `heading`.
double slope_after(const std::string& report, const std::string& heading) {
  const std::size_t at = report.find("\n" + heading + " ");
  if (at == std::string::npos) return std::nan("");
  const std::string label = "    Slope";
  const std::size_t slope = report.find(label, at);
  if (slope == std::string::npos) return std::nan("");
  return std::stod(report.substr(slope + label.size()));
}

class SimpleSdCliTest : public testing_support::ScriptTest {};

TEST_F(SimpleSdCliTest, SettingsInStandardDeviationsOfAnIncompleteModeratorAreEvenlySpaced) {
  const fixture f = interaction_data();
  write(f.text, "d.dat");
  write("DATA: d.dat;\nVARIABLES: id g x y;\nCLUSTERID: id;\nMISSING: -99;\nFIXED: g;\n"
        "CENTERING: grandmean = x;\nMODEL: y ~ g x g*x | 1;\nSIMPLE: g | x;\n"
        "SEED: 4242;\nBURN: 1000;\nITERATIONS: 6000;\n"
        "SAVE: iterations = draws.csv; labelfile = labels.dat;\n");
  const auto o = run_engine(folder, {"script.imp"});
  ASSERT_EQ(o.code, 0) << o.out;
  EXPECT_EQ(o.err, "");

  const std::map<std::string, arma::vec> draws =
      testing_support::draws_by_label(folder / "draws.csv", folder / "labels.dat");
  std::string product;
  for (const auto& [label, column] : draws) {
    if (label.rfind("y|Beta|", 0) == 0 && label.find('*') != std::string::npos) product = label;
  }
  ASSERT_NE(product, "") << "no product coefficient among the labels";
  const double b_product = arma::mean(draws.at(product));
  const double sd_x = arma::stddev(arma::vec(f.x_seen));

  const std::vector<std::string> headings = {"  g | x @ +2 SD", "  g | x @ +1 SD", "  g | x @ 0",
                                             "  g | x @ -1 SD", "  g | x @ -2 SD"};
  std::vector<double> slopes;
  for (const std::string& h : headings) {
    slopes.push_back(slope_after(o.out, h));
    ASSERT_TRUE(std::isfinite(slopes.back())) << h << "\n" << o.out;
  }
  const double spacing = b_product * sd_x;
  ASSERT_GT(spacing, 0.3);  // the fixture's interaction is strong
  for (std::size_t k = 1; k < slopes.size(); ++k) {
    SCOPED_TRACE(headings[k]);
    EXPECT_NEAR(slopes[k - 1] - slopes[k], spacing, 0.05 * spacing);
  }
}

}  // namespace
}  // namespace velto
