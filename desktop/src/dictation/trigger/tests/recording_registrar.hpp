// A registrar that records what the trigger asked of the desktop, refuses
// the combinations a test names, and starts listeners unless told not to.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "dictation/trigger/registrar.hpp"

namespace quorvane::dictation::trigger::testing {

struct RecordingRegistrar : Registrar {
    std::vector<std::string> calls;
    std::map<std::string, std::string> refusals;  // accelerator -> reason
    bool taps_start = true;

    quorvane_support::Result<void, std::string> register_combo(
        const std::string& accelerator) override {
        calls.push_back("register " + accelerator);
        if (auto found = refusals.find(accelerator); found != refusals.end())
            return quorvane_support::fail(found->second);
        return {};
    }
    void unregister(const std::string& accelerator) override {
        calls.push_back("unregister " + accelerator);
    }
    bool start_tap(single_key::SingleKey key, std::uint64_t generation) override {
        calls.push_back(std::string("start ") +
                        (key == single_key::SingleKey::Fn ? "fn " : "rightOption ") +
                        std::to_string(generation));
        return taps_start;
    }
    void stop_tap() override { calls.push_back("stop"); }
};

}  // namespace quorvane::dictation::trigger::testing
