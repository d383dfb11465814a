/*
 * Vets a list of variable names in two passes and throws at the first problem found. The first
 * pass tests each name alone against forbidden text and reserved words; the second looks for names
 * that repeat when case is ignored. A repeat is therefore reported only if every name is
 * acceptable by itself.
 */
#include "app/name_rules.hpp"

#include <cstddef>
#include <unordered_map>

#include "app/input_file.hpp"
#include "core/error.hpp"
#include "core/letter_case.hpp"
#include "evaluate/operations.hpp"

namespace velto {

namespace {

bool ends_with(const std::string& name, const std::string& ending) {
  // The length test must come first: the unsigned subtraction would wrap around for a name shorter
  // than the ending.
  return name.size() >= ending.size() &&
         name.compare(name.size() - ending.size(), ending.size(), ending) == 0;
}

void check_one(const std::string& name) {
  for (const std::string& bad : InputFile::invalid_strings)
    if (name.find(bad) != std::string::npos)
      throw error("ERROR: Variables cannot contain the character '" + bad + "'." +
                  "\n       See variable '" + name + "'");
  if (name == "1" || iequals(name, "Intercept"))
    throw error("ERROR: Cannot have variable name '" + name + "'. This is reserved for intercept.");
  if (name == "0")
    throw error("ERROR: Cannot have variable name '" + name +
                "'. This is reserved for specifying no intercept.");
  for (const char* ending : {".mean", ".latent", ".missing"})
    if (ends_with(name, ending))
      throw error("ERROR: Variable name '" + name + "' cannot end with '" + ending + "'");
  if (evaluate::op.count(name) != 0)
    throw error("ERROR: Cannot have variable name '" + name + "' This is a velto syntax function.");
  if (evaluate::co.count(name) != 0)
    throw error("ERROR: Cannot have variable name '" + name +
                "' This is a velto syntax defined constant.");
}

}  // namespace

void checkVariableNames(const std::vector<std::string>& names) {
  for (const std::string& name : names) check_one(name);

  // The earliest name that recurs later is reported; one pass keeps long
  // name lists linear.
  std::unordered_map<std::string, std::size_t> first;
  first.reserve(names.size());
  // The list size stands for "no repeat", since no index reaches it.
  std::size_t repeated = names.size();
  for (std::size_t j = 0; j < names.size(); ++j) {
    const auto seen = first.emplace(to_upper(names[j]), j);
    // A failed emplace leaves the index of the first use in place. For a, B, b, A the second b
    // sets 1, then A lowers it to 0, so "a" is reported.
    if (!seen.second && seen.first->second < repeated) repeated = seen.first->second;
  }
  if (repeated != names.size())
    throw error("ERROR: Variable name '" + names[repeated] + "' is used more than once.");
}

}  // namespace velto
