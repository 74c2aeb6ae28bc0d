#include "sync_client/moves/door.hpp"

#include <string>

#include "dto/convert.hpp"
#include "state/notebook_state.hpp"
#include "sync/join_stash.hpp"
#include "sync_client/hub/health.hpp"
#include "sync_client/hub/join_path.hpp"
#include "sync_client/hub/status.hpp"

namespace quorvane::sync_client::moves {

namespace {

using quorvane_support::fail;
using quorvane_sync::SyncError;
using quorvane_sync::backup::BackupRefusal;

bool commit_carries_deletions(const quorvane_sync::relay::DriveError& error) {
    const auto* local = error.get_if<quorvane_sync::relay::DriveError::Local>();
    if (!local) return false;
    const auto* refused = local->error.get_if<SyncError::NotBackupAccount>();
    return refused && refused->refusal == BackupRefusal::CarriesDeletions;
}

// A field of the backup facts, read strictly: a missing or mistyped one
// counts as the answer that admits nothing.
bool facts_flag(const nlohmann::ordered_json& facts, const char* key) {
    const auto it = facts.find(key);
    return it != facts.end() && it->is_boolean() && it->get<bool>();
}
std::string facts_word(const nlohmann::ordered_json& facts, const char* key) {
    const auto it = facts.find(key);
    return it != facts.end() && it->is_string() ? it->get<std::string>() : std::string();
}
bool facts_no_notes(const nlohmann::ordered_json& facts) {
    const auto it = facts.find("notes");
    return it != facts.end() && it->is_number_integer() && it->get<std::int64_t>() == 0;
}

}  // namespace

MoveResult<void> Door::admit() {
    const auto facts = backup_of(notebook);
    if (!facts) return fail(Stop::unexpected());
    switch (kind) {
        case MoveKind::BringIn: {
            if (!facts_flag(*facts, "fullyBackedUp")) return fail(Stop::unexpected());
            if (auto rebuilt = rebuild_unreadable_stash(notebook); !rebuilt) return rebuilt;
            auto waiting = waiting_in_join(notebook);
            if (!waiting) return fail(std::move(waiting).error());
            // Rows waiting to join would be lost under the account's notebook.
            if (*waiting != 0) return fail(Stop::unexpected());
            return {};
        }
        case MoveKind::NoNotesTurnOn: {
            if (!facts_no_notes(*facts)) return fail(Stop::unexpected());
            auto waiting = waiting_in_join(notebook);
            if (!waiting) return fail(std::move(waiting).error());
            return {};
        }
        case MoveKind::Merge:
        case MoveKind::MergeBack: {
            const std::string state = facts_word(*facts, "state");
            const bool fits = kind == MoveKind::Merge
                                  ? state == "otherAccount"
                                  : facts_flag(*facts, "relayBehind") && (state == "neverBackedUp" || state == "thisAccount");
            if (!fits) return fail(Stop::word(outcome::kGone));
            if (auto rebuilt = rebuild_unreadable_stash(notebook); !rebuilt) return rebuilt;
            auto waiting = waiting_in_join(notebook);
            if (!waiting) return fail(std::move(waiting).error());
            return {};
        }
    }
    return fail(Stop::unexpected());
}

Stop Door::said(const quorvane_sync::relay::DriveError& error) const {
    if (commit_carries_deletions(error) && !stopped()) return Stop::failed(failure::kCarriesDeletions);
    if (stopped()) return Stop::word(outcome::kStopped);
    return Stop::of_failure(classify(error));
}

MoveResult<void> Door::rebuild_unreadable_stash(state::NotebookState& notebook) {
    const auto stash = sync::join_stash::JoinStash::beside(notebook.path());
    if (!stash.is_pending()) return {};
    auto now = dto::host_now();
    if (!now) return fail(Stop::other(now.error()));
    auto rebuilt = notebook.with_conn([&](state::Connection& conn) {
        return stash.set_aside_and_rebuild([&]() -> quorvane_support::Result<join_path::Rows, std::string> {
            auto rows = join_path::rows(conn, *now);
            if (!rows) return fail(rows.error().display());
            return std::move(*rows);
        });
    });
    if (!rebuilt) return fail(Stop::other(rebuilt.error()));
    return {};
}

MoveResult<std::size_t> Door::waiting_in_join(state::NotebookState& notebook) {
    auto waiting = notebook.with_reader(
        [&](state::Connection& conn) { return join_path::waiting_here(notebook, conn); });
    if (!waiting) return fail(Stop::other(waiting.error()));
    return *waiting;
}

}  // namespace quorvane::sync_client::moves
