#include "core/random.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace velto {
namespace {

// A short mixed sequence: uniforms, normals (with the pair cache) and a vector.
arma::vec sequence(Random& rng) {
  arma::vec out(8);
  out[0] = rng.runif();
  out[1] = rng.rnorm();
  out[2] = rng.normal(rng.engine);
  out[3] = rng.uniform(rng.engine);
  out.subvec(4, 6) = rng.runif(3);
  out[7] = rng.rnorm();
  return out;
}

TEST(Random, SameSeedAndStreamRepeat) {
  Random a(123, 1), b(123, 1);
  const arma::vec x = sequence(a);
  EXPECT_TRUE(arma::all(x == sequence(b)));
  EXPECT_FALSE(arma::all(x == sequence(a)));  // and the sequence moves on
}

TEST(Random, StreamsAndSeedsGiveTheirOwnSequences) {
  const int settings[][2] = {{123, 1}, {123, 2}, {124, 1}, {-123, 1}, {123, -1}, {123, 0}};
  std::vector<arma::vec> seqs;
  for (const auto& s : settings) {
    Random rng(s[0], s[1]);
    seqs.push_back(sequence(rng));
  }
  for (std::size_t i = 0; i < seqs.size(); ++i)
    for (std::size_t j = i + 1; j < seqs.size(); ++j)
      EXPECT_FALSE(arma::any(seqs[i] == seqs[j])) << i << " vs " << j;
}

TEST(Random, CopyContinuesTheSequenceIndependently) {
  Random a(7, 3);
  a.rnorm();  // leaves the second value of a polar pair in the cache
  Random b = a;
  Random c = a;
  a.runif(10);  // drawing from the original moves neither copy
  const arma::vec from_b = sequence(b);
  EXPECT_TRUE(arma::all(from_b == sequence(c)));
  EXPECT_FALSE(arma::all(from_b == sequence(a)));
}

TEST(Random, StartValuePairFollowsTheDispersion) {
  struct Case {
    double d, scale, shift;
  };
  const Case cases[] = {{0.5, 1.5, 2.5},  {-0.5, 2.0 / 3.0, -2.5}, {0.0, 1.0, 0.0},
                        {1.0, 2.0, 4.0},  {-2.0, 1.0 / 3.0, -7.0}, {2.0, 3.0, 7.0}};
  for (const Case& c : cases) {
    Random rng(1, 1, c.d);
    EXPECT_DOUBLE_EQ(rng.start_scale(), c.scale) << c.d;
    EXPECT_DOUBLE_EQ(rng.start_shift(), c.shift) << c.d;
  }
  Random plain(1, 1);
  EXPECT_EQ(plain.start_scale(), 1.0);
  EXPECT_EQ(plain.start_shift(), 0.0);
  // The dispersion does not touch the engine.
  Random with(5, 2, 0.5), without(5, 2);
  EXPECT_TRUE(arma::all(sequence(with) == sequence(without)));
}

TEST(Random, UniformsLieInTheHalfOpenUnitInterval) {
  Random rng(11, 1);
  const arma::vec u = rng.runif(100000);
  ASSERT_EQ(u.n_elem, 100000u);
  EXPECT_GE(u.min(), 0.0);
  EXPECT_LT(u.max(), 1.0);
  EXPECT_NEAR(arma::mean(u), 0.5, 4 * std::sqrt(1.0 / 12 / 1e5));
  EXPECT_EQ(rng.runif(0).n_elem, 0u);
}

TEST(Random, RandnFillsColumnAfterColumnFromTheNormalMember) {
  Random a(3, 4), b(3, 4);
  const arma::mat Z = a.randn(3, 2);
  ASSERT_EQ(Z.n_rows, 3u);
  ASSERT_EQ(Z.n_cols, 2u);
  for (arma::uword j = 0; j < 2; ++j)
    for (arma::uword i = 0; i < 3; ++i) EXPECT_EQ(Z(i, j), b.rnorm());
  EXPECT_EQ(a.rnorm(), b.rnorm());  // the cache is shared with single draws
}

}  // namespace
}  // namespace velto
