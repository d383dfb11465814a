/*
 * Renders a coefficient for the term printers: a fixed 0.5 gives "@0.500000", an estimated one
 * without label gives nothing.
 */
#include "model/coefficient_text.hpp"

#include <cstdio>

namespace velto {
namespace model {

std::string coefficient_text(const parameter& p) {
  if (!p.isEstimated) {
    // The longest finite double takes 317 characters with "%f", so the buffer cannot cut a value
    // short.
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, "%f", p.fixedValue);
    return std::string("@") + buffer;
  }
  const std::string label = p.label();
  return label.empty() ? std::string() : "@" + label;
}

}  // namespace model
}  // namespace velto
