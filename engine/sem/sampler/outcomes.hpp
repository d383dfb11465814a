#ifndef VELTO_SEM_SAMPLER_OUTCOMES_HPP
#define VELTO_SEM_SAMPLER_OUTCOMES_HPP

#include <armadillo>

#include <memory>
#include <utility>
#include <vector>

#include "evaluate/node.hpp"
#include "model/model_list.hpp"
#include "model/parameter_info.hpp"
#include "sem/framework/cluster.hpp"
#include "sem/framework/constraint.hpp"
#include "sem/framework/covariate_link.hpp"
#include "sem/framework/estimator.hpp"
#include "sem/framework/likelihood.hpp"
#include "sem/framework/outcome.hpp"

namespace velto {

class Random;

namespace sem {

class Mcmc;

/// The outcome side of one chain: one model object per model of the list,
/// the shared parameters that tie them, and the names expressions read.
/// Entry i of `models` belongs to model i of the list.
class Outcomes : public virtual Estimator, public estimator::row_likelihood {
 public:
  std::shared_ptr<Random> generator;  ///< the chain's generator
  const Mcmc* mcmc = nullptr;         ///< the sampler that built the set
  std::vector<std::shared_ptr<estimator::Outcome>> models;
  std::vector<std::shared_ptr<estimator::constraint>> constraints;
  model::parameter_map parameter_map;
  estimator::cluster cluster;  ///< view of the data rows
  int prior = 0;               ///< residual-variance prior code
  /// The MODEL defines in definition order; null for a define without an
  /// expression, so positions stay aligned with the names.
  std::vector<std::unique_ptr<evaluate::node>> evaluates;

  /// Builds every model of `list` on the chain's working `data`, writing first
  /// values of everything the models draw into it. `priors` points to the
  /// residual-variance and random-effect covariance prior codes and is handed
  /// on to the models, which keep it.
  Outcomes(const Mcmc* mcmc, const ModelList& list, arma::Mat<double>& data,
           const std::shared_ptr<Random>& rng, const int* priors);
  ~Outcomes() override;

  Outcomes(const Outcomes&) = delete;
  Outcomes& operator=(const Outcomes&) = delete;

  /// Number of entries of `models`.
  unsigned n_outcomes() const;
  /// Hands every link, in order, to the model at its index, which owns it from
  /// then on. `error_debug` for an index without a model; that link and the
  /// ones after it stay with the caller.
  void linkVariables(const std::vector<std::pair<unsigned, estimator::covariate_link*>>& links);

  // Estimator operations.
  void draw(arma::Mat<double>& data) override;
  void tune() override;
  void tune_check() override;
  arma::Col<double> params() const override;
  arma::Col<double> params(const arma::Mat<double>& data) const override;
  arma::Col<double> params(const unsigned& model) const override;
  arma::Col<double> computations() const override;
  unsigned n_params() const override;
  unsigned n_estimated() const override;
  unsigned n_params(const arma::Mat<double>& data) const override;
  unsigned n_params(const unsigned& model) const override;
  unsigned n_computations() const override;
  unsigned n_correlations() const override;
  unsigned n_defines() const override;
  void categorize_nominal(arma::Mat<double>& data,
                          const arma::Mat<double>& latent) const override;
  arma::Col<double> logLiklihood(const arma::Mat<double>& data,
                                 const int& level) const override;
  double logLiklihood(const arma::Mat<double>& data) const override;
  /// `logLiklihood`(data, 0) at a few rows, when every model at the data rows
  /// answers row by row (a phantom's loading models while it draws).
  bool logLiklihood_at(const arma::Mat<double>& data, const arma::uword* rows,
                       const arma::uword& m, double* out) const override;
  /// The models at the data rows with a data likelihood, in list order.
  bool row_models(std::vector<const estimator::Outcome*>& models) const override;
  arma::Col<double> computeLL(const arma::Mat<double>& data, const int& level) const override;
  double computeLL(const arma::Mat<double>& data) const override;
  Random* rng() const override;
  std::vector<tune_results> acceptance() const override;
  const arma::Mat<double>* betas(const unsigned& model) const override;
  std::vector<double> getMissingPercents() const override;
  estimator::index_column indicators() const override;
  arma::Mat<double> latent(const arma::Mat<double>& data) const override;
  arma::Mat<double> residual(const arma::Mat<double>& data) const override;
  arma::Mat<double> predicted(const arma::Mat<double>& data) const override;
  arma::Mat<double> defines(const arma::Mat<double>& data) const override;
  arma::Col<double> correlations(const arma::Mat<double>& data) const override;
  arma::Cube<double> likelihood(const arma::Mat<double>& data) const override;

 private:
  /// Everything one model's object is built from; see `modelInputs`.
  struct model_inputs;

  // Construction stages, in the order the constructor runs them.
  /// Refuses lists whose PARAMETER or generated-parameter models precede
  /// other models, and random-effect variance labels shared by models.
  static void checkList(const ModelList& list);
  void initialise(const ModelList& list, const std::shared_ptr<Random>& rng,
                  const int* priors);
  void buildModels(const ModelList& list, arma::Mat<double>& data, const int* priors);
  /// The object of one model, chosen by kind and link, with its registrations.
  std::shared_ptr<estimator::Outcome> dispatch(const Model& model, const model_inputs& in,
                                               const int* priors);
  void startModel(const Model& model, const model_inputs& in, arma::Mat<double>& data);
  void buildBlocks(const ModelList& list);
  /// Drops every member's link to its residual block: block and members hold
  /// each other, and only the set ends that.
  void releaseBlocks();
  /// PARAMETER and generated-parameter objects, after the models' entries.
  void buildParameters(const ModelList& list);
  /// Every variance model joined to the location-scale model of its outcome.
  void linkVariances(const ModelList& list);
  void bindVariances(const ModelList& list);
  /// Labelled parameters: one shared constraint per label, with its solver.
  /// The working data give the proposal variances of shared coefficients.
  void bindConstraints(const ModelList& list, const arma::Mat<double>& data);
  /// Phantom correlations: each phantom gets the correlation merged from its
  /// loadings and the likelihood terms of the models that hold it.
  void bindPhantoms(const ModelList& list, const arma::Mat<double>& data);
  void wireLikelihoods(const ModelList& list);
  /// Conjugate solvers of the drawn variables, when the autosolver is on.
  void wireSolvers(const ModelList& list);

  // ---- PARAMETER objects and labelled parameters ------------------------
  /// Every occurrence of `label` merged into one record; the blocks of block
  /// members add their own part once.
  estimator::constraint gatherLabel(const ModelList& list, const model::parameter& label,
                                    const model::parameter_info& entry,
                                    const arma::Mat<double>& data);
  /// The direct draw of a variance label from its inverse-gamma conditional.
  std::shared_ptr<estimator::constraint> varianceSolver(
      const std::vector<model::autosolver_info>& records, const estimator::constraint& shared);
  /// The direct draw of a coefficient label from its normal conditional;
  /// empty when a computed term is not linear in the label.
  std::shared_ptr<estimator::constraint> scalarSolver(
      const ModelList& list, const std::vector<model::autosolver_info>& records,
      const model::parameter_info& entry, const estimator::constraint& shared);

  /// The multinomial logit model of a nominal outcome; random indicators refused.
  std::shared_ptr<estimator::Outcome> dispatchNominal(const Model& model,
                                                      const model_inputs& in,
                                                      const int* priors);

  // ---- Yeo-Johnson outcomes (outcomes_dispatch_yjt.cpp) -----------------------
  /// Wraps `inner`, the regression model of a Yeo-Johnson outcome (link 4:
  /// `sem::Normal`, or `sem::Factor` for a latent variable; link 5:
  /// `sem::NormalScale`) built over the levels
  /// `clusters`, and hands the wrapper the outcome's transformation.
  /// `error_debug` for another link or another inner class.
  std::shared_ptr<estimator::Outcome> dispatchYjt(const Model& model,
                                                  const estimator::cluster& clusters,
                                                  std::shared_ptr<estimator::Outcome> inner);
  /// The regression model inside a Yeo-Johnson wrapper, shared; any other
  /// model itself.
  static std::shared_ptr<estimator::Outcome> innerModel(
      const std::shared_ptr<estimator::Outcome>& model);
  /// The default prior of the lambda of a Yeo-Johnson wrapper, bound to it;
  /// empty for any other model.
  static estimator::constraint::function lambdaPrior(
      const std::shared_ptr<estimator::Outcome>& model);
  // ---- end of the Yeo-Johnson block ----------------------------------------------
};

}  // namespace sem
}  // namespace velto

#endif
