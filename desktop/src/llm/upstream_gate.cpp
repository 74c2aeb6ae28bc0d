/*
 * Makes one mutex on the first call, in a thread-safe static, and returns shared pointers to that
 * same mutex from then on.
 */
#include "llm/upstream_gate.hpp"

namespace quorvane::llm {

UpstreamGate process_upstream_gate() {
    static const UpstreamGate gate = std::make_shared<std::mutex>();
    return gate;
}

}  // namespace quorvane::llm
