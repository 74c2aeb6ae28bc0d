// Running a move: the one running-move slot, the session and consent checks,
// the drive loop and every other notebook writer kept out while the door
// works, and the door's end turned into the move page's answer (`MoveDto`).
// The automatic merge back adds its own preconditions and the bookkeeping of
// the account's merge-back ledger.
//
//   relay::HttpStepRelay steps(api_base);
//   auto sources = session_sources(auth, api_base, epoch, steps);
//   auto dto = move_with(three, {epoch, MoveKind::Merge, false}, sources, replaced, &services);
//
// Lock order: the running-move slot (claiming and releasing only), the
// notebook's door (one write in flight), the drive gate, then whatever the
// door takes. Blocks on the relay; runs on the blocking pool.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "shell/session_services.hpp"
#include "sync_client/moves/door.hpp"

namespace quorvane::sync_client::moves {

struct MoveRequest {
    std::uint64_t epoch = 0;
    MoveKind kind = MoveKind::Merge;
    bool automatic = false;
};

// The signed-in session's clients at `api_base`, the keyset re-read of the
// session `epoch`, and `steps` for departed rows (which must outlive them).
MoveSources session_sources(auth::AuthState& auth, const std::string& api_base, std::uint64_t epoch,
                            const relay::StepRelay& steps);

// Never fails: every refusal is an outcome word of the answer. A move the
// person started keeps the computer awake through `awake` (when given) for
// its whole run.
nlohmann::ordered_json move_with(const States& three, const MoveRequest& request, const MoveSources& sources,
                                 const std::function<void()>& replaced, shell::SessionServices* awake);

// The merge back the page asks for by itself while the relay is behind:
// "notDue" unless the status, the session, the marks and the ledger allow a
// run now, and one automatic run at a time.
nlohmann::ordered_json auto_merge_back_with(const States& three, std::uint64_t epoch, const MoveSources& sources);

}  // namespace quorvane::sync_client::moves
