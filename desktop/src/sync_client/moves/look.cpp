/*
 * Gathers what the move page shows by settling what was set aside, counting the waiting rows,
 * taking the status and asking the relay, in that order, so that the count and the status both
 * describe the settled notebook.
 */
#include "sync_client/moves/look.hpp"

#include <optional>

#include "auth/auth_state.hpp"
#include "state/notebook_state.hpp"
#include "sync_client/hub/sync_state.hpp"
#include "sync_client/hub/join_path.hpp"
#include "sync_client/moves/move_dto.hpp"
#include "sync_client/hub/relay_look.hpp"
#include "sync_client/moves/settle_aside.hpp"
#include "sync_client/hub/status.hpp"

namespace quorvane::sync_client::moves {

nlohmann::ordered_json look_with(const States& three, const std::string& api_base) {
    auth::AuthState& auth = *three.auth;
    SyncState& sync = *three.sync;
    state::NotebookState& notebook = *three.notebook;
    // Read before anything slow. If the session changes while the relay is asked, the page gets
    // the older epoch, and a move started under it can be told from one of the current session.
    const std::uint64_t epoch = auth.session_epoch();
    settle_aside(notebook);
    std::optional<std::uint32_t> in_join;
    // The count logs nothing here: the look only shows it.
    auto waiting = notebook.with_reader(
        [&](state::Connection& conn) { return join_path::waiting_here(notebook, conn); });
    if (waiting) in_join = static_cast<std::uint32_t>(*waiting);
    auto status = status_of(notebook, sync, auth);
    const RelayLook look = relay_look(ask_relay_state(auth, api_base));
    return move_look_dto(std::move(status), in_join, look_word(look), epoch);
}

}  // namespace quorvane::sync_client::moves
