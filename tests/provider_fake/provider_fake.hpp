// A fake language-model provider on 127.0.0.1 for the clean-up tests: it
// serves POST "<prefix>/chat/completions" and "<prefix>/messages", records
// every request as it arrived and answers each with the next scripted reply
// (by default a chat reply of "ok").
//
//   quorvane::testing::ProviderFake provider;          // prefix "/v1"
//   provider.script(ProviderReply::chat("Hello."));
//   setup.url = provider.base();                        // "http://127.0.0.1:PORT/v1"
//   EXPECT_EQ(provider.requests().at(0).header("authorization"), "");
//
// Control routes of the program form (never in-process clients):
//   GET  /__fake/requests   every request so far, as a JSON array
//   POST /__fake/script     queues a reply: {"status", "body", "delayMs", "hang",
//                           "dripMs", "repeat"} (a body of `repeat` copies of "body")
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace httplib {
class Server;
}

namespace quorvane::testing {

struct ProviderRequest {
    std::string method;
    std::string path;
    std::string body;  // raw, as sent
    // Lower-cased names, in the order received.
    std::vector<std::pair<std::string, std::string>> headers;

    // The value, or "" when the header was not sent; `has_header` tells apart.
    std::string header(const std::string& lower_name) const;
    bool has_header(const std::string& lower_name) const;
};

struct ProviderReply {
    int status = 200;
    std::string body;
    std::chrono::milliseconds delay{0};  // before the status line
    bool hang = false;                   // never answers (until the fake ends)
    std::chrono::milliseconds drip{0};   // the body one byte at a time, this far apart

    // A chat-completions reply whose first choice says `content`.
    static ProviderReply chat(const std::string& content,
                              const std::string& finish_reason = "stop");
    // A messages-API reply with these content blocks.
    static ProviderReply messages(nlohmann::json content,
                                  const std::string& stop_reason = "end_turn");
    static ProviderReply status_only(int status);
    static ProviderReply raw(std::string body);
};

class ProviderFake {
public:
    // Listens on 127.0.0.1 under `prefix`; `port` 0 takes any free one.
    explicit ProviderFake(std::string prefix = "/v1", int port = 0, bool control_routes = false);
    ~ProviderFake();
    ProviderFake(const ProviderFake&) = delete;
    ProviderFake& operator=(const ProviderFake&) = delete;

    bool listening() const noexcept { return port_ > 0; }
    int port() const noexcept { return port_; }
    std::string origin() const;  // "http://127.0.0.1:PORT"
    std::string base() const;    // the origin and the prefix

    void script(ProviderReply reply);
    std::vector<ProviderRequest> requests() const;

    // Serves until the process ends (the program form).
    void wait();

private:
    ProviderReply next();
    // Waits `span` or until the fake ends; false when it ended.
    bool pause(std::chrono::milliseconds span);

    std::string prefix_;
    std::unique_ptr<httplib::Server> server_;
    int port_ = 0;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::condition_variable ending_cv_;
    bool ending_ = false;
    std::vector<ProviderRequest> requests_;
    std::deque<ProviderReply> scripted_;
};

}  // namespace quorvane::testing
