#ifndef VELTO_APP_TIME_TEXT_HPP
#define VELTO_APP_TIME_TEXT_HPP

#include <ctime>
#include <string>

namespace velto {

/// The local time `t` as "Mon dd hh:mm:ss yyyy\n" (the day of month padded
/// with a blank), safe to call from several chain threads at once.
std::string time_text(const std::time_t& t);

}  // namespace velto

#endif
