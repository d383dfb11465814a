// The conditional effects of the SIMPLE statements: each statement names a
// focal predictor, a moderator and optionally the moderator's value; every
// model holding both gets one effect per chosen moderator setting.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "app/input_file.hpp"
#include "core/blank.hpp"
#include "core/error.hpp"
#include "core/letter_case.hpp"
#include "core/variable_list.hpp"
#include "core/variable_type.hpp"
#include "core/warning.hpp"
#include "model/any_variable.hpp"
#include "model/model_list.hpp"
#include "sem/sampler/simple_list.hpp"

namespace velto {

namespace {

// Ends the run of the statement with the expected form in the message. Being noreturn, it lets
// callers go on to use values such as the position of the bar without another check.
[[noreturn]] void throw_syntax(const std::string& effect) {
  throw error("ERROR: The SIMPLE command \"" + trim_blanks(effect) +
              "\" is not correctly specified.\n" +
              "       Conditional effects must be separated by commas and take on the "
              "following form:\n" +
              "           focal | moderator @ value1, focal | moderator @ value2");
}

// The caller's lines must bring their own indentation and line breaks, as they are added to the
// message unchanged.
[[noreturn]] void throw_model(const std::string& effect, const std::string& lines) {
  throw error("ERROR: SIMPLE command \"" + trim_blanks(effect) + "\" is mispecified.\n" + lines);
}

[[noreturn]] void throw_fixed_in_sd(const std::string& name) {
  throw error("ERROR: Cannot specify the moderator evaluated at standard deviation\n"
              "       units for a fixed variable. Offending variable:       " + name);
}

// Centring gives the moderator the standard deviation that "sd" values count.
void check_centred(const model::anyVariable& moderator, const std::vector<std::string>& groupMean,
                   const std::vector<std::string>& grandMean) {
  // The modifier text is part of the name compared, so a variable with a modifier counts as
  // centred only if it is listed with that same modifier.
  const std::string full = moderator.fullname_noModifer() + moderator.modifier.text;
  if (in(groupMean, full) || in(grandMean, full)) return;
  throw error("ERROR: The moderator must be centered to evaulate at\n"
              "       standard deviation units. Offending variable:\n"
              "       " + moderator.name());
}

// The leading number of a value text and the blank-free rest (the unit). A
// text without a finite leading number is a syntax failure of the effect.
void read_value(const std::string& text, const std::string& effect, double& number,
                std::string& unit) {
  // After the call, used holds the position where the number stopped. "1.5 sd" gives 1.5 and the
  // rest " sd", from which the loop below makes the unit "sd".
  std::size_t used = 0;
  try {
    number = std::stod(text, &used);
  } catch (const std::invalid_argument&) {
    throw_syntax(effect);
  } catch (const std::out_of_range&) {
    throw_syntax(effect);
  }
  // std::stod also accepts "inf" and "nan", which cannot serve as a moderator setting.
  if (!std::isfinite(number)) throw_syntax(effect);
  unit.clear();
  for (std::size_t i = used; i < text.size(); ++i) {
    if (!is_blank(text[i])) unit += text[i];
  }
}

// Ascending model positions satisfying `holds`.
template <class Pred>
std::vector<std::uint32_t> positions(const ModelList& models, Pred holds) {
  // The ascending order matters: simpleSlopes passes two of these lists to std::set_intersection,
  // which needs sorted input.
  std::vector<std::uint32_t> found;
  for (std::size_t i = 0; i < models.models.size(); ++i) {
    if (holds(models.models[i])) found.push_back(static_cast<std::uint32_t>(i));
  }
  return found;
}

}  // namespace

// Works through each statement in three stages: resolve focal and moderator, find the models that
// hold both, then build the moderator settings once and apply them to each of those models. Any
// fault in a statement throws, so no partial list is returned.
sem::SimpleList InputFile::simpleSlopes(const VariableList& variables,
                                        const ModelList& models) const {
  sem::SimpleList list;
  for (const std::string& effect : simpleStatements) {
    // The first bar parts focal from moderator; the search for "@" starts behind it.
    const std::size_t bar = effect.find('|');
    if (bar == std::string::npos) throw_syntax(effect);

    const model::anyVariable focal =
        model::anyVariable::parse(trim_blanks(effect.substr(0, bar)), variables, nullptr, false);
    const std::string focal_name = focal.name();
    if (focal.variable->type == data::nominal)
      throw error("ERROR: Nominal variables (\"" + focal_name + ") cannot be focal variables.");
    // The slope takes a single column index for the focal predictor, so a variable spread over
    // several columns, or one whose model type is not plain, is refused.
    const std::vector<unsigned> focal_columns = focal.indicator();
    if (focal_columns.size() != 1 || focal.modelType != model::plain)
      throw error("ERROR: Variable \"" + focal_name + "\" cannot be a focal variable.");
    const unsigned focal_column = focal_columns.front();

    const std::vector<std::uint32_t> focal_models =
        positions(models, [&](const Model& m) { return m.has(focal, false); });
    if (focal_models.empty())
      throw_model(effect, "         The focal variable \"" + focal_name +
                              "\" must be a predictor\n" + "         in the MODEL statement.");

    if (focal.variable->centered() == data::center_none)
      warning::buffer.push_back("WARNING: The focal predictor \"" + focal_name +
                                "\" is not centered.\n" +
                                "         Simple intercepts in the conditional effects table are\n" +
                                "         evaluated at a score of zero on the focal predictor.\n");

    // In "x | m @ 1" the bar is at 2 and the "@" at 6, so the moderator text is the 3 characters "
    // m ", trimmed to "m". Without an "@" it runs to the end and the default settings below apply.
    const std::size_t at = effect.find('@', bar + 1);
    const std::string moderator_text =
        at == std::string::npos ? effect.substr(bar + 1) : effect.substr(bar + 1, at - bar - 1);
    const model::anyVariable moderator =
        model::anyVariable::parse(trim_blanks(moderator_text), variables, nullptr, false);
    const std::string moderator_name = moderator.name();

    // Both arrays have a slot for each of the nVariables columns and are indexed by column number.
    // Slots outside the moderator keep kind none and value 0.
    arma::Col<double> values(nVariables, arma::fill::zeros);
    std::vector<sem::sstype> kinds(nVariables, sem::sstype::none);

    if (moderator == focal)
      throw error("ERROR: The focal predictor and moderator cannot be the same variable.");

    // A model counts only if the moderator stands among its fixed terms by itself, as a main
    // effect. Models of kind multi_marker are left out.
    const std::vector<std::uint32_t> moderator_models = positions(models, [&](const Model& m) {
      return m.kind() != data::multi_marker &&
             std::any_of(m.fixed.begin(), m.fixed.end(),
                         [&](const model::anyVariable& t) { return t == moderator; });
    });
    if (moderator_models.empty())
      throw_model(effect, "         The moderator variable \"" + moderator_name + "\" must have\n" +
                              "         its main effect in the model.");

    // Focal models 0, 2, 3 and moderator models 2, 3, 5 leave 2 and 3. Each list alone may be
    // non-empty while this one is empty, hence the separate error.
    std::vector<std::uint32_t> common;
    std::set_intersection(focal_models.begin(), focal_models.end(), moderator_models.begin(),
                          moderator_models.end(), std::back_inserter(common));
    if (common.empty())
      throw_model(effect, "         The focal variable \"" + focal_name + "\" and\n" +
                              "         moderator variable \"" + moderator_name + "\"\n" +
                              "         are not in the same model.");

    // The settings of one statement, in the order each model gets them.
    const std::vector<unsigned> mod_columns = moderator.indicator();
    const data::variable& mod_var = *moderator.variable;
    std::vector<std::pair<arma::Col<double>, std::vector<sem::sstype>>> settings;
    // Changes the shared arrays in place for the moderator's columns only, so a setting must be
    // stored with keep before the next one is made.
    const auto set_all = [&](sem::sstype kind, double value) {
      for (const unsigned c : mod_columns) {
        kinds[c] = kind;
        values[c] = value;
      }
    };
    // Stores copies, so later changes to values and kinds leave the settings already kept as they
    // were.
    const auto keep = [&] { settings.emplace_back(values, kinds); };

    if (at == std::string::npos) {
      if (mod_var.type == data::ordinal) {
        // One setting for each value in the variable's list, in the order of that list.
        for (const double v : mod_var.values) {
          set_all(sem::sstype::value, v);
          keep();
        }
      } else if (mod_var.type == data::nominal) {
        // The first setting has all indicator columns at 0. Each later one sets a single column to
        // 1 and then back to 0: two columns give (0,0), (1,0), (0,1).
        set_all(sem::sstype::value, 0.0);
        keep();
        for (const unsigned c : mod_columns) {
          values[c] = 1.0;
          keep();
          values[c] = 0.0;
        }
      } else {
        if (mod_var.fixed())
          throw error("ERROR: Cannot specify the moderator evaluated at standard deviation\n"
                      "       units for a fixed variable. Offending variable: \"" +
                      moderator_name + "\"");
        check_centred(moderator, groupMeanNames, grandMeanNames);
        // Any other moderator gets five settings, from two standard deviations above to two below,
        // and this order is kept in the slopes of each model.
        for (const double n : {2.0, 1.0, 0.0, -1.0, -2.0}) {
          set_all(sem::sstype::sd, n);
          keep();
        }
      }
    } else {
      double number = 0.0;
      std::string unit;
      read_value(effect.substr(at + 1), effect, number, unit);
      // A bare number is taken as a value of the moderator itself, so neither the centring check
      // nor the ban on fixed variables applies.
      if (unit.empty()) {
        set_all(sem::sstype::value, number);
      } else if (iequals(unit, "sd")) {
        // These checks come before the setting is made, because a count of standard deviations
        // needs a moderator that is not fixed, is continuous and is centred.
        if (mod_var.fixed()) throw_fixed_in_sd(moderator_name);
        if (mod_var.type == data::nominal || mod_var.type == data::ordinal)
          throw error("ERROR: Only continuous moderators can be evaluated at\n"
                      "       standard deviation units. Offending variable:       " +
                      moderator_name);
        check_centred(moderator, groupMeanNames, grandMeanNames);
        set_all(sem::sstype::sd, number);
      } else {
        throw_syntax(effect);
      }
      // A statement with an explicit value yields exactly one setting.
      keep();
    }

    // The settings do not depend on the model, so each common model gets the same ones. Two common
    // models and five settings give two groups of five slopes.
    for (const std::uint32_t position : common) {
      sem::SimpleGroup group;
      group.model = position;
      group.slopes.reserve(settings.size());
      for (const auto& setting : settings)
        group.slopes.emplace_back(focal_column, models.models[position], setting.first,
                                  setting.second);
      list.push_back(std::move(group));
    }
  }
  // Called once, after the groups of all statements are in the list.
  list.reduce();
  return list;
}

}  // namespace velto
