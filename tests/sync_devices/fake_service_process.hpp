// The service fake as a program of its own (quorvane-service-fake) on
// 127.0.0.1 with an ephemeral port, and its control routes.
#pragma once

#include <httplib.h>

#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "child_process.hpp"

namespace quorvane::testing {

class FakeServiceProcess {
public:
    FakeServiceProcess(const std::filesystem::path& program, const std::filesystem::path& folder) {
        process_ = std::make_unique<ChildProcess>(std::vector<std::string>{program.string()},
                                                  std::vector<std::string>{"PATH=/usr/bin:/bin"},
                                                  folder / "service-fake.log");
        const auto first = process_->line(std::chrono::seconds(30));
        if (!first || !first->starts_with("http://127.0.0.1:")) return;
        base_ = *first;
        port_ = std::stoi(base_.substr(std::string("http://127.0.0.1:").size()));
    }

    bool ready() const { return port_ > 0; }
    const std::string& base() const { return base_; }
    pid_t pid() const { return process_->pid(); }

    // A control call; none when the fake did not answer.
    httplib::Result post(const std::string& path, const nlohmann::json& body = nlohmann::json::object()) {
        httplib::Client client("127.0.0.1", port_);
        client.set_read_timeout(std::chrono::seconds(30));
        return client.Post(path, body.dump(), "application/json");
    }
    std::optional<nlohmann::json> get_json(const std::string& path) {
        httplib::Client client("127.0.0.1", port_);
        client.set_read_timeout(std::chrono::seconds(30));
        auto answer = client.Get(path);
        if (!answer || answer->status != 200) return std::nullopt;
        auto doc = nlohmann::json::parse(answer->body, nullptr, false);
        if (doc.is_discarded()) return std::nullopt;
        return doc;
    }

    // The one-time code of the newest browser sign-in, as the provider
    // hands it back.
    std::optional<std::string> mint_handoff() {
        auto answer = post("/__fake/auth/handoff");
        if (!answer || answer->status != 200) return std::nullopt;
        auto doc = nlohmann::json::parse(answer->body, nullptr, false);
        if (!doc.is_object() || !doc.contains("code")) return std::nullopt;
        return doc["code"].get<std::string>();
    }

private:
    std::unique_ptr<ChildProcess> process_;
    std::string base_;
    int port_ = 0;
};

}  // namespace quorvane::testing
