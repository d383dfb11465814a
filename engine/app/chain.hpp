#ifndef VELTO_APP_CHAIN_HPP
#define VELTO_APP_CHAIN_HPP

#include <armadillo>

#include <ctime>
#include <exception>
#include <functional>
#include <memory>
#include <utility>

#include "app/chain_access.hpp"
#include "app/chain_info.hpp"
#include "app/chain_progress.hpp"
#include "app/estimates.hpp"
#include "core/error.hpp"
#include "core/interrupt.hpp"
#include "results/dic.hpp"
#include "core/run_stat.hpp"

namespace velto {

/// One Markov chain: its sampler, its plan and every draw the report and the
/// result files need. Runs once, on a thread of its own; the stores are sized
/// for the whole run when the chain is built.
template <class T>
class chain {
 public:
  Estimates burn_store;   ///< parameters after every burn-in iteration
  Estimates iter_store;   ///< parameters after every sampling iteration
  Estimates simple_store; ///< conditional effects per sampling iteration
  Estimates corr_store;   ///< residual correlations per sampling iteration
  RunStat<arma::Mat<double>> imp_stats;  ///< mean and variance of the imputed data sets
  sem::DIC fit;           ///< likelihood accumulators for the model fit
  std::time_t stamp = 0;  ///< time of the last progress line
  std::shared_ptr<T> sampler;
  chain_info info;
  std::exception_ptr failure;  ///< what ended the run; null when nothing did

  chain(std::shared_ptr<T> s, chain_info plan) : sampler(std::move(s)), info(std::move(plan)) {
    if (!sampler) throw error_debug("A chain needs a sampler.");
    const arma::Col<double> params = sampler->getParams();
    burn_store = Estimates(params.n_elem, info.burn, params);
    iter_store = Estimates(params.n_elem, info.iterations, params);
    const arma::Col<double> simple = chain_access<T>::simple_estimates(*sampler);
    simple_store = Estimates(simple.n_elem, info.iterations, simple);
    if (chain_info::compute_corrs) {
      corr_store = Estimates(chain_access<T>::n_correlations(*sampler), info.iterations,
                             arma::Col<double>());
    }
  }

  /// The thread body: `run` on this chain.
  std::function<void()> spawn() {
    return [this] { run(); };
  }

  /// Burn-in with tuning, the tuning check, then sampling with its stores,
  /// model fit, residual correlations and imputation hand-overs. Never lets a
  /// `std::exception` escape: it ends the run and is kept in `failure`.
  void run() {
    const std::int32_t k = info.chain_number;
    try {
      progress_line(stamp, "  Chain %i burn-in started on %s", k);
      const std::uint32_t B = info.burn;
      const std::uint32_t T_tune = info.tune_interval;
      // A stop request ends the chain before its next iteration.
      for (std::uint32_t i = 1; i <= B; ++i) {
        interrupt::check();
        sampler->oneRep();
        burn_store.store(sampler->getParams());
        if (B <= 3 || i % (B / 4) == 0) {
          progress_line(stamp, "  Chain %i burn-in iteration %i completed on %s", k, i);
        }
        // Tuning only in the first half of the burn-in; an interval of 0 means none.
        if (T_tune > 0 && i < B / 2 && i % T_tune == 0) sampler->tune();
      }
      if (chain_info::crash_on_tune_fail) sampler->tune_check();
      progress_line(stamp, "  Chain %i completed burn-in on %s", k);

      const std::uint32_t N = info.iterations;
      const std::size_t m = info.imp_numbers.size();
      std::size_t j = 0;
      for (std::uint32_t i = 1; i <= N; ++i) {
        interrupt::check();
        sampler->oneRep();
        chain_access<T>::compute_simple(*sampler);
        iter_store.store(sampler->getParams());
        simple_store.store(chain_access<T>::simple_estimates(*sampler));
        if (chain_info::compute_DIC) {
          const arma::Cube<double> likelihoods = sampler->getLikelihoods();
          fit.log_likelihood += likelihoods;
          fit.log_sum_exp += likelihoods;
        }
        if (chain_info::compute_corrs) {
          arma::Col<double> draw;
          try {
            draw = chain_access<T>::correlations(*sampler);
          } catch (...) {
            throw error(
                "ERROR: The model for correlations among residuals failed.\n"
                "       Disable estimating this model using 'OPTIONS: disable_corrs'");
          }
          corr_store.store(draw);
        }
        if (N <= 3 || i % (N / 4) == 0) {
          progress_line(stamp, "  Chain %i completed iteration %i on %s", k, i);
        }
        if (m > 0 && (N < m || i % (N / m) == 0) && j < m) {
          const arma::Mat<double> data =
              sampler->getData(info.save_latent, info.save_predicted, info.save_residuals);
          info.save_functions[j](data);
          progress_line(stamp, "  Chain %i saved imputation %i on %s", k, info.imp_numbers[j]);
          ++j;
        }
        if (info.save_stats) {
          imp_stats += sampler->getData(info.save_latent, info.save_predicted,
                                        info.save_residuals);
        }
      }
      progress_line(stamp, "  Chain %i finished on %s", k);
    } catch (const interrupted&) {
      failure = std::current_exception();  // asked for: no error line
    } catch (const std::exception&) {
      printChainError();
      failure = std::current_exception();
    }
  }

  /// Writes the error line with a fresh time stamp.
  void printChainError() { progress_line(stamp, "  Chain %i had an error on %s", info.chain_number); }
};

}  // namespace velto

#endif
