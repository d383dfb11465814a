#include "sem/sampler/mcmc.hpp"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>

#include "core/error.hpp"
#include "model/model_list.hpp"

namespace velto {
namespace sem {

namespace {

using names_t = std::vector<std::string>;

bool any_of(const int& k, std::initializer_list<int> codes) {
  for (const int c : codes) {
    if (k == c) return true;
  }
  return false;
}

// What decides the residual and predicted names of a model: a variance or a
// missingness term among its outcomes (the first one met), otherwise the
// data type of its outcomes (continuous as soon as one is continuous).
struct outcome_form {
  bool variance_term = false;
  bool missing_term = false;
  int type = 0;
};

outcome_form form_of(const Model& m) {
  outcome_form form;
  for (const model::anyVariable& term : m.outcomes) {
    if (term.modelType == model::scale) {
      form.variance_term = true;
      return form;
    }
    if (term.modelType == model::missing) {
      form.missing_term = true;
      return form;
    }
  }
  if (m.outcomes.empty()) throw error_debug("Model has no outcome.");
  form.type = m.outcomes.front().variable->type;
  for (const model::anyVariable& term : m.outcomes) {
    if (term.variable->type == data::continuous) form.type = data::continuous;
  }
  return form;
}

// Category value as part of a name: an integer when whole, "%f" otherwise.
// Whole values outside the 32-bit range are written without converting them.
std::string category_text(const double& c) {
  char text[400];
  if (std::isfinite(c) && c == std::floor(c)) {
    if (c >= static_cast<double>(INT32_MIN) && c <= static_cast<double>(INT32_MAX))
      return std::to_string(static_cast<std::int32_t>(c));
    std::snprintf(text, sizeof text, "%.0f", c);
    return text;
  }
  std::snprintf(text, sizeof text, "%f", c);
  return text;
}

// Random-effect columns of one outcome: "y[id]" for an effect named by its
// cluster only, "y$x[id]" otherwise.
void append_random_effects(names_t& out, const std::string& outcome, const Model& m) {
  const int count = m.n_re();
  for (int i = 0; i < count; ++i) {
    const std::string effect = m.reName(i);
    out.push_back(!effect.empty() && effect.front() == '[' ? outcome + effect
                                                           : outcome + "$" + effect);
  }
}

void append_outcome_latent(names_t& out, const Model& m) {
  const int k = m.kind();
  const names_t outcomes = m.names();
  if ((k == data::ordinal && m.link != model::link_logit) || k == 6 || k == data::latent) {
    for (const std::string& p : outcomes) out.push_back(p + ".latent");
  }
  if (any_of(k, {data::continuous, data::ordinal, data::count, 6, data::latent})) {
    for (const std::string& p : outcomes) {
      // A transformed outcome leads its model's latent block.
      if (m.link == model::link_yjt || m.link == model::link_yjt_scale) out.push_back(p);
      append_random_effects(out, p, m);
    }
  } else if (k == data::nominal) {
    for (const std::string& v : m.outcomes.front().variable->names())
      append_random_effects(out, v, m);
  }
}

void append_residual(names_t& out, const Model& m) {
  const outcome_form form = form_of(m);
  for (const std::string& p : m.names()) {
    if (form.variance_term) continue;
    if (form.missing_term) {
      out.push_back(p + ".residual");
    } else if (form.type == data::nominal) {
      for (const std::string& v : m.outcomes.front().variable->names())
        out.push_back(v + ".residual");
    } else if (any_of(form.type, {data::continuous, data::ordinal, data::count, 6,
                                  data::latent})) {
      out.push_back(p + ".residual");
    }
  }
}

void append_predicted(names_t& out, const Model& m) {
  const outcome_form form = form_of(m);
  for (const std::string& p : m.names()) {
    if (form.variance_term || form.missing_term) {
      out.push_back(p + ".predicted");
    } else if (any_of(form.type, {data::continuous, data::count, 6, data::latent,
                                  data::scale})) {
      out.push_back(p + ".predicted");
    } else if (form.type == data::ordinal) {
      if (m.link == model::link_probit) {
        for (const double c : m.outcomes.front().variable->values)
          out.push_back(p + "." + category_text(c) + ".probability");
      }
      out.push_back(p + ".predicted");
    } else if (form.type == data::nominal) {
      for (const std::string& v : m.outcomes.front().variable->names())
        out.push_back(v + ".probability");
    }
  }
}

// A define whose expression is empty has no tree in the outcome set, and so
// no column: the same test the model list applies when it hands out trees.
bool has_tree(const ModelList& models, const ModelList::define& d) {
  if (!models.defines) return false;
  const evaluate::defines::entry* found = models.defines->find(d.first);
  return found != nullptr && !found->second.text.empty();
}

// Only these data types get a covariate model.
bool has_model_class(const data::variable& v) {
  return v.type == data::continuous || v.type == data::ordinal || v.type == data::nominal ||
         v.type == data::latent;
}

}  // namespace

std::vector<std::string> Mcmc::dataNames(const VariableList& list, const ModelList& models,
                                         const bool& latent, const bool& predicted,
                                         const bool& residual) const {
  names_t out;
  for (const auto& var : list.variables) {
    if (var->type == data::intercept) break;
    out.push_back(var->name);
  }

  if (latent) {
    if (outcomes) {
      for (const Model& m : models.models) append_outcome_latent(out, m);
    }
    const auto identifiers = list.id();  // lowest cluster level first
    std::size_t i = 0;
    for (const auto& var : list.covarAndOutMeans()) {
      if (var->fixed() || !has_model_class(*var)) continue;
      if (i >= covariate_models.size())
        throw error_debug("The variable \"" + var->name + "\" has no covariate model.");
      const Variable& model = *covariate_models[i++];
      const names_t columns = var->names();
      if (model.kind > 0) {
        for (const std::string& x : columns) out.push_back(x + ".latent");
      }
      for (std::uint32_t n = 1; n <= model.levels_above; ++n) {
        if (n < model.level_skipped.size() && model.level_skipped[n]) continue;
        const std::size_t level = model.own_level + n;
        if (level == 0 || level > identifiers.size())
          throw error_debug("No cluster identifier for the means of \"" + var->name + "\".");
        const std::string cluster = identifiers[level - 1]->name;
        for (const std::string& x : columns) out.push_back(x + ".mean[" + cluster + "]");
      }
    }
    if (i != covariate_models.size())
      throw error_debug("The covariate models do not match the covariate variables.");
  }

  if (!outcomes) return out;
  if (residual) {
    for (const Model& m : models.models) append_residual(out, m);
  }
  if (predicted) {
    for (const Model& m : models.models) append_predicted(out, m);
  }
  for (const ModelList::define& d : models.model_defines) {
    if (has_tree(models, d)) out.push_back(d.first);
  }
  return out;
}

}  // namespace sem
}  // namespace velto
