// Row labels of the estimates a model owns: parameters, standardized
// estimates and R-squared summaries. The printed tables, the parameter-label
// listing and the label file show them as built here, and their counts fix
// how many rows each model owns.

#include "core/variable_type.hpp"
#include "model/codes.hpp"
#include "model/model.hpp"

#include <cstddef>
#include <string>
#include <vector>

namespace velto {

namespace {

// Builds, from a model's kind, link, level count and term lists, the text rows under which its
// estimates appear. The parameter list takes one of four paths: a single row with the model's
// name, the pairs of a multi-marker block, the list for several outcomes, or the full univariate
// list. The standardized and R-squared lists branch on kind and outcome count too, and come back
// empty where a model has no such rows. Nothing is stored between calls, so adding, dropping or
// moving a row here shifts the position of the rows after it.
void append(std::vector<std::string>& to, const std::vector<std::string>& from) {
  to.insert(to.end(), from.begin(), from.end());
}

/// Kinds that own a single estimate labelled with the model's name.
bool single_estimate(int kind) {
  return kind == data::phantom || kind == data::parameter || kind == data::computation;
}

const char* const merged_scale_rows[] = {
    "Variance : Q25% Residual Var.",
    "Variance : Q50% Residual Var.",
    "Variance : Mean Residual Var.",
    "Variance : Q75% Residual Var.",
};

}  // namespace

std::vector<std::string> Model::parameters() const {
  const int k = kind();
  if (single_estimate(k)) return {name()};
  if (k == data::multi_marker) return parameters_multi();
  if (outcomes.size() > 1) return parameters_multivar();

  std::vector<std::string> labels;
  // Random-effect (co)variances, the cluster level just above the outcome
  // (written level 2) first; each row lists its covariances, then its variance.
  for (std::int32_t level = levels - 1; level >= 0; --level) {
    // Internal levels count down while written ones count up from 2, since level 1 stands for the
    // residual. With levels = 2, level 1 is written 2 - 1 + 1 = 2 and level 0 is written 3.
    const std::string written = std::to_string(levels - level + 1);
    std::vector<std::string> effects;
    for (const model::anyVariable& term : random) {
      if (term.isRE(level)) append(effects, term.names());
    }
    for (const model::combinationOfAnyVariable& computation : randomCompute) {
      append(effects, computation.names());
    }
    // Walks the lower triangle row by row: effects a, b, c give Var(a), Cov(b,a), Var(b),
    // Cov(c,a), Cov(c,b), Var(c). That is n(n+1)/2 rows for n effects, and none for a level
    // without effects.
    for (std::size_t a = 0; a < effects.size(); ++a) {
      for (std::size_t b = 0; b < a; ++b) {
        labels.push_back("Variance : L" + written + " : Cov(" + effects[a] + "," + effects[b] + ")");
      }
      labels.push_back("Variance : L" + written + " : Var(" + effects[a] + ")");
    }
  }

  // The link decides how many residual rows follow: none for logit and scale, five for link_hev
  // (the index and the four summary rows), four for the two links with a variance model, and one
  // for any other link.
  switch (link) {
    case model::link_logit:
    case model::link_scale:
      break;
    case model::link_hev:
      labels.emplace_back("Variance : Heterogeneity Index");
      labels.insert(labels.end(), std::begin(merged_scale_rows), std::end(merged_scale_rows));
      break;
    case model::link_yjt_scale:
    case model::link_with_scale:
      labels.insert(labels.end(), std::begin(merged_scale_rows), std::end(merged_scale_rows));
      break;
    default:
      labels.emplace_back(k == data::count ? "Variance : Dispersion Parameter"
                                           : "Variance : Residual Var.");
  }

  // One term can return several names, so the number of rows may exceed the number of terms.
  // Computations follow the plain terms, and the leading blanks are part of the label.
  for (const model::anyVariable& term : fixed) {
    for (const std::string& n : term.names()) labels.push_back("   Fixed : " + n);
  }
  for (const model::combinationOfAnyVariable& computation : fixedCompute) {
    for (const std::string& n : computation.names()) labels.push_back("   Fixed : " + n);
  }

  if (k == data::ordinal && (link == model::link_weighted || link == model::link_probit ||
                             link == model::link_with_scale)) {
    // A variable with c categories has c - 1 thresholds, so four values give Tau 1 to Tau 3. An
    // ordinal model with a logit link gets no threshold rows.
    const std::size_t categories = outcomes.front().variable->values.size();
    for (std::size_t t = 1; t < categories; ++t) {
      labels.push_back("Threshold: Tau " + std::to_string(t));
    }
  }
  // link_yjt_scale receives both the four summary rows from the switch above and this row, which
  // closes the list.
  if (link == model::link_yjt || link == model::link_yjt_scale) {
    labels.emplace_back("Transform: Yeo-Johnson (lambda)");
  }
  return labels;
}

// Lists each unordered pair of the block's terms once, in upper-triangle order: three terms give
// (1,2), (1,3), (2,3). Fewer than two terms give no rows, and no variances are listed for a block.
std::vector<std::string> Model::parameters_multi() const {
  std::vector<std::string> labels;
  for (std::size_t a = 0; a < fixed.size(); ++a) {
    for (std::size_t b = a + 1; b < fixed.size(); ++b) {
      labels.push_back("Variance : Cov(" + fixed[a].nameNoModifier() + "," +
                       fixed[b].nameNoModifier() + ")");
    }
  }
  return labels;
}

// All variances come first, then all covariances, unlike the random effects of a univariate model,
// where the two are interleaved. Three outcomes thus start with three Var rows followed by three
// Cov rows.
std::vector<std::string> Model::parameters_multivar() const {
  std::vector<std::string> labels;
  for (const model::anyVariable& outcome : outcomes) {
    labels.push_back("Variance : Var(" + outcome.name() + ")");
  }
  for (std::size_t a = 0; a < outcomes.size(); ++a) {
    for (std::size_t b = a + 1; b < outcomes.size(); ++b) {
      labels.push_back("Variance : Cov(" + outcomes[a].name() + "," + outcomes[b].name() + ")");
    }
  }
  // Each outcome repeats the whole predictor list under its own prefix, grouped by outcome: two
  // outcomes with three predictor names make six rows.
  for (const model::anyVariable& outcome : outcomes) {
    const std::string prefix = "   Fixed : " + outcome.name() + " ~ ";
    for (const model::anyVariable& term : fixed) {
      for (const std::string& n : term.names()) labels.push_back(prefix + n);
    }
    for (const model::combinationOfAnyVariable& computation : fixedCompute) {
      for (const std::string& n : computation.names()) labels.push_back(prefix + n);
    }
  }
  return labels;
}

std::vector<std::string> Model::standardized() const {
  const int k = kind();
  std::vector<std::string> labels;
  if (single_estimate(k) || k == data::scale) return labels;
  if (k == data::multi_marker) {
    // Uses the same pair order as parameters_multi(), so the n-th correlation here belongs to the
    // n-th covariance there. Keep the two loops in step.
    for (std::size_t a = 0; a < fixed.size(); ++a) {
      for (std::size_t b = a + 1; b < fixed.size(); ++b) {
        labels.push_back("Cor(" + fixed[a].nameNoModifier() + "," + fixed[b].nameNoModifier() +
                         ")");
      }
    }
    return labels;
  }
  if (outcomes.size() == 1) {
    // The intercept has no standardized estimate, except on the logit and
    // count scales.
    const bool skipIntercept = fixedIntercept && link != model::link_logit && k != data::count;
    // Skipping position 0 relies on the intercept being the first fixed term whenever
    // fixedIntercept is set. A model with only an intercept then adds nothing from this loop.
    for (std::size_t t = skipIntercept ? 1 : 0; t < fixed.size(); ++t) append(labels, fixed[t].names());
    for (const model::combinationOfAnyVariable& computation : fixedCompute) {
      append(labels, computation.names());
    }
    return labels;
  }
  // Standard deviations and correlations follow the order of the Var and Cov rows in
  // parameters_multivar(). Fixed effects get no standardized rows when there are several outcomes.
  for (const model::anyVariable& outcome : outcomes) labels.push_back(" SD(" + outcome.name() + ")");
  for (std::size_t a = 0; a < outcomes.size(); ++a) {
    for (std::size_t b = a + 1; b < outcomes.size(); ++b) {
      labels.push_back("Cor(" + outcomes[a].name() + "," + outcomes[b].name() + ")");
    }
  }
  return labels;
}

std::vector<std::string> Model::rsquare() const {
  const int k = kind();
  std::vector<std::string> labels;
  if (k == data::scale || k == data::count || k == data::multi_marker || outcomes.size() > 1) {
    return labels;
  }
  labels.emplace_back("R2: Coefficients");
  // Without random effects there are just two rows, and the residual row carries no level number,
  // unlike the one that closes the multilevel list.
  if (levels == 0 || n_re() == 0) {
    labels.emplace_back("R2: Residual Variation");
    return labels;
  }
  for (std::int32_t level = levels - 1; level >= 0; --level) {
    const std::string written = std::to_string(levels - level + 1);
    const unsigned at = static_cast<unsigned>(level);
    bool intercept = false;
    for (const model::anyVariable& term : random) {
      if (term.variable && term.variable->type == data::intercept && term.isRE(level)) {
        intercept = true;
      }
    }
    // With an intercept present, a slope row needs a count of at least 2, because the intercept
    // takes up one of the random effects. Without it, a single random effect is already a slope.
    // One cluster level with an intercept and one slope gives four rows: coefficients, level-2
    // intercepts, level-2 slopes and the level-1 residual.
    if (intercept) {
      labels.push_back("R2: Level-" + written + " Random Intercepts");
      if (n_re(at) >= 2) labels.push_back("R2: Level-" + written + " Random Slopes");
    } else if (n_re(at) > 0) {
      labels.push_back("R2: Level-" + written + " Random Slopes");
    }
  }
  labels.emplace_back("R2: Level-1 Residual Variation");
  return labels;
}

}  // namespace velto
