/*
 * Runs the real program as a child process and talks to it over HTTP on the loopback address. A
 * start builds the environment and arguments, launches the child, then reads its output until one
 * line gives the port and token that later commands need. Commands post JSON to that port and come
 * back as parsed JSON, or as none on any failure. Ending the process clears the port but leaves
 * the folder and keyring, so the same object can start again on the same files.
 */
#include "test_device.hpp"

#include <signal.h>
#include <unistd.h>

#include "test_support/temp_folder.hpp"

namespace quorvane::testing {

namespace fs = std::filesystem;

namespace {

// The three steps up drop the program's own name, then sync_devices, then tests:
// /b/tests/sync_devices/t gives /b.
fs::path build_folder() {
    // This program lives in <build>/tests/sync_devices.
    return fs::read_symlink("/proc/self/exe").parent_path().parent_path().parent_path();
}

}  // namespace

fs::path quorvane_program() { return build_folder() / "desktop" / "quorvane"; }
fs::path service_fake_program() { return build_folder() / "tests" / "service_fake" / "quorvane-service-fake"; }

bool TestDevice::start(std::vector<std::string> extra, const std::vector<std::string>& environment) {
    // A process that ended by itself still counts here, since only kill(), stop() or a failed
    // start resets the pointer; call one of the first two before starting again.
    if (process_) return false;
    std::vector<std::string> env = keyring_.environment();
    for (const char* name : {"XDG_STATE_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"}) {
        const std::string leaf = std::string(name) == "XDG_STATE_HOME" ? "state"
                                 : std::string(name) == "XDG_CACHE_HOME" ? "cache"
                                                                          : "config";
        env.push_back(std::string(name) + "=" + (folder_ / "home" / leaf).string());
    }
    env.push_back("TZ=UTC");
    env.push_back("QUORVANE_DEVICE_LABEL=" + label_);
    env.insert(env.end(), environment.begin(), environment.end());
    std::vector<std::string> argv = {quorvane_program().string(), "--headless", "--test-host",
                                     "--api-base", api_base_, "--test-sign-in"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    process_ = std::make_unique<ChildProcess>(argv, env, folder_ / "quorvane.log");
    if (!process_->started()) {
        process_.reset();
        return false;
    }
    // The host's line: "QUORVANE_TEST_HOST http://127.0.0.1:PORT/?token=T".
    for (;;) {
        // The 60 seconds apply to each line, not to the whole start: every unrelated line read
        // begins a new wait.
        auto line = process_->line(std::chrono::seconds(60));
        if (!line) {
            kill();
            return false;
        }
        constexpr std::string_view kPrefix = "QUORVANE_TEST_HOST http://127.0.0.1:";
        if (!line->starts_with(kPrefix)) continue;
        const std::string rest = line->substr(kPrefix.size());
        // stoi stops at the first character that is not a digit, so "41873/?token=T" gives 41873.
        port_ = std::stoi(rest);
        const auto at = rest.find("token=");
        // The 6 is the length of "token="; everything after it to the end of the line is the
        // token.
        token_ = at == std::string::npos ? std::string() : rest.substr(at + 6);
        return true;
    }
}

std::string TestDevice::log_tail(std::size_t bytes) const {
    // The limit holds for each file separately, so the result can reach twice `bytes`.
    auto tail = [bytes](const std::string& text) { return text.size() > bytes ? text.substr(text.size() - bytes) : text; };
    // Standard error holds what came before the program's own log opened
    // (and a crash's last words); everything after goes to its log file.
    return tail(read_file(folder_ / "quorvane.log")) +
           tail(read_file(folder_ / "home" / "state" / "quorvane" / "logs" / "diagnostic.log"));
}

void TestDevice::kill() {
    if (!process_) return;
    process_->kill(SIGKILL);
    process_.reset();
    // Port 0 makes invoke_at() give up before it opens a connection.
    port_ = 0;
}

int TestDevice::stop() {
    if (!process_) return -1;
    const int status = process_->kill(SIGTERM);
    process_.reset();
    port_ = 0;
    return status;
}

std::optional<nlohmann::json> TestDevice::invoke(const std::string& command, const nlohmann::json& args) {
    if (!process_) return std::nullopt;
    return invoke_at(port_, token_, command, args);
}

std::optional<nlohmann::json> TestDevice::invoke_at(int port, const std::string& token, const std::string& command,
                                                    const nlohmann::json& args) {
    if (port <= 0) return std::nullopt;
    httplib::Client client("127.0.0.1", port);
    client.set_connection_timeout(std::chrono::seconds(10));
    client.set_read_timeout(std::chrono::seconds(60));
    client.set_bearer_token_auth(token);
    auto answer = client.Post("/__invoke/" + command, args.dump(), "application/json");
    if (!answer || answer->status != 200) return std::nullopt;
    // With exceptions off, a malformed body yields a discarded value, which the next check turns
    // into none.
    auto doc = nlohmann::json::parse(answer->body, nullptr, false);
    if (doc.is_discarded()) return std::nullopt;
    return doc;
}

std::optional<nlohmann::json> TestDevice::ok(const std::string& command, const nlohmann::json& args) {
    auto answer = invoke(command, args);
    // An "error" answer also ends as none here; call invoke() to see its content.
    if (!answer || !answer->is_object() || !answer->contains("ok")) return std::nullopt;
    return (*answer)["ok"];
}

}  // namespace quorvane::testing
