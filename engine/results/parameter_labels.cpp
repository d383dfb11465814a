/*
 * Prints the numbered table of parameter labels with the burn-in PSR values of the last comparison
 * windows. The work takes two passes over the same walk: a silent one that counts the parameters
 * and brings out inconsistent inputs, then one that prints. Between them the count is checked
 * against the columns of the PSR matrix, because a parameter's number selects its column. The
 * printing pass keeps a little state between hooks, such as the current section and the category
 * names, so it relies on the walk calling the hooks that begin a model, category or covariate
 * before those for its items.
 */
#include "sem/sampler/mcmc.hpp"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "evaluate/parser.hpp"
#include "model/model_list.hpp"
#include "results/parameter_label_walk.hpp"
#include "results/summary.hpp"

namespace velto {
namespace sem {

namespace {

constexpr unsigned max_windows = 5;
// Labels this long or longer are wrapped at expression tokens.
constexpr std::size_t wrap_at = 30;
// Most characters the first line of a wrapped label takes.
constexpr std::size_t first_line = 29;
// A continuation line is filled to fewer characters than this, so several tokens share a line only
// up to 27.
constexpr std::size_t continuation = 28;

// Gives 1 for 0 to 9, since the loop then never runs; 1234 is divided three times and gives 4.
int decimal_digits(std::uint64_t n) {
  int digits = 1;
  for (; n >= 10; n /= 10) ++digits;
  return digits;
}

/// The table's walk without output: its number of parameters.
class label_count : public parameter_label_walk {
  void correlation(const std::string&, unsigned, bool) override {}
  void extra(const std::string&, unsigned, bool, bool) override {}
  void model_begin(const Model&, const ModelList&) override {}
  void category(const Model&, const std::string*) override {}
  void parameter(const std::string&, unsigned) override {}
  void standardized(const std::string&, unsigned, standardized_kind, bool) override {}
  void rsquare(const std::string&, unsigned, bool) override {}
  void model_end() override {}
  // Must agree with label_table::categories. A different count here would make the size check in
  // printParameterLabels test the wrong number of columns.
  unsigned categories(const covariate& c) const override {
    return static_cast<unsigned>(c.variable.names().size());
  }
  void covariate_begin(const covariate&, bool) override {}
  void grand_mean(const covariate&, unsigned, unsigned) override {}
  void level_begin(const covariate&, unsigned) override {}
  void slope(const covariate&, unsigned, unsigned, const std::string&, unsigned) override {}
  void category_variance(const covariate&, unsigned, unsigned, unsigned, unsigned) override {}
  void residual_variance(const covariate&, unsigned, unsigned) override {}
  void threshold(const covariate&, unsigned, unsigned, bool) override {}
};

/// The report's table: one numbered line per parameter with its burn-in PSR
/// at the last comparison windows.
class label_table : public parameter_label_walk {
 public:
  // `psr` is the burn-in PSR matrix of `burn`.
  label_table(FILE* out, const Summary& burn, const arma::Mat<double>& psr)
      : out_(out), psr_(psr) {
    // One row of the matrix is one comparison window, one column a parameter. With 20 windows,
    // shown_ is 5 and first_ is 15, so rows 15 to 19 are printed; with 3 windows, all three are
    // printed from row 0.
    const arma::uword windows = psr_.n_rows;
    shown_ = static_cast<unsigned>(std::min<arma::uword>(windows, max_windows));
    first_ = static_cast<unsigned>(windows) - shown_;
    width_ = decimal_digits(windows) + 1;

    std::fprintf(out_, "  Printing out PSR for last %i comparisons:\n\n", static_cast<int>(shown_));
    burn.printPSRHeader(out_, shown_);
    // The blank label field is as wide as that of the numbered lines, so the window numbers stand
    // above their PSR values.
    std::fprintf(out_, "\n%*s  %-30.30s ", width_, "", "  ");
    for (unsigned k = 1; k <= shown_; ++k) {
      const std::string header = " [" + std::to_string(k) + "] ";
      std::fprintf(out_, " %5s ", header.c_str());
    }
  }

 private:
  FILE* out_;
  // Held by reference: the matrix must outlive the table.
  const arma::Mat<double>& psr_;
  unsigned shown_ = 0;
  unsigned first_ = 0;
  int width_ = 2;
  section section_ = section::none;
  bool block_ = false;        // the model is a residual covariance block
  bool scale_block_ = false;  // a member of the block has a modelled variance
  std::vector<std::string> codes_;  // dummy-code names of a nominal covariate

  void values(unsigned number) const {
    // Leaves before the range check, so a summary without windows prints labels alone and does not
    // fail.
    if (shown_ == 0) return;
    if (number == 0 || number > psr_.n_cols) {
      throw error_debug("The burn-in summary has no row for parameter " + std::to_string(number) +
                        " of " + std::to_string(psr_.n_cols) + ".");
    }
    // Numbers start at 1 and matrix columns at 0, hence number - 1. The oldest window shown comes
    // first.
    for (unsigned k = 0; k < shown_; ++k) std::fprintf(out_, " %5.2f ", psr_(first_ + k, number - 1));
  }

  void heading(const char* text) const { std::fprintf(out_, "\n%*s%-32.32s\n", width_ + 2, "", text); }

  // The numbered line of an outcome-model label, wrapped when long.
  void numbered(const std::string& label, unsigned number) const {
    std::fprintf(out_, "%*i", width_, static_cast<int>(number));
    // Short labels fit the 30-character field whole and need no parsing.
    if (label.size() < wrap_at) {
      std::fprintf(out_, "  %-30.30s ", label.c_str());
      values(number);
      std::fprintf(out_, "\n");
      return;
    }
    const std::vector<std::string> tokens = evaluate::parse(label);
    std::string line;
    std::size_t t = 0;
    // Takes whole tokens while they fit in 29 characters. Tokens of 12, 12 and 8 characters put 24
    // on this line; the third would make 32 and moves to the next line.
    for (; t < tokens.size() && line.size() + tokens[t].size() <= first_line; ++t) line += tokens[t];
    std::fprintf(out_, "  %-30.30s ", line.c_str());
    // The PSR values belong to the numbered first line; continuation lines carry label text only.
    values(number);
    std::fprintf(out_, "\n");
    line.clear();
    for (; t < tokens.size(); ++t) {
      // t goes on from where the first line stopped, so no token is lost or repeated. A token that
      // does not fit closes the current line and starts the next one.
      if (line.size() + tokens[t].size() < continuation) {
        line += tokens[t];
      } else {
        std::fprintf(out_, "    %-28.28s\n", line.c_str());
        line = tokens[t];
      }
    }
    // Writes the last, partly filled line, which the loop leaves pending.
    if (!line.empty()) std::fprintf(out_, "    %-28.28s\n", line.c_str());
  }

  // A covariate-side line: number, label cut at 30 characters, PSR values.
  void entry(const std::string& label, unsigned number) const {
    // Three blanks and a 30-character field take the same 33 characters as the two blanks, field
    // and closing blank of the outcome lines, so the values stay in the same columns.
    std::fprintf(out_, "%*i   ", width_, static_cast<int>(number));
    std::fprintf(out_, "%-30.30s", label.c_str());
    values(number);
    std::fprintf(out_, "\n");
  }

  void correlation(const std::string& label, unsigned number, bool first) override {
    // Each batch the walk releases gets its own heading, so the heading can appear more than once
    // in a table.
    if (first) std::fprintf(out_, "\nPhantom Variable Correlations:\n\n");
    std::fprintf(out_, "%*i  %-30.30s ", width_, static_cast<int>(number), label.c_str());
    values(number);
    std::fprintf(out_, "\n");
  }

  void extra(const std::string& name, unsigned number, bool generated, bool first) override {
    if (first) {
      // Additional and generated parameters arrive as two separate batches, each with its own
      // first item.
      std::fprintf(out_, generated ? "\nGenerated Parameters:\n\n" : "\nAdditional Parameters:\n\n");
    }
    std::fprintf(out_, "%*i  %-30.30s ", width_, static_cast<int>(number), name.c_str());
    values(number);
    std::fprintf(out_, "\n");
  }

  void model_begin(const Model& model, const ModelList& models) override {
    const int kind = model.kind();
    const std::string name = model.name();
    // Cleared for each model, or a block would inherit the flag from an earlier one.
    scale_block_ = false;
    if (kind == data::multi_marker) {
      std::fprintf(out_, "\nCovariance Matrix: %-11s\n\n", name.c_str());
      // Member positions count the models without the computed terms.
      std::vector<const Model*> counted;
      for (const Model& m : models.models) {
        if (m.kind() != data::computation) counted.push_back(&m);
      }
      // The positions index the filtered list, not models.models: with a computed term before a
      // member, the two differ by one. at() throws on a position past the end.
      for (const unsigned position : models.find_multi(model)) {
        const model::link link = counted.at(position)->link;
        if (link == model::link_yjt_scale || link == model::link_with_scale) scale_block_ = true;
      }
    } else if (kind == 6 || kind == data::latent) {
      std::fprintf(out_, "\nLatent Variable:   %-11s\n\n", name.c_str());
    } else {
      std::fprintf(out_, "\nOutcome Variable:  %-11s\n\n", name.c_str());
    }
    // parameter() reads this flag to choose the heading of the variance section, so it must be set
    // before the first label arrives.
    block_ = kind == data::multi_marker;
  }

  void category(const Model&, const std::string* name) override {
    if (name != nullptr) std::fprintf(out_, "%-32.32s\n", name->c_str());
    // Makes the section headings appear again under each category, even when the new category
    // starts with the section the last one ended with.
    section_ = section::none;
  }

  void parameter(const std::string& label, unsigned number) override {
    const section s = prefix_section(label);
    // A heading appears only when the section changes: labels with the prefixes "Variance : ", "
    // Fixed : ", "   Fixed : " print two headings. A label without a known prefix prints none and
    // leaves the current section in place.
    if (s != section::none && s != section_) {
      section_ = s;
      switch (s) {
        case section::variances: {
          // Outside a block scale_block_ plays no part. Within one, a single member with a scale
          // link is enough to turn "Covariances:" into "Average Covariances:".
          const char* text = !block_ ? "Variances:"
                             : scale_block_ ? "Average Covariances:"
                                        : "Covariances:";
          std::fprintf(out_, "%-32.32s\n", text);
          break;
        }
        case section::coefficients:
          heading("Coefficients:");
          break;
        case section::thresholds:
          heading("Thresholds:");
          break;
        case section::transformation:
          heading("Transformation:");
          break;
        case section::none:
          break;
      }
    }
    numbered(without_prefix(label), number);
  }

  void standardized(const std::string& label, unsigned number, standardized_kind kind,
                    bool first) override {
    if (first) {
      switch (kind) {
        case standardized_kind::exponentiated:
          heading("Exponentiated Coefficients:");
          break;
        case standardized_kind::odds_ratio:
          heading("Odds Ratio:");
          break;
        case standardized_kind::standardized:
          heading("Standardized Coefficients:");
          break;
        case standardized_kind::correlations:
          heading("Correlations:");
          break;
      }
    }
    // Standardized labels are printed as they come, without the prefix removal done in
    // parameter().
    numbered(label, number);
  }

  void rsquare(const std::string& label, unsigned number, bool first) override {
    if (first) heading("Proportion Variance Explained");
    // Drops the first four characters of the label; the size test keeps substr from throwing on a
    // shorter one.
    const std::string by = label.size() < 4 ? std::string() : label.substr(4);
    std::fprintf(out_, "%*i", width_, static_cast<int>(number));
    // "  by " and 27 characters fill the same width as the usual two blanks and 30-character
    // field.
    std::fprintf(out_, "  by %-27.27s ", by.c_str());
    values(number);
    std::fprintf(out_, "\n");
  }

  void model_end() override { std::fprintf(out_, "\n"); }

  unsigned categories(const covariate& c) const override {
    return static_cast<unsigned>(c.variable.names().size());
  }

  void covariate_begin(const covariate& c, bool has_outcomes) override {
    const char* format = nullptr;
    // An outcome variable on the covariate side gets the means heading whether or not it has
    // missing values. For the others, has_outcomes chooses between "predictor" and "variable".
    if (c.variable.usage() == data::usage_outcome) {
      format = "\nMeans Model:        %-11s\n";
    } else if (has_outcomes) {
      format = c.model.has_missing ? "\nMissing predictor:  %-11s\n" : "\nComplete predictor: %-11s\n";
    } else {
      format = c.model.has_missing ? "\nMissing variable:   %-11s\n" : "\nComplete variable:  %-11s\n";
    }
    std::fprintf(out_, "\n");
    std::fprintf(out_, format, c.variable.name.c_str());
    // Kept for grand_mean, slope and category_variance, which look up names by category.
    // categories() counts the same list, so the indexes of the walk stay within it.
    codes_ = c.variable.names();
  }

  void grand_mean(const covariate& c, unsigned category, unsigned number) override {
    if (c.model.nominal) {
      // One blank line opens the whole group of nominal grand means; the single mean of another
      // model brings its own.
      if (category == 0) std::fprintf(out_, "\n");
      std::fprintf(out_, "%*i  ", width_, static_cast<int>(number));
      std::fprintf(out_, "%-30.32s ", ("Grand Mean: " + codes_.at(category)).c_str());
    } else {
      std::fprintf(out_, "\n%*i  ", width_, static_cast<int>(number));
      std::fprintf(out_, "%-30.32s ", "Grand Mean");
    }
    values(number);
    std::fprintf(out_, "\n");
  }

  void level_begin(const covariate&, unsigned level) override {
    const std::string name = "Level " + std::to_string(level) + ":";
    // A level heading is no parameter, so blanks fill the number field.
    std::fprintf(out_, "\n%*s  ", width_, "");
    std::fprintf(out_, "%-30.32s ", name.c_str());
    std::fprintf(out_, "\n");
  }

  void slope(const covariate& c, unsigned, unsigned category, const std::string& predictor,
             unsigned number) override {
    // With a nominal code "b" and predictor "x1" the label reads "b ~ x1"; other models show the
    // predictor alone.
    entry(c.model.nominal ? codes_.at(category) + " ~ " + predictor : predictor, number);
  }

  void category_variance(const covariate&, unsigned, unsigned row, unsigned col,
                         unsigned number) override {
    // The walk gives row <= col and the later category is named first: row 0 and col 1 with codes
    // "a" and "b" read "Cov(b, a)".
    entry(row == col ? "Var(" + codes_.at(row) + ")"
                     : "Cov(" + codes_.at(col) + ", " + codes_.at(row) + ")",
          number);
  }

  void residual_variance(const covariate&, unsigned, unsigned number) override {
    entry("Residual Var.", number);
  }

  void threshold(const covariate&, unsigned t, unsigned number, bool first) override {
    if (first) {
      std::fprintf(out_, "\n%*s  ", width_, "");
      std::fprintf(out_, "%-30.32s \n", "Thresholds:");
    }
    // t starts at 1, so the first threshold reads "Tau 1".
    entry("Tau " + std::to_string(t), number);
  }
};

}  // namespace

void Mcmc::printParameterLabels(FILE* out, const VariableList& list, const ModelList& models,
                                const Summary& burn) const {
  if (out == nullptr) throw error_debug("Mcmc::printParameterLabels: no output stream.");
  // Inconsistent inputs fail before any line is printed.
  const unsigned parameters = label_count().walk(*this, list, models, true);
  const arma::Mat<double> psr = burn.psrMatrix();
  // Without rows no values are printed, so the column count does not matter. Otherwise 12 columns
  // for 15 parameters fail here, while surplus columns are accepted.
  if (psr.n_rows > 0 && psr.n_cols < parameters) {
    throw error_debug("The burn-in summary holds " + std::to_string(psr.n_cols) +
                      " parameters; the parameter labels need " + std::to_string(parameters) + ".");
  }
  // The constructor already writes the table head, so it has to come after the checks. psr is a
  // local that lives until the walk is done.
  label_table table(out, burn, psr);
  // Uses the same arguments as the counting pass, so the numbers printed are the ones that were
  // checked.
  table.walk(*this, list, models, true);
}

}  // namespace sem
}  // namespace velto
