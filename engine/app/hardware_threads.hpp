#ifndef VELTO_APP_HARDWARE_THREADS_HPP
#define VELTO_APP_HARDWARE_THREADS_HPP

namespace velto {

/// The platform's count of hardware threads, as it reports it (0 when unknown).
unsigned platform_hardware_threads();

/// Where the hardware thread count comes from: the platform unless a test
/// puts another source in place.
extern unsigned (*hardware_thread_source)();

/// The number of hardware threads; a platform that reports none counts as one.
unsigned hardware_threads();

}  // namespace velto

#endif
