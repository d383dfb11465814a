#ifndef VELTO_MODEL_MODEL_LIST_HPP
#define VELTO_MODEL_MODEL_LIST_HPP

#include "core/variable.hpp"
#include "core/variable_list.hpp"
#include "evaluate/defines.hpp"
#include "evaluate/node.hpp"
#include "model/any_variable.hpp"
#include "model/autosolver_info.hpp"
#include "model/block.hpp"
#include "model/codes.hpp"
#include "model/combination.hpp"
#include "model/constraint_info.hpp"
#include "model/model.hpp"
#include "model/parameter_info.hpp"
#include "model/scale_info.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace velto {

// --- wald ---
namespace model {
class waldtest;
}
// --- end wald ---

/// The parsed model of one run (or of one side of a Wald test): its equations
/// in list order with their blocks, the table of names known to MODEL defines
/// and the MODEL defines themselves. Models are addressed by model index, the
/// 0-based position in `models`; every list of model indexes it returns is
/// ascending and without repeats.
class ModelList {
 public:
  /// One MODEL define: its lower-case name and the defined expression.
  using define = std::pair<std::string, model::combinationOfAnyVariable>;

  std::vector<Model> models;
  /// Shared with the block map the list was made from, so that block names
  /// registered by the script reader are known here.
  block::map blocks;
  /// The run's defined names. Every model of the list keeps a plain pointer
  /// to this table, and copies of the list share it.
  std::shared_ptr<evaluate::defines> defines;
  std::vector<define> model_defines;

  /// An empty list with its own block table and defines table.
  ModelList();
  /// An empty list sharing the block table of `blocks`, with a new defines table.
  explicit ModelList(const block::map& blocks);

  /// Parses one statement into a model, appends it and stamps it with its
  /// block. `error_debug` "Block doesn't exist!" for a block the table lacks
  /// (the model stays appended).
  void add_model(const block::one_model& statement, const VariableList& variables);
  /// Adds one regression statement; several outcomes become one equation
  /// each, in braces with the same predictors, otherwise each outcome on
  /// the ones written after it. Equations added before a failure stay.
  void add_seq(const block::one_model& statement, const VariableList& variables);

  /// For each member of a multivariate block, the position of the member's
  /// outcome model counted without PARAMETER computations; empty for a model
  /// that is not a block.
  std::vector<unsigned> find_multi(const Model& block) const;
  /// Index of the block holding one of the model's outcomes; -1 when none or
  /// when the model is itself a block.
  int has_multi(const Model& m) const;
  /// Index of the first block that holds the term as a member, or -1.
  int has_multi(const model::anyVariable& term) const;
  /// Indexes of the models that hold the term.
  std::vector<unsigned> subset(const model::anyVariable& term, const bool& with_outcomes) const;
  /// Indexes of the models that hold a term of `var` of that kind.
  std::vector<unsigned> subset(const std::shared_ptr<data::variable>& var, const model::type& kind,
                               const bool& with_outcomes) const;
  /// Indexes of the multivariate blocks.
  std::vector<unsigned> subset_multi() const;
  /// The variables of the terms of one kind in every model and define, in
  /// order of variable index (ties in order of appearance), each once.
  std::vector<std::shared_ptr<data::variable>> variables(const model::type& kind,
                                                        const bool& with_outcomes) const;
  /// The first model with a plain or phantom outcome term of `var`; `error`
  /// "Variable not found: '<name>'" when there is none.
  const Model& operator[](const std::shared_ptr<data::variable>& var) const;
  /// The labels of the residual correlations at one level: every pair of the
  /// level's outcome names, in order.
  std::vector<std::pair<std::string, std::string>> rcorr_names(unsigned level) const;
  /// One record per variance model, pairing it with its outcome model.
  std::vector<model::scale_info> scale_pairs() const;

  /// Rows the model owns in the chain's parameter vector, which the printed
  /// estimates and the Wald tests index: one for a phantom correlation or a
  /// PARAMETER statement or computation; otherwise its parameter, standardized
  /// and R-squared labels, once per dummy code of a nominal outcome.
  static unsigned estimate_rows(const Model& m);
  /// The inclusive range of rows of the first model matching `m` (same link,
  /// every outcome among `m`'s); `error_debug` "No model found for wald test".
  std::pair<unsigned, unsigned> estimates_span(const Model& m) const;

  /// Refuses two models of one dependent variable of which one transforms it
  /// inline and the other does not.
  void checkTransform() const;
  /// Each MODEL define as "name = expression", `separator` added each time the
  /// line passes another multiple of `width` characters.
  std::vector<std::string> definitions(std::uint32_t width, const std::string& separator) const;
  /// The simplified tree of each MODEL define found in the defines table
  /// (null for one without text); the caller owns them.
  std::vector<evaluate::node*> get_evaluates() const;
  /// Binds every name a MODEL define read before its data column existed to
  /// that column, now that the columns exist.
  void update_def();

  // --- cleanup ---
  // Normalisation passes the MODEL reader runs after the last statement, in
  // this order: checkMissingModels, checkFactorModels (not for WALDTEST
  // lists), reduce, optimize, sort; the last three each under their run-wide
  // switch in sem::defaults.

  /// Adds "name ~ 1" in block "model" for every missing-data indicator used
  /// as a predictor without an equation of its own, and queues one warning
  /// naming them.
  void checkMissingModels(const VariableList& variables);
  /// Adds "name ~ 1" in block "model" for every latent variable without an
  /// equation, and queues one warning naming them.
  void checkFactorModels(const VariableList& variables);
  /// Folds each later equation of an outcome into the nearest earlier one of
  /// the same link (never across the imputation block), then attaches every
  /// variance model to the model of its outcome.
  void reduce();
  /// Gathers outcome models joined by residual correlations into
  /// multivariate blocks, fixes the missing pair correlations of a block at
  /// zero and erases the phantom models the blocks absorb.
  void optimize();
  /// Stable sort of the models by `Model::operator<`.
  void sort();
  /// Position of the multivariate block holding an outcome of the model at
  /// `position`; -1 when none or when that model is itself a block.
  int has_multi(const unsigned& position) const;
  // --- end cleanup ---

  // --- wald ---
  /// This (full) list minus the restricted list of a WALDTEST command: one
  /// difference per restricted model, paired with the first full model of
  /// its outcome and link (a linear outcome also with a variance-modelled
  /// one), spans set. `error` with the text of the first failing pair.
  model::waldtest operator-(const ModelList& restricted) const;
  /// The inclusive range of rows of the model at `position`; `error_debug`
  /// "No model found for wald test" when there is no such model.
  std::pair<unsigned, unsigned> estimates_span_at(std::size_t position) const;
  // --- end wald ---

  // --- generated quantities ---
  // What the outcome set needs to know to build shared parameters: the named
  // quantities expressions may read, where each labelled parameter enters,
  // and what the conjugate autosolver can draw directly.

  /// The table of named quantities: each single-outcome model's variance
  /// quantities, every label (its value leaf holds the start value) and every
  /// PARAMETER computation. New value nodes on each call. Passes on the
  /// errors of `constraintInfo` and of the computations.
  model::parameter_map generate_map() const;
  /// The distinct labelled parameters, sorted by label; of several with one
  /// label the first in list order.
  std::vector<model::parameter> constraints() const;
  /// Every place the label of `p` enters, in model order. `error` when a
  /// random-effect variance or a residual correlation label is used more
  /// than once.
  std::vector<model::constraint_info> constraintInfo(const model::parameter& p) const;
  /// The loadings of a phantom variable; empty for any other variable.
  std::vector<model::constraint_info> constraintInfo(
      const std::shared_ptr<data::variable>& var) const;
  /// The variance quantities a sampler must compute, model by model.
  std::vector<model::constraint_info> varianceInfo() const;
  /// The models that contribute to a conjugate draw of the predictor `term`;
  /// empty when the autosolver cannot draw it.
  std::vector<model::autosolver_info> autosolverInfo(const model::anyVariable& term) const;
  /// The same for a labelled parameter: all normal or all inverse-gamma
  /// contributions, else empty.
  std::vector<model::autosolver_info> autosolverInfo(const model::parameter& p) const;
  // --- end generated quantities ---

  // --- reader ---
  // MODEL defines and PARAMETER statements, added after the MODEL command is
  // read and its clean-up has run. The implicit destructor releases
  // `model_defines`, `defines`, `blocks` and `models` in that order.

  /// Checks one MODEL define "name = expression", records the data columns it
  /// reads (marking their variables as covariates) and defines the name.
  void add_define(const block::one_model& statement, const VariableList& variables);
  /// One model per name of "name ... ~ distribution(input1, input2)", in
  /// block "#_parameter".
  void add_parameter(const std::string& statement);
  /// One model per name of "name ... = computation", in block "#_computation".
  void add_computation(const std::string& statement);
  // --- end reader ---
};

}  // namespace velto

#endif
