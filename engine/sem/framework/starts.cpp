#include "sem/framework/starts.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/densities.hpp"
#include "core/error.hpp"
#include "core/variable_type.hpp"
#include "evaluate/value.hpp"
#include "sem/framework/starts_anova.hpp"

namespace velto {
namespace sem {
namespace sem {

namespace {

// `Model::kind` of a missing-data indicator model; it has no data type.
constexpr int missing_indicator_kind = 6;

std::string refusal(const Model& model, const std::string& reason) {
  const model::anyVariable& outcome = model.outcomes.front();
  const std::string name = outcome.variable ? outcome.variable->name : outcome.name();
  return "ERROR: Unable to compute starting values for the model of '" + name + "'.\n       " +
         reason;
}

/// The outcome column on the scale the model works on. A transformation's
/// parameter (the Yeo-Johnson lambda) takes its starting value 1.
arma::Col<double> transformed(const Model& model, const arma::Col<double>& y) {
  const evaluate::pair pair = model.pair();
  if (pair.identity) return y;
  if (pair.forward == nullptr) throw error_debug("Transformation has no expression.");
  evaluate::value lambda(1.0);
  const std::unique_ptr<evaluate::node> tree(pair.forward->copy());
  tree->register_var(&lambda, 0);
  return tree->eval(arma::Mat<double>(y));
}

/// The framework's rule. An outcome whose observed values are all equal has
/// no variance to start from: the user must change the model, so that case
/// is a user error, not an internal one.
void positive_variances(std::vector<double>& list, const Model& model,
                        const arma::Col<double>& observed) {
  try {
    make_positive(list);
  } catch (const error_debug&) {
    if (!observed.is_empty() && observed.min() == observed.max()) {
      throw error(refusal(model,
                          "Its observed values are all equal.\n"
                          "       Remove the variable from the model or use one whose values vary."));
    }
    throw;
  }
}

bool has_random_intercept(const Model& model, const int& level) {
  return std::any_of(model.random.begin(), model.random.end(), [&](const model::anyVariable& t) {
    return t.variable && t.variable->type == data::intercept && t.isRE(level);
  });
}

}  // namespace

void make_positive(std::vector<double>& list) {
  const bool positive = std::all_of(list.begin(), list.end(),
                                    [](double v) { return std::isfinite(v) && v > 0.0; });
  if (positive) return;
  double sum = 0.0;
  std::size_t finite = 0;
  for (const double v : list) {
    if (!std::isfinite(v)) continue;
    sum += v;
    ++finite;
  }
  if (finite == 0 || sum <= 0.0) throw error_debug("Starting value produced negative variance.");
  std::fill(list.begin(), list.end(), sum / static_cast<double>(finite));
}

count_moments countMoments(const arma::Col<double>& counts) {
  count_moments m;
  if (counts.is_empty()) return m;
  const double mean = arma::mean(counts);
  m.mean = mean > 0.0 ? mean : 0.5 / static_cast<double>(counts.n_elem);
  const double v = counts.n_elem > 1 ? arma::var(counts) : 0.0;
  const double q = (v - mean) / (mean * mean);
  // All counts 0 (0/0), or a variance not above the mean: no overdispersion.
  if (std::isfinite(q) && q > 0.0) m.dispersion = q;
  return m;
}

double observedVariance(const Model& model, const arma::Mat<double>& data) {
  const std::vector<unsigned> outcome_columns = model.yind();
  if (outcome_columns.empty() || outcome_columns[0] >= data.n_cols)
    throw error_debug("Model has no outcome column in the data.");
  const arma::Col<double> y = data.col(outcome_columns[0]);
  const arma::uvec observed = arma::find_finite(y);
  if (observed.is_empty()) return arma::datum::nan;
  return arma::var(arma::Col<double>(transformed(model, y).elem(observed)));
}

arma::Col<double> generateStarts(const Model& model, const arma::Mat<double>& data,
                                 const estimator::cluster& cluster, const double& shift,
                                 const double& scale) {
  const std::vector<unsigned> outcome_columns = model.yind();
  if (outcome_columns.empty()) throw error_debug("Model has no outcome column.");
  if (outcome_columns[0] >= data.n_cols) {
    throw error_debug("Outcome column " + std::to_string(outcome_columns[0]) +
                      " is not a column of the data.");
  }
  if (cluster.n_units <= 0) throw error_debug("The cluster view has no units.");

  const int kind = model.kind();
  const int L = std::max(model.levels, 0);
  const double& a = shift;
  const double& s = scale;

  arma::Col<double> y = data.col(outcome_columns[0]);
  const arma::uvec observed = arma::find_finite(y);
  const arma::uvec missing = arma::find_nonfinite(y);
  if (kind == missing_indicator_kind) {
    if (missing.empty() || observed.empty()) {
      throw error(refusal(model, "The variable must be missing on some rows and observed on others."));
    }
  } else if (observed.empty()) {
    throw error(refusal(model, "The variable has no observed values."));
  }

  y = transformed(model, y);
  double mu = arma::mean(arma::Col<double>(y.elem(observed)));

  // One entry per cluster level of the model (lowest first), the residual last.
  std::vector<double> variances;
  // A count model's standard error of its log-scale intercept.
  double count_se = arma::datum::nan;
  if (kind == data::continuous) {
    y.elem(missing).fill(mu);
    if (L == 0) {
      variances.push_back(s * arma::var(y));
    } else {
      const level_anova anova = decomposeVariance(y, mu, cluster, L);
      for (const double D : anova.components) variances.push_back(D * s);
      variances.push_back(anova.mean_squares[0] * s);
    }
    positive_variances(variances, model, y.elem(observed));
  } else if (kind == data::count) {
    const count_moments m = countMoments(y.elem(observed));
    variances.assign(static_cast<std::size_t>(L), s);
    variances.push_back(m.dispersion);
    // The intercept lives on the log scale; the dispersion's start is added
    // below, once it is known (E[y] = exp(psi) / alpha).
    mu = std::log(m.mean);
    count_se = std::sqrt((1.0 / m.mean + m.dispersion) / static_cast<double>(cluster.n_units));
  } else if (kind == missing_indicator_kind) {
    mu = iPhi(static_cast<double>(missing.n_elem) / static_cast<double>(y.n_elem), true);
    variances.assign(static_cast<std::size_t>(L), s);
    variances.push_back(1.0);
  } else if (kind == data::scale) {
    const double v = observedVariance(model, data);
    variances.push_back(v * s);
    mu = std::log(v);
  } else {
    variances.assign(static_cast<std::size_t>(L), s);
    variances.push_back(1.0);
  }

  std::vector<double> starts;

  // Random-effect covariance matrices, the block of the lowest cluster level
  // first; block i belongs to level number n_z - 1 - i.
  const auto n_z = static_cast<int>(model.zind().size());
  for (int i = 0; i < n_z; ++i) {
    const int level = n_z - 1 - i;
    const std::vector<model::parameter> P = model.randomParameters(static_cast<unsigned>(level));
    const bool intercept = has_random_intercept(model, level);
    for (std::size_t r = 0; r < P.size(); ++r) {
      starts.insert(starts.end(), r, 0.0);
      if (P[r].hasStart) {
        starts.push_back(s * P[r].startValue);
      } else if (r == 0 && intercept) {
        const auto entry = static_cast<std::size_t>(i);
        starts.push_back(entry < variances.size() ? variances[entry] : 1.0);
      } else {
        starts.push_back(1.0);
      }
    }
  }

  // Residual variance; a variance model's comes from the model itself.
  const bool scale_link = model.link == model::link_yjt_scale || model.link == model::link_with_scale;
  if (kind != data::scale && !scale_link) {
    const model::parameter& residual = model.residualVariance;
    if (!residual.isEstimated) {
      starts.push_back(residual.fixedValue);
    } else if (kind == data::ordinal || kind == data::nominal) {
      starts.push_back(variances.back());
    } else if (!residual.hasStart) {
      starts.push_back(s * variances.back());
    } else {
      starts.push_back(s * residual.startValue);
    }
  }

  // A count model's intercept is log(mean) + log(alpha), alpha the dispersion's start.
  if (kind == data::count && !scale_link) mu += std::log(starts.back());

  // Fixed coefficients, moved by `shift` standard errors of the mean.
  const double e =
      a * (kind == data::count ? count_se
                               : std::sqrt(variances.back() / static_cast<double>(cluster.n_units)));
  const std::vector<model::parameter> P = model.fixedParameters();
  const std::size_t n_fixed = model.xind().size() + model.xindInter().size();
  if (P.size() < n_fixed) {
    throw error_debug("Model has " + std::to_string(P.size()) + " coefficients for " +
                      std::to_string(n_fixed) + " fixed columns.");
  }
  const std::size_t first_fixed = starts.size();
  for (std::size_t i = 0; i < n_fixed; ++i) {
    if (!P[i].isEstimated) {
      starts.push_back(P[i].fixedValue);
    } else if (P[i].hasStart) {
      starts.push_back(P[i].startValue + e);
    } else if (i == 0 && model.fixedIntercept) {
      starts.push_back(mu + e);
    } else {
      starts.push_back(0.0);
    }
  }

  // Thresholds from the cumulative category proportions, the first at 0.
  if (kind == data::ordinal) {
    const arma::Col<double> o = y.elem(observed);
    const arma::Col<double> categories = arma::unique(o);
    if (categories.n_elem < 2) {
      throw error(refusal(model, "The variable has only one observed category."));
    }
    const auto n = static_cast<double>(o.n_elem);
    std::vector<double> tau;
    double cumulative = 0.0;
    for (arma::uword j = 0; j + 1 < categories.n_elem; ++j) {
      cumulative += static_cast<double>(arma::accu(o == categories[j])) / n;
      tau.push_back(iPhi(cumulative, true));
    }
    const double tau0 = tau.front();
    for (double& t : tau) t -= tau0;
    if (model.fixedIntercept && n_fixed > 0 && P[0].isEstimated && !P[0].hasStart) {
      starts[first_fixed] = e - tau0;
    }
    starts.insert(starts.end(), tau.begin(), tau.end());
  }

  return arma::Col<double>(starts);
}

}  // namespace sem
}  // namespace sem
}  // namespace velto
