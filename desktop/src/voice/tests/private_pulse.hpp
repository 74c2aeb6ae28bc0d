// A PulseAudio server of the test's own, on a unix socket in a temporary
// folder (HOME and XDG_RUNTIME_DIR there too), with only the modules the
// test names. It is stopped by its pid; as root the server only warns.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include "test_support/temp_folder.hpp"

namespace quorvane::voice::testing {

class PrivatePulse {
public:
    // `modules`: each a module name with its arguments ("module-null-sink sink_name=qv").
    explicit PrivatePulse(std::vector<std::string> modules);
    ~PrivatePulse();
    PrivatePulse(const PrivatePulse&) = delete;
    PrivatePulse& operator=(const PrivatePulse&) = delete;

    bool ready() const { return ready_; }
    // "unix:<folder>/pa.sock"
    std::string server() const;
    const std::filesystem::path& folder() const { return temp_.path(); }

    // Starts a client tool of the server (pactl, paplay) and answers its pid.
    pid_t spawn(std::vector<std::string> argv) const;
    // Runs a client tool to its end; true when it succeeded.
    bool run(std::vector<std::string> argv) const;
    void kill_server();
    std::string log() const;

private:
    ::quorvane::testing::TempFolder temp_;
    pid_t pid_ = -1;
    bool ready_ = false;
};

}  // namespace quorvane::voice::testing
