#include "offload/runtime.hpp"

#include <exception>

#if __has_include("panics/panics.hpp")
#include "panics/panics.hpp"
#define QUORVANE_HAVE_PANICS 1
#endif

namespace quorvane::offload {

Runtime::Runtime()
    : async_(PoolOptions{"quorvane-async", 2, 256, std::chrono::milliseconds(30'000)}),
      blocking_(PoolOptions{"quorvane-blocking", 0, 512, std::chrono::milliseconds(10'000)}) {}

void Runtime::shutdown() {
    async_.shutdown();
    blocking_.shutdown();
}

Runtime& runtime() {
    static Runtime* shared = new Runtime();
    return *shared;
}

void report_current_panic() {
#ifdef QUORVANE_HAVE_PANICS
    panics::report(std::current_exception());
#endif
}

}  // namespace quorvane::offload
