/*
 * Turns a walk over a fitted model's parameters into rows of three quoted texts and a number.
 * Building label_file writes the heading row, and the inherited walk() then calls the private
 * overrides, which write through line(). Rows depend on state left by earlier callbacks:
 * category() or covariate_begin() sets the group, and parameter() or level_begin() sets the kind,
 * so the order of calls decides what a row says. Category texts of nominal covariates are read
 * from the sampler through values_, which covariate_begin() must have set first.
 */
#include "sem/sampler/mcmc.hpp"

#include <string>
#include <vector>

#include "core/error.hpp"
#include "model/model_list.hpp"
#include "results/parameter_label_text.hpp"
#include "results/parameter_label_walk.hpp"

namespace velto {
namespace sem {

namespace {

/// The label file: one quoted line of group, kind and label per parameter.
class label_file : public parameter_label_walk {
 public:
  // The heading row is written on construction, so it comes before any row of the walk and is
  // there even if the walk visits nothing.
  label_file(FILE* out, const Mcmc& mcmc) : out_(out), mcmc_(mcmc) {
    line("latent", "latent", "latent", 0);
  }

 private:
  FILE* out_;
  const Mcmc& mcmc_;
  std::string group_;
  std::string kind_;
  std::string model_name_;
  // Borrowed from mcmc_.nominal_categories and null unless the current covariate is nominal.
  // value() dereferences it, so callbacks must test c.model.nominal before asking for a category
  // text.
  const arma::Col<double>* values_ = nullptr;

  void line(const std::string& group, const std::string& kind, const std::string& label,
            unsigned number) const {
    std::fprintf(out_, "\"%s\" \"%s\" \"%s\" %i\n", group.c_str(), kind.c_str(), label.c_str(),
                 static_cast<int>(number));
  }

  void correlation(const std::string& label, unsigned number, bool) override {
    line(label, label, label, number);
  }

  void extra(const std::string& name, unsigned number, bool, bool) override {
    line(name, name, name, number);
  }

  void model_begin(const Model& model, const ModelList&) override { model_name_ = model.name(); }

  // A null name puts the rows under the model's own name, which model_begin() must have stored.
  // Clearing the kind keeps the last kind of one category from leaking into the next.
  void category(const Model&, const std::string* name) override {
    group_ = name != nullptr ? *name : model_name_;
    kind_.clear();
  }

  // The kind is sticky: a label with no section prefix keeps the kind of the last prefixed label
  // in its category. After a coefficients label, for example, unprefixed labels are also written
  // as "Beta" until another prefix or category() changes it.
  void parameter(const std::string& label, unsigned number) override {
    switch (prefix_section(label)) {
      case section::variances:
        kind_ = "Variance";
        break;
      case section::coefficients:
        kind_ = "Beta";
        break;
      case section::thresholds:
        kind_ = "Threshold";
        break;
      case section::transformation:
        kind_ = "Transform";
        break;
      case section::none:
        break;
    }
    const std::string text = without_prefix(label);
    // The test is on kind_ and not on the section, so unprefixed labels that follow a variance
    // label also pass through variance_label().
    line(group_, kind_, kind_ == "Variance" ? variance_label(text) : text, number);
  }

  void standardized(const std::string& label, unsigned number, standardized_kind kind,
                    bool) override {
    // This text stays for a kind that none of the three tests below matches.
    const char* text = "Correlations";
    if (kind == standardized_kind::exponentiated) text = "Exponentiated Coefficients";
    if (kind == standardized_kind::odds_ratio) text = "Odds Ratio";
    if (kind == standardized_kind::standardized) text = "Standardized Beta";
    line(group_, text, label, number);
  }

  void rsquare(const std::string& label, unsigned number, bool) override {
    // The first four characters are dropped, so a label of seven keeps its last three. The length
    // test is needed because substr throws when its start lies beyond the end.
    line(group_, "R2", label.size() < 4 ? std::string() : label.substr(4), number);
  }

  void model_end() override {}

  unsigned categories(const covariate& c) const override {
    return static_cast<unsigned>(c.model.columns.n_elem);
  }

  void covariate_begin(const covariate& c, bool) override {
    group_ = c.variable.name;
    values_ = nullptr;
    if (!c.model.nominal) return;
    // For a nominal covariate the group is cut at the last '#', so "x#2" becomes "x". The error
    // text below still uses the full name.
    const std::size_t hash = group_.rfind('#');
    if (hash != std::string::npos) group_.erase(hash);
    // value() reads one place past the dummy code's index to skip the reference, so K codes need
    // at least K + 1 values. With 3 codes the highest index read is 3, which takes 4 values.
    if (c.nominal_index >= mcmc_.nominal_categories.size() ||
        mcmc_.nominal_categories[c.nominal_index].n_elem <= c.model.columns.n_elem) {
      throw error_debug("The nominal covariate " + c.variable.name +
                        " has fewer category values than dummy codes plus the reference.");
    }
    values_ = &mcmc_.nominal_categories[c.nominal_index];
  }

  // The value of category `category` (0 the first dummy code, after the reference).
  double value(unsigned category) const { return (*values_)(category + 1); }
  std::string text(unsigned category) const {
    const double v = value(category);
    return category_value_text(v, whole_category_value(v));
  }

  void grand_mean(const covariate& c, unsigned category, unsigned number) override {
    if (!c.model.nominal) {
      line(group_, "Grand Mean", "Grand Mean", number);
      return;
    }
    const std::string kind = "Grand Mean#" + text(category);
    line(group_, kind, kind, number);
  }

  // The level stays in kind_ for the slope and variance rows that follow, until the next
  // level_begin() or parameter().
  void level_begin(const covariate&, unsigned level) override {
    kind_ = "Level-" + std::to_string(level);
  }

  void slope(const covariate& c, unsigned, unsigned category, const std::string& predictor,
             unsigned number) override {
    line(group_, kind_, c.model.nominal ? "#" + text(category) + " ~ " + predictor : predictor,
         number);
  }

  void category_variance(const covariate&, unsigned, unsigned row, unsigned col,
                         unsigned number) override {
    const double r = value(row);
    const double k = value(col);
    // Both values share one format: if either is not whole, neither is written as a whole number.
    const bool integers = whole_category_value(r) && whole_category_value(k);
    // The column's value comes first in a covariance: row value 3 and column value 2 give
    // Cov(#2,#3). The diagonal becomes a Var label with a single value.
    const std::string label = row == col ? "Var(#" + category_value_text(r, integers) + ")"
                                         : "Cov(#" + category_value_text(k, integers) + ",#" +
                                               category_value_text(r, integers) + ")";
    line(group_, kind_, label, number);
  }

  void residual_variance(const covariate&, unsigned, unsigned number) override {
    line(group_, kind_, "Residual Var.", number);
  }

  void threshold(const covariate&, unsigned t, unsigned number, bool) override {
    line(group_, "Threshold", "Tau " + std::to_string(t), number);
  }
};

}  // namespace

// The stream is neither flushed nor closed here, so it stays the caller's to finish. An error
// thrown during the walk leaves the rows written so far in it.
void Mcmc::printParameterLabelsFile(FILE* out, const VariableList& list,
                                    const ModelList& models) const {
  if (out == nullptr) throw error_debug("Mcmc::printParameterLabelsFile: no output stream.");
  label_file file(out, *this);
  file.walk(*this, list, models, outcomes != nullptr);
}

}  // namespace sem
}  // namespace velto
