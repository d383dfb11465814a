// Bit-exact pins of whole chains of the normal model on the A-small workload
// (y ~ 1 + x1 + x2 + (1 | cluster), 100 clusters of 20 rows, 20% of y
// missing), read from the test data folder. Optimisations of the sweep and
// of the likelihood terms must leave every draw and every reported value
// bit for bit as it was; these hashes were taken after the centred
// coefficient step joined the sweep (which changed every draw). Also:
// the likelihood list evaluated at a few rows, which the imputation samplers
// use, against the whole column, and the sampler against the reference
// posterior that accompanies the data file.
#include <gtest/gtest.h>

#include <armadillo>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/batch_means.hpp"
#include "core/random.hpp"
#include "sem/framework/cluster_fixtures.hpp"
#include "sem/framework/fakes.hpp"
#include "sem/framework/likelihood.hpp"
#include "sem/framework/outcome.hpp"
#include "sem/models/core/linear_transform.hpp"
#include "sem/models/normal/normal.hpp"
#include "sem/models/normal/normal_fixtures.hpp"

extern "C" char* openblas_get_corename(void);

namespace velto {
namespace {

using sem::estimator::Outcome;
using sem_test::index_column;

/// FNV-1a over the bits of every value hashed, in order.
class bit_hash {
 public:
  void add(const double& x) {
    unsigned char bytes[sizeof(double)];
    std::memcpy(bytes, &x, sizeof(double));
    for (const unsigned char b : bytes) {
      value ^= b;
      value *= 1099511628211ull;
    }
  }
  void add(const arma::Mat<double>& m) {
    for (const double& x : m) add(x);
  }
  std::uint64_t value = 14695981039346656037ull;
};

/// Restores the run-wide slice-sampler setting that a test changes.
struct slice_setting {
  bool sampler = Outcome::ess_sampler;
  ~slice_setting() { Outcome::ess_sampler = sampler; }
};

/// A-small from the data file: columns 0 ones, 1 y (missing values at the
/// observed mean), 2 x1, 3 x2, 4 cluster, 5 z = 0.4 y + x1 + N(0, 1) from a
/// fixed generator, a second outcome that reads y. `interleaved`: data row r
/// is file row 7r mod n, so that the rows of a cluster do not follow each
/// other.
struct a_small {
  arma::Mat<double> data;
  index_column missing;
  sem_test::FakeEstimator owner{20260, 2};
  std::unique_ptr<sem_test::level_tables> tables;

  explicit a_small(const bool& interleaved = false) {
    arma::Mat<double> raw;
    const std::string path = std::string(VELTO_TEST_DATA_DIR) + "/workload_a_small.dat";
    if (!raw.load(path, arma::raw_ascii) || raw.n_cols != 4) return;
    const arma::uword n = raw.n_rows;
    if (interleaved) {
      arma::uvec order(n);
      for (arma::uword r = 0; r < n; ++r) order[r] = (7 * r) % n;
      raw = arma::Mat<double>(raw.rows(order));
    }
    data.set_size(n, 6);
    data.col(0).ones();
    data.cols(1, 3) = raw.cols(1, 3);
    data.col(4) = raw.col(0);
    const arma::uvec gaps = arma::find(raw.col(1) == -99.0);
    const arma::uvec seen = arma::find(raw.col(1) != -99.0);
    const arma::Col<double> y = raw.col(1);
    const double fill = arma::mean(arma::Col<double>(y.elem(seen)));
    for (const arma::uword i : gaps) data(i, 1) = fill;
    missing = arma::conv_to<index_column>::from(gaps);
    Random g(7, 1);
    for (arma::uword i = 0; i < n; ++i) data(i, 5) = 0.4 * data(i, 1) + data(i, 2) + g.rnorm();
    tables = std::make_unique<sem_test::level_tables>(arma::Mat<double>(data.col(4)));
  }

  /// outcome ~ predictors + (effects | cluster), default prior kinds.
  std::shared_ptr<sem::Normal> model(const unsigned& outcome, const index_column& predictors,
                                     const index_column& gaps,
                                     const index_column& effects = index_column{0}) {
    static const int priors[2] = {2, 2};
    return std::make_shared<sem::Normal>(
        &owner, gaps, outcome, predictors, std::vector<sem::estimator::compute>{},
        std::vector<index_column>{effects},
        std::vector<std::vector<sem::estimator::compute>>(1), std::vector<index_column>{}, 1u,
        0u, tables->view(1), priors, true, true, std::vector<unsigned>{1});
  }
};

/// One model's share of an iteration: its draw, then every value the chain
/// reads from it (reported values, conditional likelihood per cluster and per
/// row, marginal likelihood, residuals), all hashed.
void draw_and_hash(sem::Normal& m, arma::Mat<double>& data, bit_hash& h) {
  m.draw(data);
  h.add(m.params(data));
  h.add(m.logLiklihood(data, 1));
  h.add(m.logLiklihood(data, 0));
  h.add(m.marginal_logLiklihood(data));
  h.add(m.compute_residual(data));
}

TEST(NormalChecksum, TwoHundredSweepsOnASmallAreBitIdentical) {
  a_small w;
  ASSERT_FALSE(w.data.is_empty()) << "tests/data/workload_a_small.dat is missing";
  ASSERT_EQ(w.data.n_rows, 2000u);
  ASSERT_EQ(w.missing.n_elem, 386u);

  struct case_ {
    const char* name;
    bool dependant;  ///< z ~ 1 + y + x1 + (1 | cluster) reads y
    bool slice;      ///< elliptical slice sampling in place of Metropolis
    bool interleaved;  ///< a cluster's rows apart from each other
    bool slope;      ///< y ~ ... + (1 + x1 | cluster)
    std::uint64_t avx2;    ///< hash under OpenBLAS's AVX2 kernels
    std::uint64_t avx512;  ///< hash under its AVX-512 kernels
  };
  const case_ cases[] = {
      {"own distribution", false, false, false, false, 0x7497b57f339bc564ull,
       0xabcd25f716506251ull},
      {"Metropolis against a dependant", true, false, false, false, 0x3590a27eb8992d31ull,
       0x86b6cebd30a164ecull},
      {"slice sampling against a dependant", true, true, false, false, 0xb92faf1d40baeadfull,
       0x1a86b79156928d0bull},
      {"interleaved clusters, Metropolis", true, false, true, false, 0xc074c37ef31b03a4ull,
       0xf311cad1bcea4d87ull},
      {"random slope, Metropolis", true, false, false, true, 0xe50b6c127ccd2716ull,
       0x771181bfaa18ddc0ull},
      {"interleaved clusters, random slope", false, false, true, true, 0xdcbc77d664fb6bbcull,
       0x79107152ddef1f74ull},
  };
  // The BLAS kernels OpenBLAS picks for the processor round differently, so
  // the pins are kept per kernel family.
  const std::string core = openblas_get_corename();
  const bool avx512 = core == "SkylakeX" || core == "Cooperlake" || core == "SapphireRapids";
  if (!avx512 && core != "Haswell" && core != "Zen")
    GTEST_SKIP() << "no pinned hashes for the OpenBLAS kernels " << core;
  for (const case_& c : cases) {
    a_small w2(c.interleaved);
    slice_setting keep;
    Outcome::ess_sampler = c.slice;
    auto m = w2.model(1, index_column{0, 2, 3}, w2.missing,
                      c.slope ? index_column{0, 2} : index_column{0});
    std::shared_ptr<sem::Normal> z;
    if (c.dependant) {
      z = w2.model(5, index_column{0, 1, 2}, index_column{});
      m->addLL(new sem::estimator::likelihood{m->likelihoodFunc(sem::estimator::likelihood_data),
                                              z->likelihoodFunc(sem::estimator::likelihood_data)},
               sem::estimator::likelihood_data);
    }
    bit_hash h;
    for (int t = 0; t < 200; ++t) {
      draw_and_hash(*m, w2.data, h);
      if (z) draw_and_hash(*z, w2.data, h);
    }
    h.add(w2.data);
    EXPECT_EQ(h.value, avx512 ? c.avx512 : c.avx2) << c.name << ": 0x" << std::hex << h.value;
  }
}

/// A normal model that opens the row-wise evaluation of its likelihood list.
class row_probe : public sem::Normal {
 public:
  using RegressionCore::data_likelihood_at;
  using RegressionCore::data_likelihood_by_row;

  static std::shared_ptr<row_probe> make(sem_test::normal_world& w, sem_test::normal_setup s) {
    const unsigned L = w.n_data_levels() - 1 - s.own_level;
    s.levels.resize(L);
    s.level_computes.resize(L);
    s.random_intercepts.assign(L, 0u);
    for (unsigned l = 0; l < L; ++l)
      s.random_intercepts[l] = !s.levels[l].is_empty() && s.levels[l][0] == 0 ? 1u : 0u;
    return std::shared_ptr<row_probe>(new row_probe(w, s, L));
  }

 private:
  row_probe(sem_test::normal_world& w, const sem_test::normal_setup& s, const unsigned& L)
      : Outcome(&w.owner, 0, index_column{s.outcome}, s.predictors, s.predictor_computes, s.levels,
                s.level_computes, s.phantoms, L, s.own_level, !s.missing.is_empty()),
        Normal(&w.owner, s.missing, s.outcome, s.predictors, s.predictor_computes, s.levels,
               s.level_computes, s.phantoms, L, s.own_level, w.view(s.own_level), s.priors.data(),
               s.draw_resid, s.has_intercept, s.random_intercepts) {}
};

TEST(NormalRowLikelihood, ListAtChosenRowsEqualsTheWholeColumnBitForBit) {
  // 12 clusters of 5 rows; columns 0 ones, 1 y, 2 x1, 3 x2, 4 x3, 5 cluster,
  // then 6 and 7 for copies of named random effects.
  struct case_ {
    const char* name;
    index_column effects;  ///< random-effect design of y's model
    bool named;            ///< its random effects read from columns 6 and 7
    bool phantom;          ///< own-level phantom variables x2 and x3 on y
  };
  const case_ cases[] = {
      {"random intercept", {0}, false, false},
      {"random intercept and slope", {0, 2}, false, false},
      {"named random effects", {0, 2}, true, false},
      {"own-level phantom variables", {0}, false, true},
  };
  for (const case_& c : cases) {
    sem_test::normal_world w({5}, 12);
    w.data.resize(w.data.n_rows, 8);
    Random g(11, 1);
    w.data.col(6) = g.randn(static_cast<int>(w.data.n_rows), 1);
    w.data.col(7) = g.randn(static_cast<int>(w.data.n_rows), 1);

    sem_test::normal_setup s;
    s.levels = {c.effects};
    if (c.phantom) s.phantoms = {{3, 4}, {}};
    auto m = w.make(s);
    if (c.named) m->addIndicator(index_column{6, 7}, sem::estimator::indicator_random);
    if (c.phantom) m->phantom_loadings = {0.4, -0.3};
    m->beta = {0.7, -1.3, 0.25};
    m->resid_var = 0.8;

    // A second model reads y as a predictor.
    sem_test::normal_setup d;
    d.outcome = 4;
    d.predictors = {0, 1, 2};
    d.levels = {{0}};
    auto dependant = w.make(d);
    dependant->beta = {-0.2, 0.6, 1.1};
    dependant->resid_var = 1.7;

    // The list as y's model holds it; a probe evaluates it (the probe's own
    // terms would not count as a plain normal model's).
    auto host = row_probe::make(w, sem_test::normal_setup{});
    host->addLL(new sem::estimator::likelihood{m->likelihoodFunc(sem::estimator::likelihood_data),
                                               dependant->likelihoodFunc(
                                                   sem::estimator::likelihood_data)},
                sem::estimator::likelihood_data);
    ASSERT_TRUE(host->data_likelihood_by_row(w.data)) << c.name;

    const arma::Col<double> whole = host->data_likelihood->logLiklihood(w.data, 0);
    const arma::Col<unsigned long long> rows{59, 0, 17, 18, 33};
    arma::Col<double> at(rows.n_elem);
    host->data_likelihood_at(w.data, rows, rows.n_elem, at.memptr());
    for (arma::uword a = 0; a < rows.n_elem; ++a)
      EXPECT_EQ(at[a], whole[rows[a]]) << c.name << ", row " << rows[a];
  }
}

TEST(NormalRowLikelihood, OnlyPlainNormalTermsAtTheDataRowsAreEvaluatedRowByRow) {
  struct case_ {
    const char* name;
    bool lambda;       ///< a term that is not a model's outcome term
    bool transformed;  ///< the dependant's outcome transformed
    bool upper;        ///< the dependant lives at the cluster level
    bool by_row;
  };
  const case_ cases[] = {
      {"plain normal terms", false, false, false, true},
      {"a term of another kind", true, false, false, false},
      {"a transformed outcome", false, true, false, false},
      {"a model above the data rows", false, false, true, false},
  };
  for (const case_& c : cases) {
    sem_test::normal_world w({5}, 12);
    sem_test::normal_setup s;
    s.levels = {{0}};
    auto m = w.make(s);
    auto host = row_probe::make(w, s);
    sem_test::normal_setup d;
    d.outcome = 4;
    d.predictors = {0, 1};
    if (c.upper) d.own_level = 1;
    auto dependant = w.make(d);
    if (c.transformed) dependant->addTransform(sem_test::linear_transform(2.0, 1.0));
    sem::estimator::likelihood_function second =
        dependant->likelihoodFunc(sem::estimator::likelihood_data);
    if (c.lambda) {
      second = [](const arma::Mat<double>& data, const int&) {
        return arma::Col<double>(data.n_rows, arma::fill::zeros);
      };
    }
    host->addLL(new sem::estimator::likelihood{m->likelihoodFunc(sem::estimator::likelihood_data),
                                               second},
                sem::estimator::likelihood_data);
    EXPECT_EQ(host->data_likelihood_by_row(w.data), c.by_row) << c.name;
  }
}

TEST(NormalMarginalOneEffect, ARandomInterceptAtOneOfTwoLevelsIsIntegratedPerTopCluster) {
  // 4 rows per level-2 cluster, 3 of those per level-3 cluster, 4 level-3
  // clusters; one random intercept, at level 2 or at level 3, none at the
  // other: the values are per level-3 cluster, whose rows have covariance
  // sigma^2 I + tau^2 (1 between rows of one cluster of the intercept's level).
  const double log_2pi = std::log(2.0 * arma::datum::pi);
  for (const unsigned at : {0u, 1u}) {
    sem_test::normal_world w({4, 3}, 4);
    sem_test::normal_setup s;
    s.levels = at == 0 ? std::vector<index_column>{{0}, {}} : std::vector<index_column>{{}, {0}};
    auto m = w.make(s);
    m->beta = {-0.2, 0.5, 0.9};
    m->resid_var = 0.45;
    m->level_covariances[at] = arma::Mat<double>{0.8};
    const arma::Col<double> got = m->marginal_logLiklihood(w.data);
    ASSERT_EQ(got.n_elem, 4u) << "intercept at level " << at + 2;

    const arma::Col<double> e = w.data.col(1) - w.data.cols(arma::uvec{0, 2, 3}) * m->beta;
    const arma::Col<arma::uword>& joined = *m->clusters.parents[at];
    for (arma::uword c = 0; c < 4; ++c) {
      const arma::uvec rows = arma::regspace<arma::uvec>(12 * c, 12 * c + 11);
      arma::Mat<double> V = 0.45 * arma::eye(12, 12);
      for (arma::uword a = 0; a < 12; ++a)
        for (arma::uword b = 0; b < 12; ++b)
          if (joined[rows[a]] == joined[rows[b]]) V(a, b) += 0.8;
      const arma::Col<double> ec = e.elem(rows);
      const double want = -0.5 * (12.0 * log_2pi + arma::log_det_sympd(V) +
                                  arma::as_scalar(ec.t() * arma::solve(V, ec)));
      EXPECT_NEAR(got[c], want, 1e-9 * std::abs(want)) << "intercept at level " << at + 2;
    }
  }
}

TEST(NormalASmallReference, SweepsMatchTheReferencePosteriorOfTheDataFile) {
  // The table of workload_a_small.txt: name, mean, sd.
  std::ifstream table(std::string(VELTO_TEST_DATA_DIR) + "/workload_a_small.txt");
  ASSERT_TRUE(table.good()) << "tests/data/workload_a_small.txt is missing";
  std::map<std::string, std::pair<double, double>> reference;
  std::string line;
  while (std::getline(table, line)) {
    if (line.empty() || line[0] == '#' || line.rfind("parameter", 0) == 0) continue;
    std::istringstream fields(line);
    std::string name;
    double mean = 0.0, sd = 0.0;
    ASSERT_TRUE(static_cast<bool>(fields >> name >> mean >> sd)) << line;
    reference[name] = {mean, sd};
  }
  ASSERT_EQ(reference.size(), 5u);

  a_small w;
  ASSERT_FALSE(w.data.is_empty());
  auto m = w.model(1, index_column{0, 2, 3}, w.missing);
  const int burn = 1000, N = 40000;
  arma::Mat<double> draws(N, 5);
  for (int t = 0; t < burn + N; ++t) {
    m->draw(w.data);
    if (t < burn) continue;
    draws.row(t - burn) = arma::Row<double>{m->beta[0], m->beta[1], m->beta[2], m->resid_var,
                                            m->level_covariances[0](0, 0)};
  }
  const char* names[5] = {"intercept", "x1", "x2", "residual_variance", "intercept_variance"};
  for (arma::uword k = 0; k < 5; ++k) {
    const auto& [mean, sd] = reference.at(names[k]);
    const arma::Col<double> chain = draws.col(k);
    EXPECT_NEAR(arma::mean(chain), mean, 4.0 * test::batch_se(chain)) << names[k];
    // The SD through the squared deviations from the reference mean.
    const arma::Col<double> squares = arma::square(chain - mean);
    EXPECT_NEAR(std::sqrt(arma::mean(squares)), sd, 4.0 * test::batch_se(squares) / (2.0 * sd))
        << names[k];
  }
}

}  // namespace
}  // namespace velto
