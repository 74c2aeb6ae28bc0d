// The test host: the embedded front end and the command dispatcher served
// over HTTP on 127.0.0.1 to a real browser, for end-to-end tests of the page
// against the native side. Off unless the program is started with its flag.
//
// Every request must carry the per-launch token (query "token", header
// "Authorization: Bearer", or the "quorvane_token" cookie set on a document
// fetched with a good query token), compared in constant time; the Host
// header must name this listener and an Origin header, when present, its
// origin. Commands are POST /__invoke/<name>, events a server-sent-event
// stream per window label (GET /__events?label=L). The contract is written
// down in desktop/ui/TRANSPORT.md.
#pragma once

#include <memory>
#include <chrono>
#include <string>
#include <string_view>

#include "quorvane_support/result.hpp"
#include "shell/headless/headless_platform.hpp"

namespace quorvane::shell::headless {

class TestHost {
public:
    // Every 15 s an idle event stream gets a comment line.
    static constexpr std::chrono::milliseconds kKeepalive{15'000};

    // Listens on 127.0.0.1 (port 0: any free port).
    static quorvane_support::Result<std::unique_ptr<TestHost>, std::string> start(
        HeadlessPlatform& platform, int port = 0, std::chrono::milliseconds keepalive = kKeepalive);
    // Listens at once but holds every call, event stream and desk request
    // (the page's files and metadata are served) until `serve_calls`: the
    // page loads while the program still sets itself up.
    static quorvane_support::Result<std::unique_ptr<TestHost>, std::string> start_held(HeadlessPlatform& platform);
    // Lets the held requests through; says in the log that the seam is on.
    void serve_calls();
    ~TestHost();

    int port() const noexcept;
    const std::string& token() const noexcept;
    // "http://127.0.0.1:<port>/?token=<token>"
    std::string url() const;
    void stop();

    struct Impl;

private:
    explicit TestHost(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// Constant-time equality of a presented token with the expected one.
bool token_matches(std::string_view presented, std::string_view expected) noexcept;

}  // namespace quorvane::shell::headless
