// An incomplete three-category NOMINAL predictor of a two-level normal
// outcome runs through the engine: its missing categories are imputed with
// the outcome model, the saved categories agree with the latent vectors
// that imply them, the predictor model is tabled, and the category slopes
// recover the values the data were made with.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/input_file_fixture.hpp"
#include "cli/engine_run.hpp"

namespace velto {
namespace {

using testing_support::run_engine;

// A small fixed generator, so the data do not depend on a library's
// distributions.
struct generator {
  std::uint64_t state;
  double uniform() {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return (static_cast<double>(state >> 11) + 0.5) / 9007199254740992.0;
  }
  double normal() {
    const double u = uniform(), v = uniform();
    return std::sqrt(-2.0 * std::log(u)) * std::cos(6.283185307179586 * v);
  }
};

// 100 clusters of 10: y = 1 + 0.5 x + 0.8 [g = 2] - 0.6 [g = 3] + u + e,
// u ~ N(0, 0.3), g uniform on 1, 2, 3 and missing in 15% of the records.
std::string make_data() {
  generator g{20261219};
  std::ostringstream out;
  for (int j = 1; j <= 100; ++j) {
    const double u = std::sqrt(0.3) * g.normal();
    for (int i = 0; i < 10; ++i) {
      const int category = 1 + static_cast<int>(3.0 * g.uniform());
      const double x = g.normal();
      const double y = 1.0 + 0.5 * x + (category == 2 ? 0.8 : 0.0) + (category == 3 ? -0.6 : 0.0) +
                       u + g.normal();
      const bool missing = g.uniform() < 0.15;
      out << j << ' ' << y << ' ' << x << ' ' << (missing ? -999 : category) << '\n';
    }
  }
  return out.str();
}

const char* const script =
    "DATA: d.dat;\nVARIABLES: cluster y x g;\nCLUSTERID: cluster;\nNOMINAL: g;\n"
    "MISSING: -999;\nFIXED: x;\nMODEL: y ~ x g | 1;\nSEED: 90291;\nBURN: 1000;\n"
    "ITERATIONS: 2000;\nNIMPS: 2;\nSAVE: stacked = imps.dat;\nOPTIONS: savelatent;\n";

// Median, 2.5% and 97.5% of the first row of the outcome table named `label`.
std::vector<double> interval(const std::string& out, const std::string& label) {
  const std::size_t at = out.find("\n  " + label + " ");
  if (at == std::string::npos) return {};
  std::istringstream line(out.substr(at + 3 + label.size(), 80));
  double median, sd, low, high;
  line >> median >> sd >> low >> high;
  return {median, low, high};
}

class NominalPredictorCliTest : public testing_support::ScriptTest {};

TEST_F(NominalPredictorCliTest, ImputesTheCategoriesAndRecoversTheCategorySlopes) {
  const std::string data = make_data();
  write(data, "d.dat");
  write(script, "s.imp");
  const auto o = run_engine(folder, {"s.imp"});
  ASSERT_EQ(o.code, 0) << o.out;
  EXPECT_EQ(o.out.find("ERROR"), std::string::npos) << o.out;

  // The predictor table, its rows in the order of the model's parameters.
  std::size_t at = o.out.find("Missing predictor:  g");
  ASSERT_NE(at, std::string::npos) << o.out;
  for (const char* row : {"Grand Mean: g.2", "Grand Mean: g.3", "Level 1:", "g.2 ~ x", "g.3 ~ x",
                          "Var(g.2)", "Cov(g.3, g.2)", "Var(g.3)"}) {
    const std::size_t next = o.out.find(row, at);
    ASSERT_NE(next, std::string::npos) << row << "\n" << o.out;
    at = next;
  }

  // The category slopes' 95% intervals hold the generating values.
  const std::vector<double> g2 = interval(o.out, "g.2"), g3 = interval(o.out, "g.3");
  ASSERT_EQ(g2.size(), 3u) << o.out;
  ASSERT_EQ(g3.size(), 3u) << o.out;
  EXPECT_LT(g2[1], 0.8);
  EXPECT_GT(g2[2], 0.8);
  EXPECT_LT(g3[1], -0.6);
  EXPECT_GT(g3[2], -0.6);

  // imp#, cluster, y, x, g, y[cluster], g.2.latent, g.3.latent and the two
  // cluster means: every saved category is the one its latent vector
  // selects, and the observed ones are kept.
  std::vector<int> observed;
  {
    std::istringstream in(data);
    double j, y, x, g;
    while (in >> j >> y >> x >> g) observed.push_back(static_cast<int>(g));
  }
  std::ifstream saved(folder / "imps.dat");
  std::string line;
  int records = 0, imputed = 0;
  while (std::getline(saved, line)) {
    std::istringstream in(line);
    std::vector<double> v;
    for (double x; in >> x;) v.push_back(x);
    ASSERT_GE(v.size(), 8u) << line;
    const int category = static_cast<int>(v[4]);
    const double z2 = v[6], z3 = v[7];
    const int implied = (z2 <= 0.0 && z3 <= 0.0) ? 1 : (z3 > z2 ? 3 : 2);
    EXPECT_EQ(category, implied) << line;
    const int original = observed.at(static_cast<std::size_t>(records % 1000));
    if (original != -999) {
      EXPECT_EQ(category, original) << line;
    } else {
      ++imputed;
    }
    ++records;
  }
  EXPECT_EQ(records, 2000);
  EXPECT_GT(imputed, 200);
}

}  // namespace
}  // namespace velto
