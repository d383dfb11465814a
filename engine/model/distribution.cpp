/*
 * Looks a prior name up in a table of spellings, several of which share one code, and answers
 * prior_none for anything else.
 */
#include "model/distribution.hpp"

#include "core/letter_case.hpp"

namespace velto {
namespace sem {

distribution parse_distribution(const std::string& name) {
  struct entry {
    const char* name;
    distribution code;
  };
  // Names are compared whole, so "tr" does not catch "trunc" and the order is free. Keep the
  // spellings in step with distribution_list.
  static constexpr entry table[] = {
      {"invgamma", prior_invgamma}, {"normal", prior_normal},     {"N", prior_normal},
      {"beta", prior_beta},         {"gamma", prior_gamma},       {"tnormal", prior_tnormal},
      {"laplace", prior_laplace},   {"truncate", prior_truncate}, {"trunc", prior_truncate},
      {"tr", prior_truncate},       {"cauchy", prior_cauchy},     {"unif", prior_uniform},
      {"uniform", prior_uniform}};
  for (const entry& e : table) {
    if (iequals(name, e.name)) return e.code;
  }
  return prior_none;
}

}  // namespace sem
}  // namespace velto
