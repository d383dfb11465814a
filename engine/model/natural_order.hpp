#ifndef VELTO_MODEL_NATURAL_ORDER_HPP
#define VELTO_MODEL_NATURAL_ORDER_HPP

#include <string>

namespace velto {
namespace model {

/// Natural order of names: runs of digits compare by value, other runs by
/// their bytes, so "x2" < "x10" and "b" < "b1"; names that differ only in
/// letter case are not ordered.
bool natural_less(const std::string& a, const std::string& b);

/// Names that the natural order does not tell apart ("x07" and "X7").
bool natural_equal(const std::string& a, const std::string& b);

}  // namespace model
}  // namespace velto

#endif
