// The hook through which settings sync takes part in every sync cycle. Each
// call runs without the hook slot's mutex held (`seed_rows` aside), and a
// panic inside it never leaves the caller: the client catches and logs it.
#pragma once

#include <string>
#include <vector>

#include <quorvane_sync/seed_record.hpp>

namespace quorvane::state {
class NotebookState;
}

namespace quorvane::sync_client {

// One setting handed to a first backup, its value as settings sync writes
// its register, handed to the engine as it is.
using quorvane_sync::migrate::SettingSeed;

class SettingsCycleHook {
public:
    virtual ~SettingsCycleHook() = default;
    virtual void before_cycle() = 0;
    virtual void after_cycle(state::NotebookState& notebook, bool finished, const std::string& account) = 0;
    virtual void on_enrolled() = 0;
    virtual std::vector<SettingSeed> seed_rows() = 0;
    virtual void cycle_failed() = 0;
};

}  // namespace quorvane::sync_client
