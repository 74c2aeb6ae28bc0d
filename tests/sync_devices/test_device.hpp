// One device of the campaigns: the real program started headless with its
// test host on a loopback service base and the sign-in seam, on a data
// folder and a keyring of its own that outlive its restarts. Commands go
// over the test host as the page sends them.
//
//   TestDevice device(folder, service.base());
//   device.start();
//   device.invoke("auth_status");   // {"ok": ...} or {"error": ...}
//   device.kill();                  // SIGKILL; start() again on the same files
#pragma once

#include <httplib.h>

#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "child_process.hpp"
#include "device_keyring.hpp"

namespace quorvane::testing {

// The program beside the test program's build folder.
std::filesystem::path quorvane_program();
std::filesystem::path service_fake_program();

class TestDevice {
public:
    TestDevice(std::filesystem::path folder, std::string api_base, std::string label)
        : folder_(std::move(folder)), api_base_(std::move(api_base)), label_(std::move(label)),
          keyring_(folder_) {}

    bool keyring_ready() const { return keyring_.ready(); }
    // The data folder the program keeps its notebook in.
    std::filesystem::path data() const { return folder_ / "home" / "data" / "quorvane"; }
    std::filesystem::path notebook() const { return data() / "quorvane.db"; }
    const std::string& label() const { return label_; }
    const DeviceKeyring& keyring() const { return keyring_; }

    // Starts the program and waits for its test host; false when it ended
    // or never said where its host listens. `environment` adds NAME=VALUE
    // entries to the program's own (a crash point's, a fault log's).
    bool start(std::vector<std::string> extra = {}, const std::vector<std::string>& environment = {});
    bool running() const { return process_ != nullptr; }
    // The wait status of a program that ended without being asked to (a
    // crash or an abort); none while it runs or after kill() and stop().
    std::optional<int> ended_by_itself() { return process_ ? process_->ended() : std::nullopt; }
    // The end of its standard error and of its diagnostic log, for a
    // failure's message.
    std::string log_tail(std::size_t bytes = 4000) const;
    // SIGKILL, and the process reaped.
    void kill();
    // An orderly end: SIGTERM and the wait.
    int stop();

    // A command as the page sends it: the answer object, or none when the
    // host did not answer.
    std::optional<nlohmann::json> invoke(const std::string& command,
                                         const nlohmann::json& args = nlohmann::json::object());
    // The "ok" value of a command that must succeed; none otherwise.
    std::optional<nlohmann::json> ok(const std::string& command, const nlohmann::json& args = nlohmann::json::object());

    // The same through a host named by its port and token, for a caller
    // that copied them and may see the device killed meanwhile.
    static std::optional<nlohmann::json> invoke_at(int port, const std::string& token, const std::string& command,
                                                   const nlohmann::json& args = nlohmann::json::object());

    int host_port() const { return port_; }
    const std::string& token() const { return token_; }

private:
    std::filesystem::path folder_;
    std::string api_base_;
    std::string label_;
    DeviceKeyring keyring_;
    std::unique_ptr<ChildProcess> process_;
    int port_ = 0;
    std::string token_;
};

}  // namespace quorvane::testing
