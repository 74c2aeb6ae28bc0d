// The bookkeeping after a move switched the notebook, shared by the commit
// and by the launch repair of a commit cut short: the stashes set aside for
// the move go, a replacing move also drops the unreadable stash copies and
// tells the page its notebook was replaced, the identity the notebook left
// is written to the owed-work journal, and the moving mark is cleared last,
// so that a crash anywhere before leaves the mark for the next launch.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "sync/move_marks.hpp"
#include "sync_client/hub/states_fwd.hpp"

namespace quorvane::sync_client::moves {

// The sync identity the switch retired: its device id and, unless the relay
// row is already gone, that row.
struct LeftIdentity {
    std::string device;
    std::optional<std::string> row;
    friend bool operator==(const LeftIdentity&, const LeftIdentity&) = default;
};

// Never fails its caller: every failure is one WARN of area "sync" with the
// field "error", and the steps after it still run.
void finish_commit(auth::AuthState& account, state::NotebookState& notebook,
                   const sync::move_marks::Moving& mark, const std::optional<LeftIdentity>& left,
                   const std::function<void()>& replaced);

}  // namespace quorvane::sync_client::moves
