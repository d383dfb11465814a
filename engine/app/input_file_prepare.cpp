// Data preparation for the samplers: records removed as asked, undefined
// covariances and single-category variables refused, and the working columns
// that the samplers fill appended and registered in the shared descriptors.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numeric>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/input_file.hpp"
#include "core/error.hpp"
#include "core/letter_case.hpp"
#include "core/random_variable.hpp"
#include "core/variable_list.hpp"
#include "core/warning.hpp"
#include "model/model_list.hpp"
#include "sem/models/logit/nominal.hpp"

namespace velto {

namespace {

using var_ptr = VariableList::var_ptr;

/// The observed variables of the models, outcomes first, and their data
/// columns, each column with the variable that owns it.
struct model_columns {
  std::vector<var_ptr> variables;
  std::vector<arma::uword> columns;
  std::vector<const data::variable*> owners;

  explicit model_columns(const VariableList& list) {
    for (const data::usage role : {data::usage_outcome, data::usage_covariate}) {
      for (const var_ptr& v : list.subset(role)) {
        // Latent and phantom variables get their columns below; random
        // effects and dummy codes have none of their own.
        if (data::isLatent(v->type) || v->type == data::ranef || v->type == data::dummy_code)
          continue;
        variables.push_back(v);
        for (const unsigned c : v->getIndex()) {
          columns.push_back(c);
          owners.push_back(v.get());
        }
      }
    }
  }
};

/// Keeps the records not flagged in `drop`, in the data and in the group's
/// record numbers alike.
void remove_records(arma::mat& data, arma::uvec& groupRecords, const std::vector<char>& drop) {
  std::vector<arma::uword> keep;
  keep.reserve(drop.size());
  for (arma::uword r = 0; r < drop.size(); ++r)
    if (!drop[r]) keep.push_back(r);
  const arma::uvec rows(keep);
  data = data.rows(rows);
  if (!groupRecords.empty()) groupRecords = groupRecords.elem(rows);
}

/// Cluster number of every record by the values of one identifier column,
/// found by one sort; returns the number of clusters.
unsigned cluster_numbers(const double* id, arma::uword n, std::vector<unsigned>& out) {
  std::vector<arma::uword> order(n);
  std::iota(order.begin(), order.end(), arma::uword(0));
  std::sort(order.begin(), order.end(), [id](arma::uword a, arma::uword b) {
    return id[a] < id[b] || (id[a] == id[b] && a < b);
  });
  out.assign(n, 0);
  unsigned clusters = 0;
  for (arma::uword k = 0; k < n; ++k) {
    if (k > 0 && id[order[k]] != id[order[k - 1]]) ++clusters;
    out[order[k]] = clusters;
  }
  return n == 0 ? 0 : clusters + 1;
}

/// Flags the records of every cluster (of any identifier above the count
/// variable) in which the count variable is never observed.
bool flag_unobserved_clusters(const arma::mat& data, const VariableList& list,
                              const data::variable& count, std::vector<char>& drop) {
  const arma::uword n = data.n_rows;
  const double* y = data.colptr(count.index);
  drop.assign(n, 0);
  bool any = false;
  std::vector<unsigned> cluster;
  std::vector<char> observed;
  for (const var_ptr& id : list.id(count.level)) {
    const unsigned n_clusters = cluster_numbers(data.colptr(id->index), n, cluster);
    observed.assign(n_clusters, 0);
    for (arma::uword r = 0; r < n; ++r)
      if (std::isfinite(y[r])) observed[cluster[r]] = 1;
    for (arma::uword r = 0; r < n; ++r) {
      if (!observed[cluster[r]]) {
        drop[r] = 1;
        any = true;
      }
    }
  }
  return any;
}

/// Observed count, and whether the observed values are all equal, of one
/// column over the records where another column is observed too.
struct joint_spread {
  arma::uword n = 0;
  bool constant_a = true;
  bool constant_b = true;
};

joint_spread spread(const double* a, const double* b, arma::uword rows) {
  joint_spread s;
  double first_a = 0.0, first_b = 0.0;
  for (arma::uword r = 0; r < rows; ++r) {
    if (!std::isfinite(a[r]) || !std::isfinite(b[r])) continue;
    if (s.n++ == 0) {
      first_a = a[r];
      first_b = b[r];
      continue;
    }
    s.constant_a = s.constant_a && a[r] == first_a;
    s.constant_b = s.constant_b && b[r] == first_b;
  }
  return s;
}

/// Refuses two model columns whose covariance the observed records leave
/// undefined: fewer than two joint observations, or no spread in either.
void check_covariances(const arma::mat& data, const model_columns& mc) {
  const std::size_t k = mc.columns.size();
  const arma::uword rows = data.n_rows;
  // Complete columns pair over every record: their spread is found once.
  std::vector<char> complete(k), constant(k);
  for (std::size_t i = 0; i < k; ++i) {
    const double* x = data.colptr(mc.columns[i]);
    complete[i] = std::all_of(x, x + rows, [](double v) { return std::isfinite(v); });
    constant[i] = complete[i] && std::all_of(x, x + rows, [x](double v) { return v == x[0]; });
  }
  for (std::size_t i = 0; i < k; ++i) {
    for (std::size_t j = i + 1; j < k; ++j) {
      joint_spread s;
      if (complete[i] && complete[j]) {
        s.n = rows;
        s.constant_a = constant[i];
        s.constant_b = constant[j];
      } else {
        s = spread(data.colptr(mc.columns[i]), data.colptr(mc.columns[j]), rows);
      }
      if (s.n < 2 || s.constant_a || s.constant_b)
        throw error("ERROR: The covariance between '" + mc.owners[i]->name + "' and '" +
                    mc.owners[j]->name +
                    "' is undefined\n"
                    "       due to the missing data patterns.\n"
                    "       Remove one of the variables and rerun.");
    }
  }
}

bool fewer_than_two_values(const double* x, arma::uword rows) {
  const double* first = std::find_if(x, x + rows, [](double v) { return std::isfinite(v); });
  if (first == x + rows) return true;
  return std::none_of(first, x + rows,
                      [first](double v) { return std::isfinite(v) && v != *first; });
}

void append(arma::mat& data, const arma::mat& block) {
  if (block.n_cols > 0) data.insert_cols(data.n_cols, block);
}

void append_zeros(arma::mat& data, arma::uword n) {
  if (n > 0) data.insert_cols(data.n_cols, arma::mat(data.n_rows, n, arma::fill::zeros));
}

unsigned columns(const arma::mat& data) { return static_cast<unsigned>(data.n_cols); }

/// Columns a derived quantity of the variable takes: one per dummy code of a
/// nominal variable, else one.
unsigned code_columns(const data::variable& v) {
  return std::max(static_cast<unsigned>(v.dummies.size()), 1u);
}

/// The CENTERING entries of one kind: cluster means (".mean"), nominal
/// variables, or a centred copy appended per variable.
void center(arma::mat& data, const VariableList& list, const std::vector<std::string>& names,
            data::center how) {
  for (std::string name : names) {
    const std::string ending = ".mean";
    const bool means =
        name.size() > ending.size() && iequals(name.substr(name.size() - ending.size()), ending);
    if (means) name.erase(name.size() - ending.size());
    const var_ptr v = list.find(name);
    if (!v)
      throw error("ERROR: Variable '" + name + "' in CENTERING command is not a variable in the data.");
    if (how == data::center_grand && v->type == data::dummy_code)
      throw error("ERROR: To center dummy code '" + name + "' make reference to full variable.");
    if (means) {
      v->setCenteredMeans(how);
    } else if (!v->dummies.empty()) {
      v->setCentered(how);
    } else {
      v->setCentered(columns(data), how);
      append_zeros(data, 1);
    }
  }
}

/// Switches FIXED variables back to estimated; their names for the warning.
std::string unfix(const std::vector<var_ptr>& vars) {
  std::string names;
  for (const var_ptr& v : vars) {
    if (!v->fixed()) continue;
    v->fixed(false);
    names += "           " + v->name + "\n";
  }
  return names;
}

/// The first model with `outcome` among its outcome terms; null when none.
const Model* outcome_model(const ModelList& models, const data::variable* outcome) {
  for (const Model& m : models.models)
    for (const model::anyVariable& term : m.outcomes)
      if (term.variable.get() == outcome &&
          (term.modelType == model::plain || term.modelType == model::phantom))
        return &m;
  return nullptr;
}

/// Gives a named random effect its column, as a fresh descriptor of its kind
/// that keeps its names, outcome and identifier. Reset in place, so that every
/// model term holding it sees the column.
void place_random_effect(data::random& re, unsigned column) {
  re.dummies.clear();
  re.ids.clear();
  re.means.clear();
  re.latents.clear();
  re.randoms.clear();
  re.random_names.clear();
  re.rstars.clear();
  re.values.clear();
  re.role = data::usage_none;
  re.variable::role = data::usage_none;
  re.centering = data::center_none;
  re.means_centering = data::center_none;
  re.centered_column = 0;
  re.fixed_flag = false;
  re.index = column;
  re.level = re.cluster_variable->level;
  re.type = data::ranef;
}

/// The named random effects: every random effect of the models of their
/// outcomes gets a column, and each name its effect's column.
void named_random_effects(arma::mat& data, const ModelList& models,
                          const std::shared_ptr<Random>& rng,
                          const std::unordered_map<std::shared_ptr<data::variable>,
                                                   std::vector<random_effect>>& definitions) {
  const std::vector<data::random*> named =
      data::random::convert(models.variables(model::randef, false));
  std::vector<std::shared_ptr<data::variable>> outcomes;
  for (const data::random* re : named)
    if (std::find(outcomes.begin(), outcomes.end(), re->outcome_variable) == outcomes.end())
      outcomes.push_back(re->outcome_variable);

  for (const auto& outcome : outcomes) {
    // A nominal model's random effects belong to its sub-models; no other
    // model can read them.
    if (outcome->type == data::nominal)
      sem::Nominal::error("Nominal Random Effects cannot be used in other models.");
    const Model* m = outcome_model(models, outcome.get());
    if (m == nullptr)
      throw error("ERROR: Unable to find outcome model for variable '" + outcome->name +
                  "'.\n       This is required in order to estimate a random effect for it.");
    const unsigned n = columns(data);
    const int effects = m->n_re();
    const auto defs = definitions.find(outcome);
    for (int i = 0; i < effects; ++i) {
      const std::string effect = m->reName(i);
      outcome->setRandef(n + i, effect);
      if (defs == definitions.end()) continue;
      for (const random_effect& def : defs->second) {
        if (!iequals(def.predictor + "[" + def.identifier + "]", effect)) continue;
        for (data::random* re : named)
          if (iequals(re->name, def.name)) place_random_effect(*re, n + i);
      }
    }
    if (effects > 0) append(data, rng->randn(static_cast<int>(data.n_rows), effects));
  }
  for (const data::random* re : named)
    if (re->index == data::variable::no_index)
      throw error("ERROR: The named random effect '" + re->name +
                  "' was not\n       estimated in any model. \n");
}

/// Whether a measurement statement ("f -> ..." or "f =~ ...") gives the
/// factor indicators, or a model reads it with a fixed coefficient.
bool measured(const std::vector<block::one_model>& statements, const ModelList& models,
              const var_ptr& f) {
  for (const block::one_model& s : statements) {
    std::size_t op = s.text.find("->");
    if (op != std::string::npos && op > 0 && s.text[op - 1] == '<') op = std::string::npos;
    if (op == std::string::npos) op = s.text.find("=~");
    if (op == std::string::npos) continue;
    std::string left = s.text.substr(0, op);
    left.erase(0, left.find_first_not_of(" \t\r\n"));
    left.erase(left.find_last_not_of(" \t\r\n") + 1);
    if (iequals(left, f->name)) return true;
  }
  for (const Model& m : models.models)
    for (const model::anyVariable& term : m.fixed)
      if (term.variable == f && term.modelType == model::plain && !term.param.isEstimated)
        return true;
  return false;
}

}  // namespace

void InputFile::update(arma::mat& data, const VariableList& variables, ModelList& models) {
  const model_columns mc(variables);
  const std::size_t k = mc.columns.size();
  const auto missing_in = [&](arma::uword r) {
    std::size_t n = 0;
    for (const arma::uword c : mc.columns) n += !std::isfinite(data(r, c));
    return n;
  };

  // Record removal.
  std::vector<char> drop;
  if (listwise) {
    drop.assign(data.n_rows, 0);
    std::size_t n = 0;
    for (arma::uword r = 0; r < data.n_rows; ++r) n += (drop[r] = missing_in(r) > 0);
    if (n > 0) {
      warning::buffer.push_back(
          "WARNING: Performing listwise deletion (listwise on OPTIONS).\n         " +
          std::to_string(n) + " observations have been dropped from data set.");
      remove_records(data, groupRecords, drop);
    }
  } else if (dropEmptyRecords) {
    if (k > 1) {
      drop.assign(data.n_rows, 0);
      std::size_t n = 0;
      for (arma::uword r = 0; r < data.n_rows; ++r) n += (drop[r] = missing_in(r) == k);
      if (n > 0) {
        warning::buffer.push_back("WARNING: " + std::to_string(n) +
                                  " observations have all variables in the imputation\n"
                                  "         model missing. They have been dropped from data set.");
        remove_records(data, groupRecords, drop);
      }
    }
    for (const var_ptr& count : variables.subset(data::count)) {
      if (!data.col(count->index).has_nan()) continue;
      if (!flag_unobserved_clusters(data, variables, *count, drop)) continue;
      remove_records(data, groupRecords, drop);
      warning::buffer.push_back("WARNING: Count Variable '" + count->given_name +
                                "' has clusters with all observations\n"
                                "         missing. They have been dropped from data set.");
    }
  }
  if (listwise || dropEmptyRecords) {
    if (!imputations.empty() && isWrite("stacked0"))
      imputations[0] = data.head_cols(imputations[0].n_cols);
    nRecords = static_cast<std::uint32_t>(data.n_rows);
  }

  // Checked on the records that remain: a removal can leave a pair without
  // joint observations or a column without spread.
  // A single category is told as such, before the covariances it leaves
  // undefined.
  for (const var_ptr& v : mc.variables)
    if ((v->type == data::ordinal || v->type == data::nominal) &&
        fewer_than_two_values(data.colptr(v->index), data.n_rows))
      throw error("ERROR: Variable " + v->name +
                  " has only one observed category.\n"
                  "       Ordinal and nominal variables need\n"
                  "       a minimum of two observed categories.\n");
  if (checkCovariances) check_covariances(data, mc);

  // A factor is known only through its indicators, and its scale only
  // through a measurement statement or a fixed loading: without them its
  // scores and variance are the prior's alone.
  for (const var_ptr& f : variables.subset(data::latent)) {
    if (!analysed(f->name))
      throw error("ERROR: LATENT variable '" + f->name +
                  "' is not used in any model.\n"
                  "       Give it indicators in the MODEL command (" + f->name +
                  " -> y1 y2 ...),\n       or remove it from the LATENT command.");
    if (!measured(modelStatements, models, f))
      throw error("ERROR: LATENT variable '" + f->name +
                  "' has no indicator.\n"
                  "       Give it indicators in the MODEL command (" + f->name +
                  " -> y1 y2 ...),\n       or fix one of its loadings (y1 ~ " + f->name + "@1).");
  }

  const auto n_rows = static_cast<int>(data.n_rows);
  for (const data::type kind : {data::latent, data::phantom}) {
    const auto count = static_cast<int>(variables.subset(kind).size());
    if (count > 0) append(data, rng->randn(n_rows, count));
  }

  center(data, variables, groupMeanNames, data::center_group);
  center(data, variables, grandMeanNames, data::center_grand);

  // Latent cluster means.
  const std::vector<var_ptr> means = models.variables(model::mean, false);
  const std::string unfixed_means = unfix(means);
  if (!unfixed_means.empty())
    warning::buffer.push_back(
        "WARNING: Removing the following variables from FIXED \n"
        "         in order to estimate their latent means.\n" +
        unfixed_means);
  // Per identifier above the variable, one column per dummy code (or one).
  for (const var_ptr& v : means) {
    const unsigned n = columns(data);
    const auto clusters = static_cast<unsigned>(variables.id(v->level).size());
    const unsigned width = code_columns(*v);
    for (unsigned c = 0; c < clusters; ++c)
      for (unsigned a = 0; a < width; ++a) v->setMean(n + c * width + a);
    append_zeros(data, clusters * width);
  }

  // Latent propensities.
  const std::vector<var_ptr> latents = models.variables(model::latent, false);
  std::string unfixed_latents;
  for (const var_ptr& v : latents) {
    unfixed_latents += unfix({v});
    if (v->usage() != data::usage_outcome)
      throw error("ERROR: Cannot use the latent propensity for variable '" + v->name +
                  "'\n       because the variable does not have an outcome model specified.");
    const model::link link = models[v].link;
    if (link != model::link_weighted && link != model::link_probit &&
        link != model::link_with_scale)
      throw error(
          "ERROR: A probit link is required to use the latent propensity\n       for variable '" +
          v->name + "'");
  }
  if (!unfixed_latents.empty())
    warning::buffer.push_back(
        "WARNING: Removing the following variables from FIXED\n"
        "         in order to estimate their latent scores.\n\n" +
        unfixed_latents);
  for (const var_ptr& v : latents) {
    const unsigned n = columns(data);
    const unsigned width = code_columns(*v);
    for (unsigned a = 0; a < width; ++a) v->setLatent(n + a);
    append_zeros(data, width);
  }

  named_random_effects(data, models, rng, randomEffects);

  for (const var_ptr& v : models.variables(model::missing, false)) {
    v->setRstar(columns(data));
    append(data, rng->randn(n_rows, 1));
  }

  std::string fixed_centered;
  for (const var_ptr& v : variables.variables)
    if (v->fixed() && v->centered() != data::center_none)
      fixed_centered += "           " + v->name + "\n";
  if (!fixed_centered.empty())
    warning::buffer.push_back(
        "WARNING: The following variables are fixed and centered.\n"
        "         The variables will be centered with observed means.\n\n" +
        fixed_centered);

  nVariables = columns(data);
  models.update_def();
}

}  // namespace velto
