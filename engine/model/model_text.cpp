// Text forms of one model: the statement rebuilt from its terms, wrapped for
// reports, and the debug dump of every list it holds.

#include "core/blank.hpp"
#include "core/error.hpp"
#include "model/codes.hpp"
#include "model/model.hpp"
#include "model/model_list_print.hpp"

#include <ostream>

namespace velto {

// The text cannot in practice outgrow the largest 32-bit width, and the separator is empty, so the
// statement comes out on one line.
std::string Model::command() const { return command(4294967295u, ""); }

// The model's kind decides the form. Phantom variables, multi-marker blocks, parameters and
// computations return early with forms of their own; what remains is written as an equation, with
// fixed terms first and random terms behind "|".
std::string Model::command(std::uint32_t width, const std::string& separator) const {
  std::string text;
  std::uint32_t lines = 1;
  // A piece subject to wrapping: the separator follows it once the text has
  // passed another multiple of the width (the product wraps as 32 bits).
  const auto piece = [&](const std::string& part) {
    text += part;
    // With a width of 80, the separator follows the first piece that takes the text past 80
    // characters, then the first past 160. Pieces are not split, so lines can run over the width,
    // and the separators count towards the length.
    if (text.size() > static_cast<std::uint32_t>(lines * width)) {
      text += separator;
      ++lines;
    }
  };

  const int k = kind();
  if (k == data::phantom) return name();
  if (k == data::multi_marker) {
    // The members stand on both sides of "<->", which covers each pair among them as well as their
    // variances.
    for (const model::anyVariable& member : fixed) piece(member.nameNoModifier() + " ");
    piece("<-> ");
    for (const model::anyVariable& member : fixed) piece(member.nameNoModifier() + " ");
    return text;
  }
  if (k == data::parameter) {
    const std::vector<model::parameter> inputs = fixedParameters();
    if (inputs.size() != 2) throw error_debug("Parameter command cannot be generated.");
    return name() + " ~ " + outcomes.front().modifier.text + "(" + inputs[0].valueStr() + ", " +
           inputs[1].valueStr() + ")";
  }
  if (k == data::computation) return name() + " = " + outcomes.front().modifier.text;

  const auto terms = [&](const std::vector<model::anyVariable>& list,
                         const std::vector<model::combinationOfAnyVariable>& computations) {
    for (const model::anyVariable& term : list) {
      for (const std::string& column : term.names()) {
        // The intercept column is left out together with any value or label on it. A model with
        // only a fixed intercept thus ends as "y ~".
        if (column != "1") piece(column + term.param.name() + " ");
      }
    }
    for (const model::combinationOfAnyVariable& computation : computations) {
      for (const std::string& column : computation.names()) {
        piece(column + computation.param.name() + " ");
      }
    }
  };
  text = name() + " ~ ";
  terms(fixed, fixedCompute);
  // Without any fixed term the intercept is absent too, which has to be said: "y ~ Intercept@0".
  if (fixed.empty() && fixedCompute.empty()) text += "Intercept@0 ";
  const int effects = n_re();
  // A random intercept as the only random effect is not written out.
  if (effects > 0 && !(effects == 1 && randomIntercept)) {
    text += "| ";
    terms(random, randomCompute);
  }
  return trim_blanks(text);
}

namespace {

// An empty list prints nothing, leaving its heading in the dump bare.
template <typename List>
std::ostream& printList(std::ostream& os, const List& list) {
  for (std::size_t i = 0; i < list.size(); ++i) os << "  [" << i << "] = " << list[i] << '\n';
  return os;
}

}  // namespace

std::ostream& operator<<(std::ostream& os, const std::vector<model::anyVariable>& terms) {
  return printList(os, terms);
}

std::ostream& operator<<(std::ostream& os,
                         const std::vector<model::combinationOfAnyVariable>& computations) {
  return printList(os, computations);
}

std::ostream& operator<<(std::ostream& os, const Model& m) {
  os << "OUTCOMES: \n" << m.outcomes << '\n';
  os << "FIXED: \n" << m.fixed << '\n';
  os << "RANDOM: \n" << m.random << '\n';
  os << "FIXEDCOMPUTE: \n" << m.fixedCompute << '\n';
  os << "RANDOMCOMPUTE: \n" << m.randomCompute << '\n';
  os << "PHANTOM: \n" << m.phantom << '\n';
  os << "RESIDUAL VARIANCE: \n" << m.residualVariance << "\n\n";
  os << "NUMBER OF LEVELS: \n  [0] = " << m.levels << "\n\n";
  os << "MODEL LINK: \n  [0] = " << model::link_str(m.link) << "\n\n";
  os << "BLOCK: \n  [0] = " << m.blockName << "\n  [1] = " << m.blockNumber << '\n';
  return os;
}

// The printed numbers are positions in list.models, counted from 0.
std::ostream& operator<<(std::ostream& os, const ModelList& list) {
  for (std::size_t i = 0; i < list.models.size(); ++i) {
    os << "\n--- MODEL " << i << " ---\n" << '\n' << list.models[i] << '\n';
  }
  return os;
}

}  // namespace velto
