// The report's data and model information: identifiers, sample and cluster
// sizes, dummy codes, missing-data patterns, then the variables of the
// imputation model or the model information, and the warning on predictors
// excluded at a cluster level.

#include "sem/sampler/mcmc.hpp"

#include <array>
#include <cstdio>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/error.hpp"
#include "core/random_variable.hpp"
#include "core/variable.hpp"
#include "core/warning.hpp"
#include "model/block.hpp"
#include "model/correlation.hpp"
#include "model/model.hpp"
#include "model/model_list.hpp"

namespace velto {
namespace sem {
namespace {

using var_ptr = std::shared_ptr<data::variable>;

// Names joined by blanks, broken onto a new line once the current line
// would pass 65 characters; the line count includes the breaks' text.
class name_list {
 public:
  // `continuation` is the complete text of a break, newline and indentation included.
  explicit name_list(const std::string& continuation) : continuation_(continuation) {}

  void add(const std::string& name) {
    // Tested before the name is added and without regard to its length: the first break comes once
    // the text is longer than 40 characters, the second once it is longer than 105. Since the
    // breaks' own text counts too, a longer indentation leaves less room for names.
    if (65 * lines_ < text_.size() + 25) {
      text_ += continuation_;
      ++lines_;
    }
    // The blank also precedes the first name, which is why the formats that take a list put no
    // blank of their own before it.
    text_ += " " + name;
  }
  bool empty() const { return text_.empty(); }
  const char* c_str() const { return text_.c_str(); }

 private:
  std::string continuation_;
  std::string text_;
  // Number of lines begun so far, starting at 1 for the line the list opens on.
  std::size_t lines_ = 1;
};

// "[n]  text" with the closing brackets of numbers up to five digits aligned.
void numbered_line(FILE* out, int number, const std::string& text) {
  const int digits = static_cast<int>(std::to_string(number).size());
  // Number 7 gets four blanks and 12 gets three. From five digits on there is no padding; the test
  // also keeps a negative difference from turning into a huge unsigned length.
  const std::string pad(digits < 5 ? static_cast<std::size_t>(5 - digits) : 0, ' ');
  std::fprintf(out, "%s[%i]  %s\n", pad.c_str(), number, text.c_str());
}

// `format` must hold exactly one %s, as the list's text is its only argument.
void print_if(FILE* out, const char* format, const name_list& list) {
  if (!list.empty()) std::fprintf(out, format, list.c_str());
}

// The fixed variables, then the six predictor lists, each non-empty one in
// its own format.
void print_lists(FILE* out, const std::array<const char*, 7>& formats, const name_list& fixed,
                 const std::vector<name_list>& predictors) {
  print_if(out, formats[0], fixed);
  // Format 0 belongs to the fixed variables, so predictor list k uses format k + 1, and
  // `predictors` may hold six lists at most.
  for (std::size_t k = 0; k < predictors.size(); ++k) print_if(out, formats[k + 1], predictors[k]);
}

}  // namespace

// Builds the name lists first and then writes the sections in order. Whether outcome models exist
// decides between the short imputation section and the full model information; the data section
// before and the warning after are common to both.
void Mcmc::printInfo(FILE* out, const VariableList& list, const ModelList& models) const {
  const bool with_outcomes = static_cast<bool>(outcomes);
  // Matches the width of the labels in front of a list, 25 characters in the imputation section
  // and 27 in the model section, so that wrapped names line up under the first one.
  const std::string continuation = "\n" + std::string(with_outcomes ? 27 : 25, ' ');

  // Non-fixed variables in the list's order, which must be the order of `covariate_models`: from
  // here on index m means the same variable in both. The sizes have to be equal, otherwise names
  // would be attached to the wrong models.
  std::vector<var_ptr> modelled;
  for (const var_ptr& v : list.covarAndOutMeans()) {
    if (!v->fixed()) modelled.push_back(v);
  }
  if (modelled.size() != covariate_models.size())
    throw error_debug("Information report: " + std::to_string(covariate_models.size()) +
                      " covariate models for " + std::to_string(modelled.size()) +
                      " modelled variables.");
  std::vector<var_ptr> fixed_covariates;
  for (const var_ptr& v : list.subset(data::usage_covariate)) {
    // Dummy codes are left out as entries of their own.
    if (v->type != data::dummy_code && v->fixed()) fixed_covariates.push_back(v);
  }

  // Step 1: the name lists.
  name_list fixed_names(continuation);
  for (const var_ptr& v : fixed_covariates) fixed_names.add(v->name);

  // By completeness, then type: continuous, ordinal, nominal.
  std::vector<name_list> predictors(6, name_list(continuation));
  for (std::size_t m = 0; m < covariate_models.size(); ++m) {
    const var_ptr& v = modelled[m];
    // The model of an outcome serves its means, so the outcome is not listed as a predictor.
    if (v->usage() == data::usage_outcome) continue;
    int slot;
    switch (v->type) {
      case data::continuous: slot = 0; break;
      case data::ordinal: slot = 1; break;
      case data::nominal: slot = 2; break;
      // This `continue` acts on the enclosing loop, so a variable of another type is left out and
      // `slot` is always set when it is used below.
      default: continue;
    }
    // The first three lists are complete variables, the last three incomplete ones. An incomplete
    // ordinal variable goes to 3 + 1 = 4, which `print_lists` pairs with format 5.
    predictors[(covariate_models[m]->has_missing ? 3 : 0) + slot].add(v->name);
  }

  name_list means_grand(continuation), means_group(continuation), means_none(continuation);
  for (std::size_t m = 0; m < covariate_models.size(); ++m) {
    const Variable& model = *covariate_models[m];
    // Kind 0 has no latent means to report; 2 and 3 are grand and group mean centering, and any
    // other kind is listed as uncentered.
    if (model.means_kind == 0) continue;
    name_list& target = model.means_kind == 2 ? means_grand
                        : model.means_kind == 3 ? means_group
                                                : means_none;
    // The name is added once per model column, so a variable with two columns appears twice in the
    // list.
    for (arma::uword k = 0; k < model.columns.n_elem; ++k) target.add(modelled[m]->name);
  }

  name_list centred_grand(continuation), centred_group(continuation);
  for (std::size_t m = 0; m < covariate_models.size(); ++m) {
    const Variable& model = *covariate_models[m];
    for (arma::uword k = 0; k < model.columns.n_elem; ++k) {
      if (model.centering_kind == 2) centred_grand.add(modelled[m]->name);
      if (model.centering_kind == 3) centred_group.add(modelled[m]->name);
    }
  }
  // Fixed covariates have no covariate model, so their centering is read from the variable itself,
  // and each is named once.
  for (const var_ptr& v : fixed_covariates) {
    if (v->centered() == data::center_grand) centred_grand.add(v->name);
    if (v->centered() == data::center_group) centred_group.add(v->name);
  }

  // Steps 2 to 7: the data.
  std::fprintf(out, "\nDATA INFORMATION:\n\n");
  const std::vector<var_ptr> identifiers = list.id();
  // Identifiers start at the second level, so entry 0 is level 2.
  for (std::size_t k = 0; k < identifiers.size(); ++k)
    std::fprintf(out, "  Level-%i identifier:       %s\n", static_cast<int>(k) + 2,
                 identifiers[k]->name.c_str());
  // The cast makes the argument fit %llu whatever integer width the matrix library uses for its
  // sizes.
  std::fprintf(out, "  Sample Size:              %llu\n",
               static_cast<unsigned long long>(data.n_rows));
  if (cluster_counts) {
    for (std::size_t k = 0; k < cluster_counts->size(); ++k)
      std::fprintf(out, "  Level-%i Clusters:         %i\n", static_cast<int>(k) + 2,
                   static_cast<int>((*cluster_counts)[k]));
  }
  // Holds the heading back until a nominal variable that is really in use turns up; without one,
  // the section does not appear at all.
  bool first_nominal = true;
  for (const var_ptr& v : list.subset(data::nominal)) {
    if (v->usage() == data::usage_none) continue;
    if (first_nominal) std::fprintf(out, "  Nominal Dummy Codes:\n\n");
    first_nominal = false;
    name_list codes(continuation);
    for (const std::string& name : v->names()) codes.add(name);
    std::fprintf(out, "       %18s =%s\n", v->name.c_str(), codes.c_str());
  }

  std::fprintf(out, "  Missing Data Info:\n");
  std::vector<std::string> pattern_names;
  for (const var_ptr& v : list.modelvars()) pattern_names.push_back(v->name);
  // Percentages keyed by variable name, filled from the outcome models and the covariate models
  // and handed to the pattern table together.
  std::unordered_map<std::string, double> percents;
  if (with_outcomes) {
    const std::vector<double> outcome_percents = outcomes->getMissingPercents();
    std::size_t next = 0;
    for (const Model& model : models.models) {
      const int kind = model.kind();
      for (const std::string& name : model.names()) {
        if (next >= outcome_percents.size())
          throw error_debug("Information report: the outcome models give " +
                            std::to_string(outcome_percents.size()) +
                            " missing percentages for more outcomes.");
        // The percentages form one flat sequence over the models and their names. The index moves
        // on for every name, also for kinds whose value is not kept, because otherwise later
        // outcomes would get their neighbours' values.
        const double value = outcome_percents[next++];
        if (kind == data::continuous || kind == data::ordinal || kind == data::count ||
            kind == data::nominal)
          percents[name] = value;
      }
    }
  }
  for (std::size_t m = 0; m < covariate_models.size(); ++m) {
    // Means models of outcomes are passed over, so the percentage found for the outcome itself is
    // kept.
    if (modelled[m]->usage() == data::usage_covariate)
      percents[modelled[m]->name] = covariate_models[m]->getMissingPercent();
  }
  missing_patterns.print(out, pattern_names, percents);

  const unsigned covariate_estimated = getCovariateEstimatedNParams();

  if (!with_outcomes) {
    // Step 8: the variables of the imputation model.
    std::fprintf(out, "\n\nVARIABLES IN IMPUTATION MODEL:\n\n");
    print_lists(out,
                {"  Fixed variables:       %s\n", "  Complete continuous:   %s\n",
                 "  Complete ordinal:      %s\n", "  Complete nominal:      %s\n",
                 "  Incomplete continuous: %s\n", "  Incomplete ordinal:    %s\n",
                 "  Incomplete nominal:    %s\n"},
                fixed_names, predictors);
    std::fprintf(out, "\n  NUMBER OF PARAMETERS\n");
    std::fprintf(out, "    Imputation Models:      %i\n", static_cast<int>(covariate_estimated));
  } else {
    // Step 9: the model information.
    std::fprintf(out, "\n\nMODEL INFORMATION:\n\n");
    std::fprintf(out, "  NUMBER OF PARAMETERS\n");
    std::fprintf(out, "    Outcome Models:         %i\n",
                 static_cast<int>(outcomes->n_estimated()));
    const unsigned computations = outcomes->n_computations();
    // Left out when there are none, whereas the other two counts are shown even if zero.
    if (computations != 0)
      std::fprintf(out, "    Generated Parameters:   %i\n", static_cast<int>(computations));
    std::fprintf(out, "    Predictor Models:       %i\n", static_cast<int>(covariate_estimated));
    std::fprintf(out, "\n");

    if (!sampling_weights.combined.is_empty()) {
      std::fprintf(out, "  SAMPLING WEIGHTS\n");
      // Stored levels count from the top and printed ones from the bottom: with two levels, stored
      // 1 becomes Level-1 and stored 0 becomes Level-2. Converting before the subtraction keeps
      // the arithmetic signed.
      for (const var_ptr& v : list.weights())
        std::fprintf(out, "    Level-%i:                %s\n",
                     static_cast<int>(levels) - static_cast<int>(v->level), v->name.c_str());
      std::fprintf(out, "\n");
    }

    // The heading needs at least one non-empty list, because `print_if` drops empty ones and would
    // leave the heading standing alone.
    bool any_predictor = !fixed_names.empty();
    for (const name_list& l : predictors) any_predictor = any_predictor || !l.empty();
    if (any_predictor) {
      std::fprintf(out, "  PREDICTORS\n");
      print_lists(out,
                  {"    Fixed variables:       %s\n", "    Complete continous:    %s\n",
                   "    Complete ordinal:      %s\n", "    Complete nominal:      %s\n",
                   "    Incomplete continuous: %s\n", "    Incomplete ordinal:    %s\n",
                   "    Incomplete nominal:    %s\n"},
                  fixed_names, predictors);
      std::fprintf(out, "\n");
    }

    std::vector<var_ptr> factors;
    for (const var_ptr& v : list.subset(data::latent)) {
      if (v->usage() != data::usage_none) factors.push_back(v);
    }
    if (!factors.empty()) {
      std::fprintf(out, "  FACTORS\n");
      name_list level1(continuation);
      for (const var_ptr& f : factors) {
        // The lowest level has no identifier; its stored number equals the number of identifiers,
        // for instance 1 in a model with one cluster level.
        if (f->level == identifiers.size()) level1.add(f->name);
      }
      print_if(out, "    Level-1:               %s\n", level1);
      // Higher levels are matched through the identifier's stored level and not its position,
      // which only supplies the printed number. Levels without factors get no line.
      for (std::size_t k = 0; k < identifiers.size(); ++k) {
        name_list at_level(continuation);
        for (const var_ptr& f : factors) {
          if (f->level == identifiers[k]->level) at_level.add(f->name);
        }
        if (!at_level.empty())
          std::fprintf(out, "    Level-%i:               %s\n", static_cast<int>(k) + 2,
                       at_level.c_str());
      }
      std::fprintf(out, "\n");
    }

    if (!centred_grand.empty() || !centred_group.empty()) {
      std::fprintf(out, "  CENTERED PREDICTORS\n");
      print_if(out, "    Grand Mean Centered:   %s\n", centred_grand);
      print_if(out, "    Group Mean Centered:   %s\n", centred_group);
      std::fprintf(out, "\n");
    }

    if (!means_grand.empty() || !means_group.empty() || !means_none.empty()) {
      std::fprintf(out, "  LATENT CLUSTER MEANS\n");
      print_if(out, "    Grand Mean Centered:   %s\n", means_grand);
      print_if(out, "    Group Mean Centered:   %s\n", means_group);
      print_if(out, "    Uncentered:            %s\n", means_none);
      std::fprintf(out, "\n");
    }

    const std::vector<data::random*> effects = data::random::convert(list.subset(data::ranef));
    if (!effects.empty()) {
      std::fprintf(out, "  NAMED RANDOM EFFECTS\n");
      for (std::size_t k = 0; k < effects.size(); ++k)
        numbered_line(out, static_cast<int>(k) + 1, effects[k]->effect.fullline());
      std::fprintf(out, "\n");
    }

    // Wrapped definitions and commands continue under an indentation of 17 blanks, whichever
    // section prints them.
    const std::string separator = "\n" + std::string(17, ' ');
    const std::vector<std::string> definitions = models.definitions(65, separator);
    if (!definitions.empty()) {
      std::fprintf(out, "  DEFINED VARIABLES\n");
      for (std::size_t k = 0; k < definitions.size(); ++k)
        numbered_line(out, static_cast<int>(k) + 1, definitions[k]);
      std::fprintf(out, "\n");
    }

    std::fprintf(out, "  MODELS\n");
    // Starting from the default block name means models in that block are listed directly under
    // "MODELS" without a heading of their own.
    std::string block = block::predef::model;
    // Parameter and computation models are set aside here and printed in their own sections
    // further down. The pointers refer to elements of `models.models`, which stays unchanged
    // during the report.
    std::vector<const Model*> priors, generated;
    int number = 0;
    for (const Model& model : models.models) {
      // A heading is written whenever the block name changes from one model to the next, so models
      // of a block must be adjacent to share one. The parameter, computation and unnamed blocks
      // update the current name but print nothing.
      if (model.blockName != block) {
        block = model.blockName;
        if (block != block::predef::parameter && block != block::predef::computation &&
            block != block::predef::none)
          std::fprintf(out, "\n   %s:\n", block.c_str());
      }
      // `number` grows only in the branches that print, so the models set aside leave no gaps in
      // the numbering.
      switch (model.kind()) {
        case data::phantom:
          numbered_line(out, ++number, correlationParse(model, list));
          break;
        case data::parameter: priors.push_back(&model); break;
        case data::computation: generated.push_back(&model); break;
        default: numbered_line(out, ++number, model.command(65, separator));
      }
    }
    std::fprintf(out, "\n");
    if (!priors.empty()) {
      // Numbering restarts at 1 here, and again for the generated parameters.
      std::fprintf(out, "  PRIORS SPECIFIED\n");
      for (std::size_t k = 0; k < priors.size(); ++k)
        numbered_line(out, static_cast<int>(k) + 1, priors[k]->command(65, separator));
      std::fprintf(out, "\n");
    }
    if (!generated.empty()) {
      std::fprintf(out, "  GENERATED PARAMETERS\n");
      for (std::size_t k = 0; k < generated.size(); ++k)
        numbered_line(out, static_cast<int>(k) + 1, generated[k]->command(65, separator));
      std::fprintf(out, "\n");
    }
  }

  // Step 10: predictors without a component at a cluster level.
  std::string warning;
  std::vector<std::string> column_names;
  // Entry j describes level j + 2, since the lowest level has no such entry.
  for (std::size_t j = 0; j < level_variance.size(); ++j) {
    const arma::Col<uword>& has_level = level_variance[j];
    for (arma::uword c = 0; c < has_level.n_elem; ++c) {
      // A zero marks a column without a component at this level. Columns flagged as fixed are
      // passed over, and a column past the end of `column_fixed` counts as not fixed.
      if (has_level[c] != 0 || (c < column_fixed.size() && column_fixed[c] != 0)) continue;
      // The introduction and the column names are prepared at the first excluded column, so an
      // empty `warning` afterwards means that nothing was excluded.
      if (warning.empty()) {
        warning =
            "WARNING: Excluding the following variables as predictors at the listed level.\n"
            "         Their latent cluster means will not be estimated at the listed level.\n\n";
        column_names = data::convert_string(list.covarAndOutMeans());
      }
      if (c >= column_names.size())
        throw error_debug("Information report: covariate column " + std::to_string(c) +
                          " has no name.");
      warning += "           Variable \"" + column_names[c] + "\" excluded from level-" +
                 std::to_string(j + 2) + ".\n";
    }
  }
  if (!warning.empty()) {
    warning +=
        "\n"
        "         These variables are orthogonal to all variables at that level\n"
        "         (e.g., because they lack variation at that level).";
    // All exclusions go out as one message through the warning buffer, not to `out`.
    warning::buffer.push_back(warning);
  }
}

}  // namespace sem
}  // namespace velto
