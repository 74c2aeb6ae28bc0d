// What every fake server of the tests shares: listening on 127.0.0.1 on a
// given or any free port, serving on a thread of its own, and header names
// compared in lower case.
#pragma once

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <string>
#include <thread>

namespace quorvane::testing {

inline std::string lower_ascii(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// Binds `server` to 127.0.0.1 (`port` 0: any free one) and serves it on
// `thread`; the port, or 0 when it cannot listen.
inline int listen_on_loopback(httplib::Server& server, int port, std::thread& thread) {
    int bound = 0;
    if (port == 0) {
        bound = server.bind_to_any_port("127.0.0.1");
    } else if (server.bind_to_port("127.0.0.1", port)) {
        bound = port;
    }
    if (bound <= 0) return 0;
    thread = std::thread([&server] { server.listen_after_bind(); });
    // A stop that comes before the loop runs is lost and the join would
    // wait forever: return only once it serves.
    for (int i = 0; i < 2000 && !server.is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return bound;
}

}  // namespace quorvane::testing
