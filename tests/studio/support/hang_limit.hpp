#ifndef VELTO_TESTS_STUDIO_SUPPORT_HANG_LIMIT_HPP
#define VELTO_TESTS_STUDIO_SUPPORT_HANG_LIMIT_HPP

namespace testing_support {

/// The outer limit of a wait for an event (a signal, a file, a line). Only a
/// hang reaches it: a run of the sanitizer build on a machine at eight
/// runnable threads per core took over two minutes, never near this, so no
/// verdict depends on the machine's speed.
constexpr int kHangMs = 300000;

}  // namespace testing_support

#endif
