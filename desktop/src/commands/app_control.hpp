// commands/ holds the notebook commands, their one registration table and the notebook access they share.
//
// What the whole-notebook commands ask of the running application: note why
// it quits and restart it. The set-up registers the shell-backed one
// (app/shell_app_control.hpp); tests and the command runner register the
// recording one, where a restart is only noted; without either the shell's
// own application handle restarts the process.
#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace quorvane::commands {

class AppControl {
public:
    virtual ~AppControl() = default;
    // Records the cause the next start reads ("restart").
    virtual void note_quit_cause(const std::string& cause) = 0;
    // Ends this process and starts the application again.
    virtual void restart() = 0;
};

// Remembers the requests instead of acting on them.
class RecordingAppControl : public AppControl {
public:
    void note_quit_cause(const std::string& cause) override {
        std::lock_guard lock(mutex_);
        log_.push_back("quit_cause:" + cause);
    }
    void restart() override {
        std::lock_guard lock(mutex_);
        log_.push_back("restart");
    }
    std::vector<std::string> requests() const {
        std::lock_guard lock(mutex_);
        return log_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> log_;
};

}  // namespace quorvane::commands
