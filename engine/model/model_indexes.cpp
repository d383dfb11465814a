// Data-column index sets of one model, its random-effect names and the
// membership questions asked of its terms.

#include "core/error.hpp"
#include "core/letter_case.hpp"
#include "model/model.hpp"

#include <algorithm>

namespace velto {
namespace {

using column_sets = std::vector<std::vector<unsigned>>;

// Turns the terms of one model into column numbers, names and parameters that can be matched by
// position, without changing the model. Level-wise walks go from level number `levels - 1` down to
// 0, and within a level the names and parameters of random terms come before those of random
// computations. reName and lambdaInd both rely on that order through levelNames, one to turn a
// running number into a name and the other to turn a phantom into a position. A block is handled
// apart, since its fixed terms are members and its random terms are correlations.
void append(std::vector<unsigned>& to, const std::vector<unsigned>& from) {
  to.insert(to.end(), from.begin(), from.end());
}

// Serves column sets and parameters. For plain column lists both overloads fit equally well and
// the language prefers the one that is not a template.
template <typename T>
void append(std::vector<T>& to, const std::vector<T>& from) {
  to.insert(to.end(), from.begin(), from.end());
}

bool isBlock(const Model& m) { return m.kind() == data::multi_marker; }

bool isParameterModel(const Model& m) {
  const int k = m.kind();
  return k == data::parameter || k == data::computation;
}

/// Names of the random effects at level number `level`, for one outcome, in
/// the order `n_re` counts them: the random terms of the level column by
/// column, then every random computation column set by column set.
std::vector<std::string> levelNames(const Model& m, int level) {
  std::vector<std::string> out;
  // Identifiers are stored from the highest level number down: with three levels, level 2 is slot
  // 0 and level 0 is slot 2. A level at or above `levels` gives a negative slot, which must be
  // caught before the cast to an unsigned type.
  const auto slot = m.levels - 1 - level;
  if (slot < 0 || static_cast<std::size_t>(slot) >= m.identifiers.size()) {
    throw error_debug("Random effect level has no identifier.");
  }
  const std::string cluster = "[" + m.identifiers[static_cast<std::size_t>(slot)]->given_name + "]";
  // For cluster "[ID]", "1" becomes "[ID]", "x" becomes "x[ID]", and "x[ID]" stays as it is. The
  // size test keeps the subtraction from wrapping around on short names.
  const auto named = [&](const std::string& column) {
    if (column == "1" || column == "Intercept") return cluster;
    if (column.size() >= cluster.size() &&
        column.compare(column.size() - cluster.size(), cluster.size(), cluster) == 0) {
      return column;
    }
    return column + cluster;
  };
  const auto add = [&](const std::vector<std::string>& names, std::size_t columns) {
    // The column count decides how many names are used, so that positions in the result stay in
    // step with the data columns. Surplus names are ignored.
    if (names.size() < columns) throw error_debug("Random effect has fewer names than columns.");
    for (std::size_t c = 0; c < columns; ++c) out.push_back(named(names[c]));
  };
  for (const model::anyVariable& term : m.random) {
    if (term.isRE(level)) add(term.names(), term.indicator().size());
  }
  // Computations carry no level of their own and are repeated at every level, as zindInter does
  // with their columns.
  if (level >= 0) {
    for (const model::combinationOfAnyVariable& computation : m.randomCompute) {
      add(computation.names(), computation.indicators().size());
    }
  }
  return out;
}

/// The search of the three `has` forms: outcomes when asked, then (except in
/// a block) fixed, random and phantom terms and the computations.
template <typename TermTest, typename ComputationTest>
bool search(const Model& m, bool with_outcomes, TermTest term_passes,
            ComputationTest computation_passes) {
  const auto any = [&](const std::vector<model::anyVariable>& terms) {
    return std::any_of(terms.begin(), terms.end(), term_passes);
  };
  if (with_outcomes && any(m.outcomes)) return true;
  // Outcomes have to be searched before this return, since they are all that a block offers here.
  if (isBlock(m)) return false;
  if (any(m.fixed) || any(m.random) || any(m.phantom)) return true;
  return std::any_of(m.fixedCompute.begin(), m.fixedCompute.end(), computation_passes) ||
         std::any_of(m.randomCompute.begin(), m.randomCompute.end(), computation_passes);
}

/// For each position, the first later equal term: the earlier copy or the later one.
std::vector<model::anyVariable> repeated(const std::vector<model::anyVariable>& terms,
                                         bool later) {
  std::vector<model::anyVariable> out;
  for (std::size_t i = 0; i < terms.size(); ++i) {
    for (std::size_t j = i + 1; j < terms.size(); ++j) {
      // Stopping at the first match gives one entry per position, so three equal terms yield two
      // entries, not three.
      if (terms[i] == terms[j]) {
        out.push_back(later ? terms[j] : terms[i]);
        break;
      }
    }
  }
  return out;
}

}  // namespace

std::vector<unsigned> Model::yind() const {
  std::vector<unsigned> columns;
  for (const model::anyVariable& term : outcomes) {
    const data::variable& v = *term.variable;
    // The nominal test comes ahead of the other model types, so a nominal outcome takes its
    // columns from getIndex() whatever its modelType.
    if (term.modelType == model::missing || v.type == data::nominal) {
      append(columns, v.getIndex());
    } else if (term.modelType == model::latent) {
      append(columns, v.latents);
    } else if (term.modelType == model::randef) {
      columns.push_back(v.index);
    } else if (term.modelType == model::mean) {
      append(columns, v.getMeans(term.modifier));
    } else {
      columns.push_back(v.index);
    }
  }
  return columns;
}

// Differs from yind in two cases: a missing-value outcome gives `rstars`, and a nominal one gets
// no special treatment, so by default it adds its single index.
std::vector<unsigned> Model::rawIndicators() const {
  std::vector<unsigned> columns;
  for (const model::anyVariable& term : outcomes) {
    const data::variable& v = *term.variable;
    switch (term.modelType) {
      case model::mean: append(columns, v.getMeans(term.modifier)); break;
      case model::latent: append(columns, v.latents); break;
      case model::missing: append(columns, v.rstars); break;
      default: columns.push_back(v.index);
    }
  }
  return columns;
}

std::vector<unsigned> Model::xind() const {
  std::vector<unsigned> columns;
  for (const model::anyVariable& term : fixed) append(columns, term.indicator());
  return columns;
}

std::vector<std::vector<unsigned>> Model::zind() const {
  // A level without random terms keeps an empty set, so entry k always means level `levels - 1 -
  // k`. The clamp keeps a negative `levels` from becoming a huge size.
  column_sets perLevel(static_cast<std::size_t>(std::max(levels, 0)));
  for (std::size_t k = 0; k < perLevel.size(); ++k) {
    const int level = levels - 1 - static_cast<int>(k);
    for (const model::anyVariable& term : random) {
      if (term.isRE(level)) append(perLevel[k], term.indicator());
    }
  }
  return perLevel;
}

std::vector<std::vector<unsigned>> Model::dind() const {
  if (phantom.empty()) return {};
  // One entry more than zind: entry 0 holds phantoms at the outcome's own level, and entry k + 1
  // matches entry k of zind. With two levels the entries stand for levels 2, 1 and 0.
  column_sets perLevel(static_cast<std::size_t>(std::max(levels, 0)) + 1);
  for (std::size_t k = 0; k < perLevel.size(); ++k) {
    const int level = levels - static_cast<int>(k);
    for (const model::anyVariable& term : phantom) {
      if (termLevel(term) == level) append(perLevel[k], term.indicator());
    }
  }
  return perLevel;
}

std::vector<std::vector<unsigned>> Model::xindInter() const {
  column_sets sets;
  for (const model::combinationOfAnyVariable& computation : fixedCompute) {
    append(sets, computation.indicators());
  }
  return sets;
}

std::vector<std::vector<std::vector<unsigned>>> Model::zindInter() const {
  column_sets sets;
  for (const model::combinationOfAnyVariable& computation : randomCompute) {
    append(sets, computation.indicators());
  }
  // With two levels and three column sets, the result is two identical lists of three.
  return std::vector<column_sets>(static_cast<std::size_t>(std::max(levels, 0)), sets);
}

std::vector<model::anyVariable> Model::subset(model::type kind, bool with_outcomes) const {
  std::vector<model::anyVariable> found;
  const auto collect = [&](const std::vector<model::anyVariable>& terms) {
    for (const model::anyVariable& term : terms) {
      if (term.modelType == kind) found.push_back(term);
    }
  };
  const bool block = isBlock(*this);
  // The fixed terms of a block count as outcomes, so they are collected only on request, and its
  // random terms are left out altogether.
  if (with_outcomes) {
    collect(outcomes);
    if (block) collect(fixed);
  }
  if (!block) {
    collect(fixed);
    collect(random);
  }
  for (const model::combinationOfAnyVariable& computation : fixedCompute) collect(computation.terms);
  for (const model::combinationOfAnyVariable& computation : randomCompute) collect(computation.terms);
  collect(phantom);

  std::stable_sort(found.begin(), found.end());
  std::vector<model::anyVariable> unique;
  for (const model::anyVariable& term : found) {
    // Searches the whole result, so removing duplicates does not depend on equal terms being
    // neighbours after the sort.
    if (std::find(unique.begin(), unique.end(), term) == unique.end()) unique.push_back(term);
  }
  return unique;
}

bool Model::has(const model::anyVariable& term, bool with_outcomes) const {
  return search(
      *this, with_outcomes, [&](const model::anyVariable& t) { return t == term; },
      [&](const model::combinationOfAnyVariable& c) { return c.has(term); });
}

bool Model::has(const std::shared_ptr<data::variable>& var, model::type kind,
                bool with_outcomes) const {
  return search(
      *this, with_outcomes,
      [&](const model::anyVariable& t) { return t.variable == var && t.modelType == kind; },
      [&](const model::combinationOfAnyVariable& c) { return c.has(var, kind); });
}

bool Model::has(const std::shared_ptr<data::variable>& var, bool with_outcomes) const {
  const auto refers = [&](const model::anyVariable& t) { return t.variable == var; };
  return search(*this, with_outcomes, refers, [&](const model::combinationOfAnyVariable& c) {
    if (std::any_of(c.terms.begin(), c.terms.end(), refers)) return true;
    // Beyond its listed terms, a computation can use a variable through its text, which only
    // `defines` can resolve. Without it, or with a null variable, there is no name to look up.
    if (!c.defines || !var) return false;
    return in(c.defines->get_data(c.text), var->given_name);
  });
}

std::vector<model::anyVariable> Model::duplicateFixed() const {
  if (isParameterModel(*this)) return {};
  return repeated(fixed, false);
}

std::vector<model::anyVariable> Model::duplicateRandom() const {
  if (isParameterModel(*this)) return {};
  return repeated(random, true);
}

std::vector<model::parameter> Model::randomParameters(unsigned level) const {
  // A value too large for int turns negative, and the later test then leaves the computations out.
  const auto signedLevel = static_cast<int>(level);
  std::vector<model::parameter> params;
  for (const model::anyVariable& term : random) {
    if (term.isRE(signedLevel)) append(params, term.parameter());
  }
  if (signedLevel >= 0) {
    for (const model::combinationOfAnyVariable& computation : randomCompute) {
      append(params, computation.parameter());
    }
  }
  return params;
}

std::vector<model::parameter> Model::constraints() const {
  std::vector<model::parameter> labelled;
  const auto keep = [&](const std::vector<model::parameter>& copies) {
    for (const model::parameter& p : copies) {
      if (p.isLabelled) labelled.push_back(p);
    }
  };
  for (const model::anyVariable& term : fixed) keep(term.parameter());
  for (const model::anyVariable& term : random) keep(term.parameter());
  for (const model::combinationOfAnyVariable& computation : fixedCompute) keep(computation.parameter());
  for (const model::combinationOfAnyVariable& computation : randomCompute) keep(computation.parameter());
  if (residualVariance.isLabelled) labelled.push_back(residualVariance);
  // A parameter model is itself referred to by name, so that name joins the labels as if it had
  // been written on a term.
  if (isParameterModel(*this)) {
    model::parameter own;
    own.rawLabel = name();
    own.isEmpty = false;
    own.isLabelled = true;
    labelled.push_back(own);
  }
  if (link == model::link_yjt || link == model::link_yjt_scale) {
    for (const model::anyVariable& term : outcomes) keep(term.parameter());
  }
  return labelled;
}

std::string Model::reName(int k) const {
  const int total = n_re();
  if (k < 0 || k >= total || outcomes.empty()) return "";
  // Effects are numbered outcome by outcome, and each outcome repeats the same names. With 6
  // effects and 2 outcomes, k = 4 becomes position 1; if the first level has 2 names, that is its
  // second. For k = 5, position 2 passes that level and becomes 0 in the next.
  const int perOutcome = total / static_cast<int>(outcomes.size());
  int position = k % perOutcome;
  for (int level = levels - 1; level >= 0; --level) {
    const std::vector<std::string> names = levelNames(*this, level);
    if (position < static_cast<int>(names.size())) return names[static_cast<std::size_t>(position)];
    position -= static_cast<int>(names.size());
  }
  return "";
}

int Model::lambdaInd(const std::shared_ptr<data::variable>& var) const {
  if (!var) throw error_debug("Phantom variable is missing.");
  const auto level = static_cast<int>(var->level);
  std::vector<const model::anyVariable*> sameLevel;
  for (const model::anyVariable& term : phantom) {
    if (termLevel(term) == level) sameLevel.push_back(&term);
  }
  const auto found = std::find_if(sameLevel.begin(), sameLevel.end(),
                                  [&](const model::anyVariable* t) { return t->variable == var; });
  // Phantoms are numbered among those of their own level, in the order dind lists their terms. At
  // the outcome's level this number is already the answer.
  const auto p = static_cast<int>(found - sameLevel.begin());
  if (level == levels) return p;

  const auto id = std::find_if(identifiers.begin(), identifiers.end(),
                               [&](const std::shared_ptr<data::variable>& i) {
                                 return static_cast<int>(i->level) == level;
                               });
  if (id == identifiers.end()) throw error_debug("Couldn't find correct identifier.");
  const std::string cluster = "[" + (*id)->given_name + "]";
  std::string target = found == sameLevel.end() ? cluster : (*found)->modifier.string() + cluster;
  if (outcomes.size() > 1) throw error("ERROR: Does not support multivairate models.");
  // levelNames drops the intercept's own name, so "1[ID]" and "Intercept[ID]" must both be cut to
  // "[ID]" to match.
  if (target.compare(0, 2, "1[") == 0) {
    target.erase(0, 1);
  } else if (target.compare(0, 10, "Intercept[") == 0) {
    target.erase(0, 9);
  }

  const std::vector<std::string> names = levelNames(*this, level);
  for (std::size_t j = 0; j < names.size(); ++j) {
    // Phantoms run fastest and effects slowest: with 2 phantoms at this level, the second one (p =
    // 1) on the third effect (j = 2) gives 1 + 2 * 2 = 5.
    if (iequals(names[j], target)) return p + static_cast<int>(j * sameLevel.size());
  }
  throw error(
      "ERROR: Cannot specify correlation. The random effect does not exist\n         correlation:  " +
      correlationParse(var->name));
}

}  // namespace velto
