#ifndef VELTO_MODEL_TERM_TEXT_HPP
#define VELTO_MODEL_TERM_TEXT_HPP

#include "evaluate/defines.hpp"

#include <string>

namespace velto {
namespace model {

/// True when the text is a computation rather than one term: it holds an
/// operator of the expression language, or `defines` (may be null) defines
/// it as anything but a data column.
bool is_compute(const std::string& text, const evaluate::defines* defines);

/// False for the functions only TRANSFORM may use ("ismissing", "missing",
/// "uniform", "normal", "lag1"; exact spelling).
bool check_eval(const std::string& name);

}  // namespace model
}  // namespace velto

#endif
