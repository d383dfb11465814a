#include "app/time_text.hpp"

namespace velto {

std::string time_text(const std::time_t& t) {
  // localtime_r, not ctime: ctime's shared buffer races between chain threads.
  std::tm local{};
  localtime_r(&t, &local);
  char buffer[64];
  const std::size_t n = std::strftime(buffer, sizeof buffer, "%b %e %H:%M:%S %Y\n", &local);
  return std::string(buffer, n);
}

}  // namespace velto
