/*
 * Wraps a regression or factor model so that its outcome is modelled on the Yeo-Johnson scale,
 * with lambda sampled along with the model's own parameters. The wrapper gives the inner model
 * transformation trees bound to a shared lambda node, so a new lambda reaches the inner likelihood
 * without further calls. A sweep first draws lambda with the inner parameters held fixed, using
 * quantities cached in `step`, and then lets the inner model draw. The cache holds for that one
 * lambda step only. Lambda can also be handed to an outside sampler or fixed by an expression,
 * after which the wrapper no longer draws it. Most other calls go straight to the inner model.
 */
#include "sem/models/yjt/yjt.hpp"

#include <cmath>
#include <cstdio>
#include <exception>
#include <limits>
#include <string>
#include <type_traits>
#include <utility>

#include "core/densities.hpp"
#include "core/error.hpp"
#include "evaluate/operations.hpp"
#include "evaluate/parser.hpp"
#include "evaluate/value.hpp"
#include "evaluate/yeo_johnson.hpp"
#include "evaluate/yjt_lambda.hpp"
#include "sem/framework/codes.hpp"
#include "sem/models/factor/factor.hpp"
#include "sem/models/factor/factor_scale.hpp"
#include "sem/models/core/multi.hpp"
#include "sem/models/normal/normal.hpp"
#include "sem/models/normal/normal_scale.hpp"

namespace velto {
namespace sem {

namespace {

// Gives access to the model for the base class arguments and raises `error_debug` when there is
// none.
template <class T>
const T& described(const std::shared_ptr<T>& model) {
  if (!model) throw error_debug("A Yeo-Johnson model needs the model it transforms.");
  return *model;
}

// The inverse of `tree`, with a failure of the expression language reported
// as an internal one.
evaluate::node* inverse_of(const evaluate::node& tree) {
  // An `error_debug` passes through as it is; the second handler turns other standard exceptions
  // into one with the same message.
  try {
    return tree.inverse();
  } catch (const error_debug&) {
    throw;
  } catch (const std::exception& e) {
    throw error_debug(e.what());
  }
}

}  // namespace

// Copies the column and level layout of the inner model into the base class, then sets up a
// default sampler for lambda and the default transformation. The sampler's function captures
// `this`, so the wrapper must stay at its address while the sampler is in use.
template <class T>
yjt<T>::yjt(const Estimator* owner, const estimator::cluster& clusters,
            std::shared_ptr<T> model)
    : estimator::Outcome(owner, described(model).data_type, model->outcome_columns,
                         model->predictor_columns, model->predictor_computes,
                         model->level_columns, model->level_computes, model->phantom_columns,
                         model->n_levels, model->own_level, model->impute),
      clusters(clusters),
      lambda_sampler(owner != nullptr ? estimator::constraint(*owner) : estimator::constraint()),
      inner(std::move(model)) {
  // At lambda = 1 the Yeo-Johnson transformation is the identity, so the model starts on the raw
  // outcome scale.
  lambda = std::make_shared<evaluate::yjt_lambda>(1.0);

  const double units = static_cast<double>(this->clusters.n_units);
  // The last argument shrinks with the number of units: 102 units give 1 / 100 = 0.01.
  estimator::constraint sampled(
      rng, estimator::parameterT<double>(lambda->eval(), 1, {lambda->get()}),
      1.0 / (units - 2.0));
  // The default function includes the uniform prior. constraint() replaces it by one without a
  // prior when lambda is handed over.
  sampled.funcs.emplace_back(
      [this](const double& value, const arma::Mat<double>& data) {
        return compute_ll_default(value, data);
      });
  lambda_sampler += sampled;

  evaluate::pair trees;
  try {
    trees.forward = evaluate::opt_ast("yjt ( " + evaluate::CMD::DATA + "(0) , " +
                                      evaluate::CMD::VAR + "(0) )");
    trees.inverse = trees.forward->inverse();
  } catch (const error_debug&) {
    throw;
  } catch (const std::exception& e) {
    throw error_debug(e.what());
  }
  trees.identity = false;
  // Both trees read the same lambda node. Binding only one would let the forward and inverse
  // transformations run at different values.
  trees.forward->register_var(lambda.get(), 0);
  trees.inverse->register_var(lambda.get(), 0);
  inner->addTransform(trees);
  n_params = inner->n_params + 1;
}

template <class T>
yjt<T>::~yjt() = default;

// ---- lambda ------------------------------------------------------------------

template <class T>
double yjt<T>::jacobian_sum(const arma::Mat<double>& data) const {
  // Sums sign(u) log(1 + |u|) over the transformation's arguments u. Times (lambda - 1) this is
  // the log Jacobian, and since the sum is free of lambda, one value serves current and proposed
  // lambda alike. For example, u = 3 adds log 4 = 1.386 and u = -3 takes the same away.
  const arma::uword column = outcome_columns[0];
  // Above level 0 a nonempty row list picks the rows that count; without one, each data row does.
  const bool every_row = own_level == 0 || clusters.rows == nullptr || clusters.rows->is_empty();
  const arma::uword n = every_row ? data.n_rows : clusters.rows->n_elem;
  const auto row = [&](const arma::uword& i) { return every_row ? i : (*clusters.rows)[i]; };
  double sum = 0.0;
  const auto add = [&sum](const double& u) {
    if (u > 0.0) {
      sum += std::log1p(u);
    } else if (u < 0.0) {
      sum -= std::log1p(-u);
    }
  };
  const bool plain = argument_transform.identity || argument_is_outcome;
  const auto* memo = dynamic_cast<const evaluate::yjt_lambda*>(lambda.get());
  // Only a full column with a `yjt_lambda` node goes this way; a row list or another kind of
  // lambda node uses the loops below.
  if (every_row && memo != nullptr) {
    // The trees transform these values next and find their logarithms taken.
    if (plain) return memo->jacobian(data.colptr(column), n);
    const arma::Col<double> u = argument_transform.fun(data.col(column));
    return memo->jacobian(u.memptr(), u.n_elem);
  }
  if (plain) {
    for (arma::uword i = 0; i < n; ++i) add(data(row(i), column));
    return sum;
  }
  arma::Col<double> x(n);
  // The rows are gathered first, so the argument's expression is evaluated for the listed rows
  // only.
  for (arma::uword i = 0; i < n; ++i) x[i] = data(row(i), column);
  const arma::Col<double> u = argument_transform.fun(x);
  for (const double& v : u) add(v);
  return sum;
}

// Caches what stays fixed while lambda moves, so the data and the inner parameters must not change
// until `ready` is cleared. `ready` is set last: if a computation above throws, the step is not
// marked usable.
template <class T>
void yjt<T>::prepare_step(const arma::Mat<double>& data) {
  step.direct = prepare_direct(data);
  step.current = lambda->eval();
  step.have_current = false;
  // The direct form takes the Jacobian in its first transformation pass.
  step.have_jacobian = !step.direct;
  step.jacobian = step.direct ? 0.0 : jacobian_sum(data);
  step.ready = true;
}

// Decides whether the likelihood can be computed here from predictor and precision, and fills
// these if so. That needs a factor model at level 0 with one valid outcome column, a plain
// argument, a `yjt_lambda` node and no multivariate block. On false, compute_ll falls back on the
// inner model's likelihood.
template <class T>
bool yjt<T>::prepare_direct(const arma::Mat<double>& data) {
  if constexpr (std::is_same_v<T, Factor> || std::is_same_v<T, FactorScale>) {
    if (multi || own_level != 0 || !(argument_transform.identity || argument_is_outcome) ||
        dynamic_cast<const evaluate::yjt_lambda*>(lambda.get()) == nullptr ||
        outcome_columns.n_elem != 1 || outcome_columns[0] >= data.n_cols) {
      return false;
    }
    const arma::uword n = data.n_rows;
    if (step.mu.n_elem != n) step.mu.set_size(n);
    if (step.y.n_elem != n) step.y.set_size(n);
    inner->linear_predictor(data, step.mu);
    if (step.mu.n_elem != n) return false;
    // The terms of the model's own log density that do not depend on lambda.
    constexpr double log_2pi = 1.8378770664093453;
    double constant = 0.0;
    if constexpr (std::is_same_v<T, FactorScale>) {
      // The variances the draw takes; neighbouring units often share theirs
      // (an intercept-only variance model): the same value gives the same
      // logarithm and precision without taking them again.
      arma::Col<double>& v = step.v;
      if (step.w.n_elem != n) step.w.set_size(n);
      inner->variances_into(data, v);
      if (v.n_elem != n) return false;
      // NaN equals nothing, so the first unit always takes its logarithm. Variances 2, 2, 3 take
      // two logarithms and two divisions.
      double last = std::numeric_limits<double>::quiet_NaN(), log_v = last, inverse = last;
      for (arma::uword i = 0; i < n; ++i) {
        if (!(v[i] == last)) {
          last = v[i];
          log_v = std::log(last);
          inverse = 1.0 / last;
        }
        constant -= 0.5 * (log_2pi + log_v);
        step.w[i] = inverse;
      }
    } else {
      // One precision for every row.
      const double v = inner->residVar();
      constant = -0.5 * static_cast<double>(n) * (log_2pi + std::log(v));
      step.precision = 1.0 / v;
    }
    step.constant = constant;
    return true;
  } else {
    (void)data;
    return false;
  }
}

// Log likelihood of the outcome at `value`, without a prior. The transformation reads lambda from
// its node and the Jacobian term uses `value`, so the node must already hold `value` when this is
// called. At value 1 the Jacobian term vanishes.
template <class T>
double yjt<T>::compute_ll(const double& value, const arma::Mat<double>& data) const {
  if (step.ready && step.direct) {
    // prepare_direct has checked the node's type, so this cast holds while `step.direct` is set.
    const auto& memo = dynamic_cast<const evaluate::yjt_lambda&>(*lambda);
    const arma::uword n = step.y.n_elem;
    const double* u = data.colptr(outcome_columns[0]);
    const double* mu = step.mu.memptr();
    const auto quadratic = [&](const double* y) {
      double q = 0.0;
      if constexpr (std::is_same_v<T, FactorScale>) {
        const double* w = step.w.memptr();
        for (arma::uword i = 0; i < n; ++i) {
          const double e = y[i] - mu[i];
          q += w[i] * e * e;
        }
      } else {
        for (arma::uword i = 0; i < n; ++i) {
          const double e = y[i] - mu[i];
          q += e * e;
        }
        q *= step.precision;
      }
      return q;
    };
    const double at = lambda->eval();
    double q = 0.0;
    if (step.have_current && at == step.current) {
      // Taken with the proposal's pass.
      q = step.current_q;
      // The stored value serves once; a further evaluation at the current lambda transforms the
      // column again.
      step.have_current = false;
    } else if (!step.have_jacobian && !(at == step.current)) {
      // The step's first evaluation, at its proposal: the column at the
      // current lambda, which the second needs, comes in the same pass.
      if (step.y_current.n_elem != n) step.y_current.set_size(n);
      memo.transform_pair(u, n, at, step.y.memptr(), step.current, step.y_current.memptr(),
                          &step.jacobian);
      step.have_jacobian = true;
      q = quadratic(step.y.memptr());
      step.current_q = quadratic(step.y_current.memptr());
      step.have_current = true;
    } else {
      // Reached when the first evaluation is at the current lambda, or for later ones without a
      // stored value. The Jacobian is taken along only if no earlier pass did so.
      double* y = step.y.memptr();
      if (step.have_jacobian) {
        memo.transform(u, n, at, y);
      } else {
        memo.transform(u, n, at, y, &step.jacobian);
        step.have_jacobian = true;
      }
      q = quadratic(y);
    }
    return step.constant - 0.5 * q + (value - 1.0) * step.jacobian;
  }
  // Outside a prepared step, as when another sampler calls the function handed out by
  // constraint(), the Jacobian is summed anew on each call.
  const double J = step.ready ? step.jacobian : jacobian_sum(data);
  // With a multivariate block the outcome's likelihood is that of the whole block, not of the
  // inner model alone.
  const double LL = multi ? multi->logLiklihood(data)
                          : arma::accu(inner->logLiklihood(data, static_cast<int>(own_level)));
  return LL + (value - 1.0) * J;
}

template <class T>
double yjt<T>::default_prior(const double& value) const {
  return dunif(value, lambda_lower, lambda_upper, true);
}

template <class T>
double yjt<T>::compute_ll_default(const double& value, const arma::Mat<double>& data) const {
  const double prior = default_prior(value);
  // Outside the range the candidate is rejected whatever the likelihood.
  if (prior == -std::numeric_limits<double>::infinity()) return prior;
  return compute_ll(value, data) + prior;
}

// Lambda comes first because `step` relies on the inner parameters, which inner->draw then
// changes. `ready` is cleared on both ways out, so no later likelihood call reads stale values.
template <class T>
void yjt<T>::draw(arma::Mat<double>& data) {
  if (lambda_sampler.contributions != 0) {
    prepare_step(data);
    try {
      lambda_sampler.draw(data);
    } catch (...) {
      step.ready = false;
      throw;
    }
    step.ready = false;
  }
  inner->draw(data);
}

template <class T>
void yjt<T>::tune() {
  if (lambda_sampler.contributions != 0) {
    tune_obj& record = lambda_sampler.tuner;
    if (estimator::constraint::print_debug) {
      std::printf("multiplier=%7.4f; stddev=%7.4f; probs=%6.3f;\n", record.multiplier,
                  record.multiplier * std::sqrt(lambda_sampler.variance), record.rate());
      std::fflush(stdout);
    }
    // The line above prints the record as it stood before this call.
    record.tune();
  }
  inner->tune();
}

template <class T>
tune_results yjt<T>::tuneResults() const {
  tune_results out = inner->tuneResults();
  // Lambda's record comes last and is added even when lambda is not drawn here.
  out.records.push_back(lambda_sampler.tuner);
  return out;
}

template <class T>
arma::Col<double> yjt<T>::params() const {
  const arma::Col<double> own = inner->params();
  arma::Col<double> out(own.n_elem + 1);
  out.head(own.n_elem) = own;
  // Lambda takes the last place, which is the one extra parameter counted in n_params.
  out[own.n_elem] = lambda->eval();
  return out;
}

template <class T>
arma::Col<double> yjt<T>::params(const arma::Mat<double>& data) const {
  return arma::join_cols(params(), arma::vectorise(postDraw(data)));
}

template <class T>
unsigned yjt<T>::n_estimated() const {
  // Lambda counts only while this wrapper samples it, though params() reports it in either case.
  return inner->n_estimated() + (lambda_sampler.contributions != 0 ? 1u : 0u);
}

// Replaces the default transformation by one given as yjt(argument, lambda). If the trees contain
// the variable, lambda stays sampled; otherwise the second argument becomes lambda and sampling
// stops. An identity transformation changes nothing.
template <class T>
void yjt<T>::addTransform(const evaluate::pair& transform) {
  if (transform.identity) return;
  if (transform.forward == nullptr || transform.inverse == nullptr)
    throw error_debug("A Yeo-Johnson transformation has no trees.");

  // Everything is prepared before anything changes, so that a failure leaves
  // the wrapper and its inner model as they were.
  evaluate::pair bound(transform);
  const bool drawn = bound.forward->register_var(lambda.get(), 0);
  bound.inverse->register_var(lambda.get(), 0);

  // The arguments: a chain of argument lists down the left operands.
  const evaluate::node* list = nullptr;
  const evaluate::node* first = bound.forward->left;
  // Ends with `first` at the first argument and `list` at the comma that holds the second on its
  // right. For yjt(x, 0.5) these are x and the node whose right operand is 0.5.
  while (first != nullptr && first->operation == evaluate::OP_COMMA) {
    list = first;
    first = first->left;
  }
  if (list == nullptr || first == nullptr || list->right == nullptr)
    throw error_debug("A Yeo-Johnson transformation needs an argument and lambda.");

  std::shared_ptr<evaluate::node> computed;
  if (!drawn) computed.reset(list->right->copy());

  // The argument gets trees of its own because the Jacobian needs its values before the
  // Yeo-Johnson step.
  evaluate::pair argument;
  argument.forward = first->copy();
  argument.inverse = inverse_of(*argument.forward);
  argument.identity = false;
  // Tested here because `argument` is moved from below.
  const bool plain = estimator::is_outcome_column(*argument.forward);

  inner->addTransform(bound);

  argument_trees = std::move(argument);
  argument_transform = estimator::transform(argument_trees);
  argument_is_outcome = plain;
  if (computed) {
    lambda = std::move(computed);
    // An empty sampler makes draw(), tune() and n_estimated() pass over lambda.
    lambda_sampler = estimator::constraint();
  }
}

// Hands lambda's sampler to the caller, with a function that leaves out the default prior. The
// wrapper's own sampler is emptied so that lambda is not drawn twice in a sweep. The function
// captures `this`, so the wrapper must outlive the sampler handed out.
template <class T>
estimator::constraint yjt<T>::constraint(const parameter_type& kind, const unsigned& index,
                                         const unsigned& second) {
  if (kind != param_yjt) return inner->constraint(kind, index, second);
  estimator::constraint handed(lambda_sampler);
  handed.funcs.clear();
  handed.param.occurrences = 0;
  lambda_sampler = estimator::constraint();
  handed.funcs.emplace_back([this](const double& value, const arma::Mat<double>& data) {
    return compute_ll(value, data);
  });
  return handed;
}

template <class T>
void yjt<T>::addDist(std::shared_ptr<autosolver::solver<autosolver::normal>>,
                     const distribution_type&) {
  throw error_debug("ERROR: Cannot add distribution for yjt variables.");
}

template <class T>
void yjt<T>::addMulti(std::shared_ptr<Multi> block) {
  // Kept here as well as in the inner model: compute_ll needs the block's likelihood, and its
  // presence rules out the direct form.
  multi = block;
  inner->addMulti(std::move(block));
}

template <class T>
estimator::Outcome::likelihood_function yjt<T>::likelihoodFunc(
    const estimator::likelihood_type& kind) const {
  // The outcome term is the inner model's on the transformed column.
  return inner->likelihoodFunc(kind);
}

template <class T>
arma::Mat<double> yjt<T>::latent(const arma::Mat<double>& data) const {
  // The transformed outcome comes first, before the inner model's own latent columns.
  return arma::join_rows(arma::Mat<double>(inner->transformed(data)), inner->latent(data));
}

// ---- forwarded unchanged ---------------------------------------------------------

template <class T>
void yjt<T>::addIndicator(const estimator::index_column& columns,
                          const estimator::indicator_type& kind) {
  inner->addIndicator(columns, kind);
}

template <class T>
arma::Mat<double> yjt<T>::postDraw(const arma::Mat<double>& data) const {
  return inner->postDraw(data);
}

template <class T>
arma::Col<double> yjt<T>::logLiklihood(const arma::Mat<double>& data, const int& level) const {
  // No Jacobian term is added here; compute_ll calls the inner function itself and adds the term
  // there.
  return inner->logLiklihood(data, level);
}

template <class T>
arma::Col<double> yjt<T>::marginal_logLiklihood(const arma::Mat<double>& data) const {
  return inner->marginal_logLiklihood(data);
}

template <class T>
double yjt<T>::logLiklihood(const arma::Mat<double>& data) const {
  return inner->logLiklihood(data);
}

template <class T>
double yjt<T>::betaCovB(const arma::Mat<double>& data, const unsigned& index) const {
  return inner->betaCovB(data, index);
}

template <class T>
void yjt<T>::addLL(estimator::likelihood* list, const estimator::likelihood_type& kind) {
  inner->addLL(list, kind);
}

template <class T>
void yjt<T>::addStarts(const arma::Col<double>& starts) {
  // The whole vector goes to the inner model, so this call does not set lambda.
  inner->addStarts(starts);
}

template <class T>
const arma::Mat<double>* yjt<T>::betas() const {
  return inner->betas();
}

template <class T>
double yjt<T>::getMissingPercent() const {
  return inner->getMissingPercent();
}

template <class T>
std::vector<double> yjt<T>::getMissingPercents() const {
  return inner->getMissingPercents();
}

template <class T>
void yjt<T>::setCentering(estimator::covariate_link* link) {
  inner->setCentering(link);
}

template <class T>
estimator::Outcome::normal_factor yjt<T>::distributionFunc(
    const distribution_type& kind, const autosolver::solution& solution,
    const int& level) const {
  return inner->distributionFunc(kind, solution, level);
}

template <class T>
estimator::Outcome::normal_1D_factor yjt<T>::distributionFunc(
    const distribution_type& kind, const autosolver::solution& solution) const {
  return inner->distributionFunc(kind, solution);
}

template <class T>
estimator::Outcome::inv_gamma_factor yjt<T>::distributionFunc(
    const distribution_type& kind) const {
  return inner->distributionFunc(kind);
}

template <class T>
arma::Mat<double> yjt<T>::residual(const arma::Mat<double>& data) const {
  return inner->residual(data);
}

template <class T>
arma::Mat<double> yjt<T>::predicted(const arma::Mat<double>& data) const {
  return inner->predicted(data);
}

template <class T>
arma::Mat<double> yjt<T>::compute_residual(const arma::Mat<double>& data) const {
  return inner->compute_residual(data);
}

template <class T>
arma::Mat<double> yjt<T>::compute_predicted(const arma::Mat<double>& data) const {
  return inner->compute_predicted(data);
}

// The member templates are defined in this source file, so other sources can link only against the
// inner models listed here. A further one needs its own line, and takes the general likelihood
// path unless prepare_direct admits it.
template class yjt<Normal>;
template class yjt<NormalScale>;
template class yjt<Factor>;
template class yjt<FactorScale>;

}  // namespace sem
}  // namespace velto
