// One provider request on an HTTP exchange of its own: the whole exchange
// bounded in time, no redirect followed, the system's certificate store,
// the environment's proxies except towards this computer, and a reply body
// read into memory only up to a fixed size.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace quorvane::cleanup::provider {

inline constexpr std::size_t kReplyLimit = 10'485'760;

struct Exchange {
    enum class Ending { Complete, TimedOut, Failed };
    Ending ending = Ending::Failed;
    long status = 0;   // 0: no status line was received
    std::string body;  // a 2xx reply's body, when it fit under the limit
};

Exchange post(const std::string& url, const std::vector<std::string>& headers,
              const std::string& body, std::chrono::milliseconds limit, bool loopback);

}  // namespace quorvane::cleanup::provider
