// One draw of a phantom variable: its correlation, then every value of P at
// once, from the conjugate solver, by elliptical slice sampling under the
// prior N(0, 1), or by random-walk Metropolis accepted value by value. The
// proposals are written into P's own column and what is rejected is put
// back, which the likelihood terms cannot tell from a copy of the data; or,
// where every term is known as a function of P's value at a row, they are
// evaluated there without being written.
#include <cmath>
#include <string>

#include "core/error.hpp"
#include "core/random.hpp"
#include "core/sin_cos.hpp"
#include "sem/framework/autosolver/solver.hpp"
#include "sem/framework/estimator.hpp"
#include "sem/models/latent/phantom.hpp"
#include "sem/models/core/phantom_accept.hpp"
#include "sem/models/core/regression_core.hpp"
#include "sem/models/core/slice_accept.hpp"

namespace velto {
namespace sem {

namespace {

constexpr double two_pi = 6.28318530717958647692;

void fit(arma::Col<double>& column, const arma::uword& n) {
  if (column.n_elem != n) column.set_size(n);
}


}  // namespace

const Phantom::unit_rows& Phantom::rows_of_units(const arma::uword& n_rows) const {
  if (layout.n_data_rows == n_rows && !layout.starts.empty()) return layout;
  if (cluster.row_index.empty() || cluster.row_index[0] == nullptr ||
      cluster.row_index[0]->n_elem != n_rows)
    throw error_debug("The phantom's units do not map the data rows.");
  const arma::Col<arma::uword>& unit_of = *cluster.row_index[0];
  const arma::uword n = n_units();
  layout.starts.assign(n + 1, 0);
  for (arma::uword d = 0; d < n_rows; ++d) {
    if (unit_of[d] >= n)
      throw error_debug("Data row " + std::to_string(d) + " belongs to no unit of the phantom.");
    ++layout.starts[unit_of[d] + 1];
  }
  for (arma::uword k = 0; k < n; ++k) layout.starts[k + 1] += layout.starts[k];
  layout.rows.assign(n_rows, 0);
  std::vector<arma::uword> next(layout.starts.begin(), layout.starts.end() - 1);
  for (arma::uword d = 0; d < n_rows; ++d) layout.rows[next[unit_of[d]]++] = d;
  layout.n_data_rows = n_rows;
  return layout;
}

void Phantom::read_values(const arma::Mat<double>& data, arma::Col<double>& x) const {
  const unsigned column = outcome_columns[0];
  if (column >= data.n_cols)
    throw error_debug("The phantom's column " + std::to_string(column) + " is outside the data.");
  const arma::uword n = n_units();
  fit(x, n);
  const double* p = data.colptr(column);
  if (own_level == 0) {
    if (n != data.n_rows) throw error_debug("The phantom has fewer values than data rows.");
    for (arma::uword k = 0; k < n; ++k) x[k] = p[k];
    return;
  }
  const arma::Col<arma::uword>& rows = *cluster.rows;
  for (arma::uword k = 0; k < n; ++k) x[k] = p[rows[k]];
}

void Phantom::write_values(arma::Mat<double>& data, const arma::Col<double>& x) const {
  double* p = data.colptr(outcome_columns[0]);
  if (own_level == 0) {
    for (arma::uword k = 0; k < x.n_elem; ++k) p[k] = x[k];
    return;
  }
  const unit_rows& units = rows_of_units(data.n_rows);
  for (arma::uword k = 0; k < x.n_elem; ++k)
    for (arma::uword r = units.starts[k]; r < units.starts[k + 1]; ++r) p[units.rows[r]] = x[k];
}

void Phantom::write_units(arma::Mat<double>& data, const arma::Col<double>& x,
                          const std::vector<arma::uword>& which) const {
  double* p = data.colptr(outcome_columns[0]);
  if (own_level == 0) {
    for (const arma::uword k : which) p[k] = x[k];
    return;
  }
  const unit_rows& units = rows_of_units(data.n_rows);
  for (const arma::uword k : which)
    for (arma::uword r = units.starts[k]; r < units.starts[k + 1]; ++r) p[units.rows[r]] = x[k];
}

bool Phantom::terms_in_place(const arma::Mat<double>& data) const {
  if (!likelihood_terms || likelihood_terms->empty() || own_level != 0) return false;
  for (const likelihood_function& term : *likelihood_terms) {
    const prior_term* own = term.target<prior_term>();
    if (own != nullptr && own->model == this) continue;
    const RegressionCore::outcome_term* t = term.target<RegressionCore::outcome_term>();
    if (t == nullptr || t->model == nullptr || !t->model->outcome_ll_in_place(data)) return false;
  }
  return true;
}

bool Phantom::rows_logLiklihood(const estimator::Outcome& model, const arma::Mat<double>& data,
                                const arma::uword* rows, const arma::uword& m, double* out,
                                const bool& add) {
  if (model.own_level != 0) return false;
  if (const auto* own = dynamic_cast<const Phantom*>(&model)) {
    const unsigned column = own->outcome_columns[0];
    if (column >= data.n_cols) return false;
    if (out == nullptr) return true;
    const double* p = data.colptr(column);
    for (arma::uword a = 0; a < m; ++a) {
      const double v = log_density(p[rows[a]]);
      out[a] = add ? out[a] + v : v;
    }
    return true;
  }
  const auto* core = dynamic_cast<const RegressionCore*>(&model);
  RegressionCore::held_row_ll terms;
  if (core == nullptr || !core->held_row_terms(data, terms)) return false;
  if (out == nullptr) return true;
  const RegressionCore::held_row_ll row = terms;
  for (arma::uword a = 0; a < m; ++a) {
    const double v = row.at(rows[a]);
    out[a] = add ? out[a] + v : v;
  }
  return true;
}

bool Phantom::row_terms(const arma::Mat<double>& data) {
  work.terms.clear();
  if (!likelihood_terms || likelihood_terms->empty() || own_level != 0) return false;
  for (const likelihood_function& term : *likelihood_terms) {
    const prior_term* own = term.target<prior_term>();
    if (own != nullptr && own->model == this) {
      work.terms.push_back({true, {}});
      continue;
    }
    const RegressionCore::outcome_term* t = term.target<RegressionCore::outcome_term>();
    RegressionCore::held_row_ll row;
    if (t == nullptr || t->model == nullptr || !t->model->held_row_terms(data, row) ||
        row.p != data.colptr(outcome_columns[0])) {
      work.terms.clear();
      return false;
    }
    work.terms.push_back({false, row});
  }
  return true;
}

void Phantom::metropolis_target(const arma::Mat<double>& data, arma::Col<double>& out) {
  const int level = static_cast<int>(own_level);
  if (!likelihood_terms) {
    if (estimator == nullptr) throw error_debug("The phantom has no model set to draw against.");
    out = estimator->logLiklihood(data, level);
    return;
  }
  if (!terms_in_place(data)) {
    out = likelihood_terms->logLiklihood(data, level);
    return;
  }
  // Term by term in list order, as the list sums its columns.
  const arma::uword n = data.n_rows;
  fit(out, n);
  fit(work.eta, n);
  const double* p = data.colptr(outcome_columns[0]);
  bool first = true;
  for (const likelihood_function& term : *likelihood_terms) {
    if (term.target<prior_term>() != nullptr) {
      for (arma::uword i = 0; i < n; ++i) {
        const double v = log_density(p[i]);
        out[i] = first ? v : out[i] + v;
      }
    } else {
      term.target<RegressionCore::outcome_term>()->model->outcome_ll_columns(
          data, work.eta.memptr(), out.memptr(), !first);
    }
    first = false;
  }
}

bool Phantom::slice_row_terms(const arma::Mat<double>& data) {
  slice.terms.clear();
  const auto* set = dynamic_cast<const estimator::row_likelihood*>(estimator);
  if (set == nullptr || own_level != 0 || !set->row_models(slice.models)) return false;
  for (const estimator::Outcome* model : slice.models) {
    slice_work::row_term term;
    const auto* phantom = dynamic_cast<const Phantom*>(model);
    const auto* core = dynamic_cast<const RegressionCore*>(model);
    if (phantom != nullptr && phantom->own_level == 0 &&
        phantom->outcome_columns[0] < data.n_cols) {
      term.prior = data.colptr(phantom->outcome_columns[0]);
    } else if (phantom != nullptr || core == nullptr || model->own_level != 0 ||
               !core->held_row_terms(data, term.held)) {
      slice.terms.clear();
      return false;
    }
    slice.terms.push_back(term);
  }
  return true;
}

bool Phantom::slice_target_at(const arma::Mat<double>& data, arma::Col<double>& target) {
  const auto* set = dynamic_cast<const estimator::row_likelihood*>(estimator);
  if (set == nullptr || own_level != 0) return false;
  const arma::uword m = work.active.size();
  const arma::uword* rows = work.active.data();
  fit(target, data.n_rows);
  const double* p = data.colptr(outcome_columns[0]);
  if (!slice.terms.empty()) {
    // The set's sum at each row in one pass: its models' values added to 0
    // in its order, as `logLiklihood_at` adds them.
    const slice_work::row_term* terms = slice.terms.data();
    const std::size_t n_terms = slice.terms.size();
    for (arma::uword a = 0; a < m; ++a) {
      const arma::uword k = rows[a];
      double v = 0.0;
      for (std::size_t j = 0; j < n_terms; ++j)
        v += terms[j].prior != nullptr ? log_density(terms[j].prior[k]) : terms[j].held.at(k);
      target[a] = v - log_density(p[k]);
    }
    return true;
  }
  if (!set->logLiklihood_at(data, rows, m, target.memptr())) return false;
  // Less P's own prior, as `slice_target` takes it from the whole column.
  for (arma::uword a = 0; a < m; ++a) target[a] -= log_density(p[rows[a]]);
  return true;
}

void Phantom::slice_target(const arma::Mat<double>& data, arma::Col<double>& out) const {
  if (estimator == nullptr) throw error_debug("The phantom has no model set to draw against.");
  const int level = static_cast<int>(own_level);
  out = estimator->logLiklihood(data, level);
  if (out.n_elem != n_units())
    throw error_debug("The phantom's likelihood does not match the model set's.");
  // Less P's own prior, unit by unit.
  const double* p = data.colptr(outcome_columns[0]);
  const arma::Col<arma::uword>* rows = own_level == 0 ? nullptr : cluster.rows;
  for (arma::uword k = 0; k < out.n_elem; ++k)
    out[k] -= log_density(p[rows == nullptr ? k : (*rows)[k]]);
}

void Phantom::hold_bases(const arma::Mat<double>& data) {
  release_bases();
  if (!likelihood_terms) return;
  for (const likelihood_function& term : *likelihood_terms) {
    const RegressionCore::outcome_term* t = term.target<RegressionCore::outcome_term>();
    if (t == nullptr || t->model == nullptr) continue;
    if (t->model->hold_phantom_base(data, outcome_columns[0])) work.held.push_back(t->model);
  }
}

void Phantom::release_bases() {
  for (const RegressionCore* m : work.held) m->release_phantom_base();
  work.held.clear();
}

void Phantom::draw(arma::Mat<double>& data) {
  // Within the draw only rho, the loadings and P's column move, so the
  // loading models' passes keep the rest of their predictors.
  struct release {
    Phantom& p;
    ~release() { p.release_bases(); }
  } guard{*this};
  hold_bases(data);
  rho.draw(data);
  // A held correlation moves no step that would bring the loading models'
  // loadings in line with their residual variances; this does.
  if (fixed)
    for (const estimator::constraint::function& f : rho.funcs) f(0.0, data);
  if (rng == nullptr) throw error_debug("The phantom has no random number generator.");
  if (solver) {
    release_bases();
    read_values(data, work.x);
    work.x = solver->draw(data);
    if (work.x.n_elem != n_units())
      throw error_debug("The phantom's solver draws " + std::to_string(work.x.n_elem) +
                        " values for " + std::to_string(n_units()) + " units.");
    write_values(data, work.x);
    return;
  }
  if (ess_sampler) {
    draw_slice(data);
  } else {
    draw_metropolis(data);
  }
}

void Phantom::draw_slice(arma::Mat<double>& data) {
  read_values(data, work.x);
  const arma::uword n = work.x.n_elem;
  if (slice.units.size() != n) slice.units.resize(n);
  fit(slice.angle, n);
  fit(slice.sine, n);
  fit(slice.cosine, n);
  slice_work::unit* units = slice.units.data();
  for (arma::uword k = 0; k < n; ++k) {
    units[k].x = work.x[k];
    units[k].nu = rng->rnorm_ziggurat();
  }
  // The threshold log y = log u + base is kept as u and base, so a test
  // takes the logarithm only where bounds on log u do not settle it.
  for (arma::uword k = 0; k < n; ++k) units[k].u = rng->runif_bits();
  if (work.all.size() != n) {
    work.all.resize(n);
    for (arma::uword k = 0; k < n; ++k) work.all[k] = k;
  }
  // A set that answers row by row is asked for the moved rows alone; the
  // values at the others stay those it gave, as they read only their rows.
  // Otherwise every round takes its whole column and tests every unit.
  work.active = work.all;
  arma::Col<double>& target = slice.target;
  slice_row_terms(data);
  const bool by_rows = slice_target_at(data, target);
  if (!by_rows) slice_target(data, target);
  const auto evaluate = [&] {
    if (by_rows && slice_target_at(data, target)) return;
    slice_target(data, slice.column);
    if (!by_rows) {
      target.swap(slice.column);
      return;
    }
    for (std::size_t a = 0; a < work.active.size(); ++a)
      target[a] = slice.column[work.active[a]];
  };
  for (arma::uword k = 0; k < n; ++k) units[k].base = target[k];

  double* angle = slice.angle.memptr();
  const double* sine = slice.sine.memptr();
  const double* cosine = slice.cosine.memptr();
  double* column = data.colptr(outcome_columns[0]);
  const bool in_column = own_level == 0;  // else by `write_units`
  fit(work.proposal, n);
  // The a-th active unit's state.
  const auto state = [&](const std::size_t a) -> slice_work::unit& {
    return units[by_rows ? a : work.active[a]];
  };
  const auto propose = [&](const std::size_t m) {
    sin_cos(angle, m, slice.sine.memptr(), slice.cosine.memptr());
    for (std::size_t a = 0; a < m; ++a) {
      const slice_work::unit& s = state(a);
      const double v = s.x * cosine[a] + s.nu * sine[a];
      if (in_column) {
        column[work.active[a]] = v;
      } else {
        work.proposal[work.active[a]] = v;
      }
    }
    if (!in_column) write_units(data, work.proposal, work.active);
  };
  for (arma::uword k = 0; k < n; ++k) {
    slice_work::unit& s = units[k];
    s.theta = two_pi * rng->runif_bits();
    s.lower = s.theta - two_pi;
    s.upper = s.theta;
    angle[k] = s.theta;
  }
  propose(n);
  evaluate();

  // Each round the proposals below their thresholds shrink their brackets
  // toward the current values and propose again.
  std::int64_t shrinks = 0;
  for (;;) {
    std::size_t m = 0;
    // Without branches: the decisions are random.
    if (by_rows) {
      const std::size_t tested = work.active.size();
      arma::uword* active = work.active.data();
      for (std::size_t a = 0; a < tested; ++a) {
        const slice_work::unit s = units[a];
        const arma::uword k = active[a];
        active[m] = k;
        units[m] = s;
        m += slice_accepts(s.u, target[a], s.base) ? 0 : 1;
      }
    } else {
      work.active.resize(n);
      arma::uword* active = work.active.data();
      for (arma::uword k = 0; k < n; ++k) {
        active[m] = k;
        m += slice_accepts(units[k].u, target[k], units[k].base) ? 0 : 1;
      }
    }
    work.active.resize(m);
    if (m == 0) break;
    for (std::size_t a = 0; a < m; ++a) {
      slice_work::unit& s = state(a);
      const bool below = s.theta < 0.0;
      s.lower = below ? s.theta : s.lower;
      s.upper = below ? s.upper : s.theta;
      s.theta = s.lower + (s.upper - s.lower) * rng->runif_bits();
      angle[a] = s.theta;
    }
    propose(m);
    evaluate();
    if (shrinks > static_cast<std::int64_t>(ess_max_niter)) {
      // The draw leaves P as it found it.
      write_values(data, work.x);
      throw error_ess();
    }
    ++shrinks;
  }
}

namespace {

/// Units per block of the Metropolis step.
constexpr arma::uword metropolis_block = 256;

/// The proposals of m units at x by the step's scale, then their uniforms:
/// the order, block after block, in which both Metropolis paths draw them.
void metropolis_proposals(Random& rng, const double& scale, const double* x,
                          const arma::uword& m, double* q, double* u) {
  for (arma::uword i = 0; i < m; ++i) q[i] = x[i] + scale * rng.rnorm_ziggurat();
  for (arma::uword i = 0; i < m; ++i) u[i] = rng.runif_bits();
}

}  // namespace

void Phantom::draw_metropolis(arma::Mat<double>& data) {
  if (row_terms(data)) {
    draw_metropolis_rows(data);
    return;
  }
  read_values(data, work.x);
  const arma::uword n = work.x.n_elem;
  fit(work.proposal, n);
  metropolis_target(data, work.current);
  fit(work.uniform, n);
  for (arma::uword from = 0; from < n; from += metropolis_block)
    metropolis_proposals(*rng, tuning.multiplier, work.x.memptr() + from,
                         n - from < metropolis_block ? n - from : metropolis_block,
                         work.proposal.memptr() + from, work.uniform.memptr() + from);
  write_values(data, work.proposal);
  metropolis_target(data, work.proposed);
  const arma::Col<double>& proposed = work.proposed;
  if (proposed.n_elem != n || work.current.n_elem != n)
    throw error_debug("The phantom's likelihood terms give " + std::to_string(proposed.n_elem) +
                      " values for " + std::to_string(n) + " units.");

  // The decisions without branches, as they are random.
  work.active.resize(n);  // the rejected positions
  arma::uword rejected = 0;
  std::uint64_t accepted = 0;
  for (arma::uword k = 0; k < n; ++k) {
    const double d = proposed[k] - work.current[k];
    // log u <= 0 accepts every d >= 0 without the logarithm; a NaN
    // difference rejects.
    const bool take = (d >= 0.0) | phantom_log_at_most(work.uniform[k], d);
    work.x[k] = take ? work.proposal[k] : work.x[k];
    accepted += take ? 1u : 0u;
    work.active[rejected] = k;
    rejected += take ? 0u : 1u;
  }
  work.active.resize(rejected);
  tuning.accepted += accepted;
  tuning.total += n;
  write_units(data, work.x, work.active);
}

namespace {

/// out[k] = v(k), or out[k] + v(k) with `add`, over n rows.
template <class Term>
void term_column(const Term v, const arma::uword n, double* __restrict out, const bool add) {
  if (add) {
    for (arma::uword k = 0; k < n; ++k) out[k] += v(k);
  } else {
    for (arma::uword k = 0; k < n; ++k) out[k] = v(k);
  }
}

}  // namespace

void Phantom::draw_metropolis_rows(arma::Mat<double>& data) {
  // Block by block: the proposals and the uniforms in the order of the list
  // path, then the change of each term from the current to the proposed
  // value, summed in list order, and the decisions, all within the cache.
  // Every term is a held normal loading model or P's prior, so the change
  // is the model's `held_row_ll::change` or (x^2 - q^2) / 2 of the prior:
  // the list path's difference of whole values up to rounding.
  const arma::uword n = n_units();
  if (n != data.n_rows) throw error_debug("The phantom has fewer values than data rows.");
  double q[metropolis_block], u[metropolis_block], change[metropolis_block];
  unsigned below[metropolis_block];  // the units whose change is negative
  double* p = data.colptr(outcome_columns[0]);
  std::uint64_t accepted = 0;
  for (arma::uword from = 0; from < n; from += metropolis_block) {
    const arma::uword m = n - from < metropolis_block ? n - from : metropolis_block;
    const double* x = p + from;
    metropolis_proposals(*rng, tuning.multiplier, x, m, q, u);
    bool add = false;
    for (const draw_work::row_term& term : work.terms) {
      if (term.prior) {
        term_column(
            [x, &q](const arma::uword& i) { return -0.5 * ((q[i] - x[i]) * (q[i] + x[i])); }, m,
            change, add);
      } else {
        const RegressionCore::held_row_ll row = term.ll;
        term_column([row, x, &q, from](const arma::uword& i) {
          return row.change(from + i, x[i], q[i]);
        }, m, change, add);
      }
      add = true;
    }
    // log u <= 0 accepts every d >= 0; the bounds on log u decide the
    // others (a NaN change among them rejects). Values are picked by index,
    // so the compiler keeps the random decisions off the branch predictor.
    arma::uword open = 0;
    for (arma::uword i = 0; i < m; ++i) {
      const bool take = change[i] >= 0.0;
      const double pick[2] = {x[i], q[i]};
      p[from + i] = pick[take];
      accepted += take;
      below[open] = static_cast<unsigned>(i);
      open += !take;
    }
    for (arma::uword j = 0; j < open; ++j) {
      const unsigned i = below[j];
      const bool take = phantom_log_at_most(u[i], change[i]);
      const double pick[2] = {x[i], q[i]};
      p[from + i] = pick[take];
      accepted += take;
    }
  }
  tuning.accepted += accepted;
  tuning.total += n;
}

}  // namespace sem
}  // namespace velto
