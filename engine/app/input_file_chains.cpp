// Chain plans: how the chains share the iterations and the imputations.
#include <functional>

#include "app/input_file.hpp"
#include "core/error.hpp"

namespace velto {

// Splits the iterations and imputations over the chains and packs each share into a plan with its
// start dispersion and save callbacks. It expects iterations to be settled already, which check()
// does. With random starts on, the shared generator moves forward by one draw per chain; otherwise
// it is not touched.
std::vector<chain_info> InputFile::chainInfo() {
  const std::uint32_t K = chains;
  const std::uint32_t N = iterations;
  const std::uint32_t M = nimps;

  std::uint32_t imp_base = 0;
  std::uint32_t imp_rest = 0;
  if (M != unset) {
    if (M < K) {
      imp_rest = M;
    } else {
      imp_base = M / K;
      imp_rest = M % K;
    }
  }
  if (N < K) throw error("ERROR: More chains than iterations requested.");
  // Ten iterations on 4 chains give base 2 and rest 2, hence shares of 3, 3, 2 and 2.
  const std::uint32_t iter_base = N / K;
  std::uint32_t iter_rest = N % K;

  // Chain 1 starts undispersed; its draw is taken and discarded so that the
  // other chains' dispersions do not depend on it being skipped.
  std::vector<double> dispersion(K, 0.0);
  if (randomStarts) {
    for (std::uint32_t k = 0; k < K; ++k) {
      dispersion[k] = rng->rnorm() * startsDispersion;
      if ((k + 1) % 2 == 0) dispersion[k] = -dispersion[k];
    }
    dispersion[0] = 0.0;
  }

  const bool stats = isWrite("avgimp") || isWrite("varimp");
  std::vector<chain_info> plans;
  plans.reserve(K);
  for (std::uint32_t k = 1; k <= K; ++k) {
    chain_info plan;
    std::uint32_t m = imp_base;
    if (imp_rest > 0) {
      ++m;
      --imp_rest;
    }
    std::uint32_t n = iter_base;
    if (iter_rest > 0) {
      ++n;
      --iter_rest;
    }
    for (std::uint32_t j = 0; j < m; ++j) {
      // Stepping by K from k keeps the numbers distinct and without gaps: 5 imputations on 2
      // chains give 1, 3, 5 and 2, 4.
      const auto number = static_cast<std::int32_t>(k + j * K);
      plan.imp_numbers.push_back(number);
      plan.save_functions.emplace_back(
          [this, number](const arma::Mat<double>& data) { saveDataFunction(data, number); });
    }
    plan.tune_interval = tuneCheck;
    plan.save_latent = saveLatent;
    plan.save_predicted = savePred;
    plan.save_residuals = saveResid;
    plan.save_stats = stats;
    // Burn is not divided; each plan carries the full count.
    plan.burn = burn;
    plan.iterations = n;
    plan.chain_number = static_cast<std::int32_t>(k);
    plan.dispersion = dispersion[k - 1];
    plans.push_back(std::move(plan));
  }
  return plans;
}

}  // namespace velto
