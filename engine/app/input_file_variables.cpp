// The run's variable list: a descriptor per data column, then the variables
// the run derives (intercept, dummy codes, latent, phantom and named random
// effects), with the intercept and dummy-code columns appended to the data.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/application.hpp"
#include "app/input_file.hpp"
#include "core/dummy_coding.hpp"
#include "core/dummy_variable.hpp"
#include "core/error.hpp"
#include "core/letter_case.hpp"
#include "core/levels.hpp"
#include "core/random_effect.hpp"
#include "core/random_variable.hpp"
#include "core/variable_list.hpp"
#include "core/warning.hpp"

namespace velto {

namespace {

using var_ptr = VariableList::var_ptr;

/// A whole number as a decimal integer, any other value with six decimals.
std::string number_text(double v) {
  char text[512];
  if (v == std::floor(v))
    std::snprintf(text, sizeof text, "%.0f", v);
  else
    std::snprintf(text, sizeof text, "%f", v);
  return text;
}

bool listed(const std::vector<std::string>& names, const std::string& name) {
  return std::any_of(names.begin(), names.end(),
                     [&](const std::string& n) { return iequals(n, name); });
}

std::string one_category(const std::string& name) {
  return "ERROR: Variable " + name +
         " has only one observed category.\n"
         "       Ordinal and nominal variables need\n"
         "       a minimum of two observed categories.\n";
}

/// The data type a column gets from the ORDINAL, COUNT, WEIGHTS and NOMINAL
/// lists; a later list wins over an earlier one.
data::type column_type(const InputFile& f, const std::string& name) {
  data::type kind = data::continuous;
  if (listed(f.ordinalNames, name)) kind = data::ordinal;
  if (listed(f.countNames, name)) kind = data::count;
  if (listed(f.weightNames, name)) kind = data::weight;
  const bool nominal = std::any_of(f.nominalEntries.begin(), f.nominalEntries.end(),
                                   [&](const nominal_name& e) { return iequals(e.name, name); });
  if (nominal) {
    if (kind == data::ordinal)
      throw error("ERROR: Variable '" + name + "' is listed as ORDINAL and NOMINAL.");
    kind = data::nominal;
  }
  return kind;
}

/// Checks of the values that a column's type asks for; fills ordinal values.
void check_column(data::variable& v, const arma::subview_col<double>& column, double missing) {
  switch (v.type) {
    case data::ordinal:
    case data::nominal: {
      std::vector<double> values;
      for (const double x : column)
        if (std::isfinite(x) && !(std::isfinite(missing) && x == missing)) values.push_back(x);
      std::sort(values.begin(), values.end());
      values.erase(std::unique(values.begin(), values.end()), values.end());
      // Categories are codes; fractions mostly mean a continuous variable
      // listed by mistake, whose every value becomes a category.
      if (std::any_of(values.begin(), values.end(), [](double x) { return x != std::floor(x); }))
        warning::buffer.push_back(
            "WARNING: " + std::string(v.type == data::ordinal ? "ORDINAL" : "NOMINAL") +
            " variable '" + v.name + "' has category codes that are not whole numbers.\n" +
            "         It is analysed with " + std::to_string(values.size()) +
            " categories; if it is not categorical,\n"
            "         remove it from the " +
            (v.type == data::ordinal ? "ORDINAL" : "NOMINAL") + " command.");
      if (v.type == data::ordinal) v.values = values;
      break;
    }
    case data::count:
      for (const double x : column)
        if (std::isfinite(x) && x < 0)
          throw error("ERROR: The COUNT variable '" + v.name + "' has negative values.");
      // The negative-binomial likelihood is defined for whole counts only.
      for (const double x : column)
        if (std::isfinite(x) && x != std::floor(x))
          throw error("ERROR: The COUNT variable '" + v.name + "' has a value that is not whole (" +
                      number_text(x) +
                      ").\n       Counts must be whole numbers; correct the data, or remove '" +
                      v.name + "'\n       from the COUNT command.");
      break;
    case data::weight:
      if (column.has_nan())
        throw error("ERROR: Sampling weights must be completely observed.\n       Problem variable: " +
                    v.name);
      break;
    default:
      break;
  }
}

}  // namespace

// As a word of its own, or before the ending of a term (".mean" and the like).
bool InputFile::analysed(const std::string& name) const {
  if (listed(fcsNames, name)) return true;
  const auto is_name_char = [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.';
  };
  for (const block::one_model& statement : modelStatements) {
    const std::string& text = statement.text;
    for (std::size_t i = 0; i < text.size();) {
      if (!is_name_char(text[i])) {
        ++i;
        continue;
      }
      std::size_t end = i;
      while (end < text.size() && is_name_char(text[end])) ++end;
      const std::string word = text.substr(i, end - i);
      if (iequals(word, name) || iequals(word.substr(0, word.find('.')), name)) return true;
      i = end;
    }
  }
  return false;
}

namespace {

/// Refuses an analysed variable whose observed values are all equal: a
/// categorical one has a single category, any other one is a constant.
/// Checked before levels and covariances, which such a column would fail for
/// a cause that is not the user's.
void refuse_constant(const InputFile& f, const data::variable& v, const double* x,
                     arma::uword rows) {
  if (v.type == data::identifier || v.type == data::weight) return;
  const double* first = std::find_if(x, x + rows, [](double d) { return std::isfinite(d); });
  if (first == x + rows) return;  // never observed: refused for that later
  if (std::any_of(first, x + rows, [first](double d) { return std::isfinite(d) && d != *first; }))
    return;
  if (!f.analysed(v.name)) return;
  if (v.type == data::ordinal || v.type == data::nominal) throw error(one_category(v.name));
  throw error("ERROR: Variable '" + v.name + "' is constant: every observed value is " +
              number_text(*first) +
              ".\n       Remove it from the MODEL or FCS command; a constant carries no\n"
              "       information to estimate from.");
}

/// The variables of FACTORS or PHANTOM, level by cluster key.
void add_latent(VariableList& list, const InputFile::name_table& table, data::type kind,
                unsigned records_level, const char* command, unsigned& next) {
  for (const auto& entry : table) {
    unsigned level = records_level;
    if (!entry.first.empty()) {
      const var_ptr cluster = list.find(entry.first);
      if (!cluster)
        throw error("ERROR: Unable to find clustering variable '" + entry.first +
                    "'\n       requested in " + command +
                    " command. Make sure the variable\n       is listed on the CLUSTERID command.");
      level = cluster->level;
    }
    for (const std::string& name : entry.second)
      list.variables.push_back(std::make_shared<data::variable>(next++, name, level, kind));
  }
}

}  // namespace

VariableList InputFile::variableList(arma::mat& data) {
  VariableList list;
  const std::size_t n_names = variableNames.size();
  if (data.n_cols != n_names)
    throw error_debug("The data matrix does not match the variable names.");

  // Identifier columns and levels.
  std::vector<int> id_columns;
  for (const std::string& id : clusterIds) {
    const auto at = std::find_if(variableNames.begin(), variableNames.end(),
                                 [&](const std::string& n) { return iequals(n, id); });
    if (at == variableNames.end())
      throw error("ERROR: Identifier variable: \"" + id + "\" not in the data.");
    id_columns.push_back(static_cast<int>(at - variableNames.begin()));
  }
  std::vector<int> levels = determineNLevels(data, id_columns);
  std::string partly_missing;
  for (std::size_t j = 0; j < n_names; ++j)
    if (levels[j] < 0) partly_missing += "           " + variableNames[j] + "\n";
  if (!partly_missing.empty())
    throw error(
        "ERROR: Velto has detected the following level-2 or level-3\n"
        "       variables that are not constant within a cluster.\n"
        "       Some rows have missing values, and others do not.\n" +
        partly_missing);

  // A column without an observed value is constant in every cluster, which
  // would put it at the highest level; it is kept at the records' level, so
  // that an outcome of it is refused for what it lacks (Application::analyse),
  // not for its level.
  for (std::size_t j = 0; j < n_names; ++j) {
    const bool identifier =
        std::find(id_columns.begin(), id_columns.end(), static_cast<int>(j)) != id_columns.end();
    const double* x = data.colptr(j);
    if (!identifier && std::all_of(x, x + data.n_rows, [](double v) { return std::isnan(v); }))
      levels[j] = static_cast<int>(clusterIds.size());
  }

  const std::vector<int> missing = determineMissing(data);
  missingStatus.assign(missing.begin(), missing.end());

  // One descriptor per data column.
  for (std::size_t j = 0; j < n_names; ++j) {
    const std::string& name = variableNames[j];
    const bool identifier =
        std::find(id_columns.begin(), id_columns.end(), static_cast<int>(j)) != id_columns.end();
    const data::type kind = identifier ? data::identifier : column_type(*this, name);
    auto v = std::make_shared<data::variable>(static_cast<unsigned>(j), name,
                                              static_cast<unsigned>(levels[j]), kind);
    list.variables.push_back(v);

    if (listed(fixedNames, name)) {
      if (!listwise && missingStatus[j] != 0)
        throw error("ERROR: Variable '" + name +
                    "' cannot be fixed because it has missing values.\n"
                    "       If you would like listwise deletion add 'listwise' to OPTIONS "
                    "command.");
      v->fixed(true);
    }
    if (listed(fcsNames, name)) v->covariate();
    check_column(*v, data.col(j), missingValue);
    refuse_constant(*this, *v, data.colptr(j), data.n_rows);
  }

  // At most one sampling weight per level.
  const std::vector<var_ptr> weights = list.weights();
  for (std::size_t k = 1; k < weights.size(); ++k)
    if (weights[k]->level == weights[k - 1]->level)
      throw error(
          "ERROR: Multiple sampling weights are give for the same level.\n"
          "       Only one weight per level is supported.\n"
          "       Problem variables: '" +
          weights[k - 1]->name + "' and '" + weights[k]->name + "'");

  // The intercept.
  data.insert_cols(data.n_cols, arma::vec(data.n_rows, arma::fill::ones));
  ++nVariables;
  auto intercept =
      std::make_shared<data::variable>(static_cast<unsigned>(n_names), "1", 0u, data::intercept);
  intercept->role = data::usage_constant;
  list.variables.push_back(intercept);
  unsigned next = static_cast<unsigned>(n_names) + 1;

  // Dummy codes of the nominal variables.
  std::string note;
  for (const var_ptr& nominal : list.subset(data::nominal)) {
    const std::string& name = nominal->name;
    double reference = arma::datum::nan;
    for (const nominal_name& e : nominalEntries) {
      if (iequals(e.name, name)) {
        reference = e.reference;
        break;
      }
    }
    const arma::vec column = data.col(nominal->index);
    std::vector<double> values = dummyvalues(column, arma::datum::nan, arma::datum::nan);
    if (std::isfinite(reference)) {
      if (std::find(values.begin(), values.end(), reference) == values.end())
        throw error("ERROR: Could not find specified reference group '" + number_text(reference) +
                    "'\n       for nominal variable " + name + ".");
      values = dummyvalues(column, reference, arma::datum::nan);
    } else {
      // A variable never observed has no category to code at all.
      if (values.empty()) throw error(one_category(name));
      note += "\n          '" + name + "' with reference value '" + number_text(values.front()) + "'";
    }
    nominal->values = values;

    const arma::mat codes = dummycode(column, values, arma::datum::nan);
    for (std::size_t k = 1; k < values.size(); ++k) {
      const std::string code_name = name + "." + number_text(values[k]);
      if (list.find(code_name))
        throw error("ERROR: Cannot create dummy variable '" + code_name +
                    "'.\n"
                    "       The name is already in use.");
      auto code = std::make_shared<data::dummy>(next++, code_name, nominal);
      list.variables.push_back(code);
      nominal->setDummy(code);
    }
    data.insert_cols(data.n_cols, codes);
  }
  if (!note.empty())
    std::fprintf(Application::fp, "%s\n",
                 ("\n"
                  "  NOTE: The following nominal variables have automatically\n"
                  "        been assigned a reference group.\n" +
                  note +
                  "\n\n        To change reference group use the following command:\n"
                  "          NOMINAL: variable_name(reference_value);")
                     .c_str());

  const unsigned records_level = static_cast<unsigned>(clusterIds.size());
  add_latent(list, factors, data::latent, records_level, "FACTOR", next);
  add_latent(list, phantoms, data::phantom, records_level, "PHANTOM", next);

  // Named random effects; their columns come with the data preparation.
  for (const std::string& statement : randomEffectStatements) {
    const random_effect effect(statement);
    // Names are shortened for printing later, which a random effect cannot take.
    if (effect.name.size() > VariableList::truncate)
      throw error("ERROR: The random effect name '" + effect.name + "' is longer than " +
                  std::to_string(VariableList::truncate) +
                  " characters.\n       Use a shorter name in the RANDOMEFFECT command.");
    const var_ptr cluster = list.find(effect.identifier);
    if (!cluster)
      throw error("ERROR: Could not find identifier '" + effect.identifier +
                  "'.\n"
                  "       Problem command: " +
                  effect.fullline());
    const var_ptr outcome = list.find(effect.outcome);
    if (!outcome)
      throw error("ERROR: Unable to find variable '" + effect.outcome + "' in VARIABLE command.");
    list.variables.push_back(
        std::make_shared<data::random>(effect, outcome, cluster, data::variable::no_index));
    randomEffects[outcome].push_back(effect);
  }

  list.update_id();
  return list;
}

}  // namespace velto
