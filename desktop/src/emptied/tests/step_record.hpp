// A watch that keeps the calls an emptying tells it, in their order, for a
// test to read once the work it started has answered.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "emptied/host.hpp"

namespace quorvane::emptied::testing {

class StepRecord {
public:
    StepRecord() {
        watch_->saw = [calls = calls_](std::string_view call) {
            std::lock_guard lock(calls->mutex);
            calls->seen.emplace_back(call);
        };
    }
    // Registers the watch; the registry keeps the first of its type.
    void watch(dispatch::StateRegistry& states) const { states.manage(watch_); }
    std::vector<std::string> calls() const {
        std::lock_guard lock(calls_->mutex);
        return calls_->seen;
    }
    void clear() {
        std::lock_guard lock(calls_->mutex);
        calls_->seen.clear();
    }

private:
    struct Calls {
        std::mutex mutex;
        std::vector<std::string> seen;
    };
    std::shared_ptr<Calls> calls_ = std::make_shared<Calls>();
    std::shared_ptr<StepWatch> watch_ = std::make_shared<StepWatch>();
};

}  // namespace quorvane::emptied::testing
