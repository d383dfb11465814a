#ifndef VELTO_APP_NAME_RULES_HPP
#define VELTO_APP_NAME_RULES_HPP

#include <string>
#include <vector>

namespace velto {

/// Refuses variable names that expressions, model statements or output files
/// could not tell apart: forbidden characters, the intercept and no-intercept
/// names, the term endings, function and constant names, and a name used twice
/// (ignoring case). Throws `error` for the first name that fails, in list order.
void checkVariableNames(const std::vector<std::string>& names);

}  // namespace velto

#endif
