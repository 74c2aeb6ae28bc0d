// The upstream gate: one lock that every call to the answering endpoint
// holds from its first send to its last byte, retries, sleeps and renewal
// included, so calls to "/v1/ask" never overlap. It is never held while
// another lock of the host is taken, except each client's own bearer and
// limit locks, which are only held briefly.
#pragma once

#include <memory>
#include <mutex>

namespace quorvane::llm {

using UpstreamGate = std::shared_ptr<std::mutex>;

// The process's one gate; the host hands it to every client it builds.
UpstreamGate process_upstream_gate();

}  // namespace quorvane::llm
