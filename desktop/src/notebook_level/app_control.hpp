// What the notebook-level commands ask of the running application: note why
// it quits and restart it. Registered as shared state by tests and the
// command runner, where a restart is only recorded; without one the shell's
// own application handle restarts the process.
#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace quorvane::notebook_level {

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

}  // namespace quorvane::notebook_level
