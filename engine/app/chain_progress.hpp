#ifndef VELTO_APP_CHAIN_PROGRESS_HPP
#define VELTO_APP_CHAIN_PROGRESS_HPP

#include <cstdint>
#include <ctime>

namespace velto {

/// Writes one progress line of a chain: `format` with the chain number (and
/// `count` where the format has a second "%i") and the current local time,
/// which also goes into `stamp`. One write to standard output, which is then
/// flushed; the same line to the report stream when iterations are printed
/// there and it is not standard output.
void progress_line(std::time_t& stamp, const char* format, const std::int32_t& chain);
void progress_line(std::time_t& stamp, const char* format, const std::int32_t& chain,
                   const std::int64_t& count);

/// Writes `text` to standard output (flushed); also to the report stream when
/// it is not standard output and `always` or iterations are printed there.
void progress_text(const char* text, const bool& always);

}  // namespace velto

#endif
