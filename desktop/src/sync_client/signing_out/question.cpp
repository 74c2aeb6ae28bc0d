/*
 * Works out what a sign-out has to ask and shapes the answer as JSON. The facts are gathered in
 * one pass with the notebook's reader, and the decision is made from them after the connection is
 * given back. A separate check tells whether this notebook is being synced at present.
 */
#include "sync_client/signing_out/question.hpp"

#include <algorithm>

#include <quorvane_sync/backup.hpp>
#include <quorvane_sync/store.hpp>

#include "auth/auth_state.hpp"
#include "state/notebook_state.hpp"
#include "sync/consent.hpp"
#include "sync/lock_rank.hpp"
#include "sync_client/hub/join_path.hpp"
#include "sync_client/hub/pause.hpp"

namespace quorvane::sync_client::signing_out {

namespace {

using quorvane_sync::backup::status::BackupState;
using sync::lock_rank::Held;
using sync::lock_rank::Rank;
using Json = nlohmann::ordered_json;

// An absent value becomes an explicit null, so its key still appears in the answer.
template <class T>
Json or_null(const std::optional<T>& value) {
    return value ? Json(*value) : Json(nullptr);
}

}  // namespace

SignOutQuestion empty_question(std::uint64_t epoch) {
    SignOutQuestion question;
    question.session_epoch = epoch;
    return question;
}

Json question_dto(const SignOutQuestion& q) {
    Json dto;
    dto["asks"] = q.asks;
    dto["offersRemove"] = q.offers_remove;
    dto["backsUpToThisAccount"] = q.backs_up_here;
    dto["unbackedChanges"] = q.unbacked_changes;
    dto["lastBackedUpMs"] = or_null(q.last_backed_up_ms);
    dto["provider"] = or_null(q.provider);
    dto["maskedEmail"] = or_null(q.masked_email);
    dto["sessionEpoch"] = q.session_epoch;
    return dto;
}

std::optional<SignOutQuestion> read(state::NotebookState& notebook, quorvane_sync::backup::SessionCell& cell,
                                    std::uint64_t epoch) {
    struct Facts {
        quorvane_support::Result<quorvane_sync::backup::status::BackupStatus, quorvane_sync::SyncError> status;
        std::optional<std::size_t> waiting;
    };
    // Both facts come from the same connection in one call. A failed count of waiting changes is
    // carried out as an empty value, not as an error.
    const Facts facts = notebook.with_reader([&](state::Connection& conn) {
        Held reader(Rank::NotebookReader);
        auto status = quorvane_sync::backup::status::status(conn, cell);
        auto waiting = join_path::waiting_here(notebook, conn);
        return Facts{std::move(status), waiting ? std::optional<std::size_t>(*waiting) : std::nullopt};
    });
    if (!facts.status) return std::nullopt;
    const auto& s = *facts.status;

    SignOutQuestion q;
    q.session_epoch = epoch;
    // Another account's backup with no notes asks nothing, so `asks` keeps its initial value.
    if (s.state == BackupState::ThisAccount) {
        q.asks = "thisAccount";
    } else if (s.state == BackupState::OtherAccount && s.notes > 0) {
        q.asks = "otherAccount";
    }
    q.backs_up_here = q.asks == "thisAccount";
    // Removal is withheld if the relay is behind, direct writes are owed or the waiting count is
    // unknown.
    q.offers_remove = q.asks != "none" && !s.relay_behind && facts.waiting.has_value() &&
                      !notebook.direct_writes_owed();
    // A negative count becomes 0 before the unsigned cast. With 3 unbacked and 2 waiting changes,
    // this account shows 5 and another account shows 3.
    q.unbacked_changes = static_cast<std::uint64_t>(std::max<std::int64_t>(s.unbacked_changes, 0));
    if (q.backs_up_here && facts.waiting) q.unbacked_changes += *facts.waiting;
    q.last_backed_up_ms = s.last_backed_up_ms;
    q.provider = s.provider;
    q.masked_email = s.masked_email;
    return q;
}

bool driving(state::NotebookState& notebook, auth::AuthState& auth) {
    if (!auth.stored()) return false;
    const bool registered = notebook.with_reader([](state::Connection& conn) {
        Held reader(Rank::NotebookReader);
        auto row = quorvane_sync::store::cursor::load(conn);
        // The load must succeed, find a row, and that row must carry a relay device; a failed load
        // reads as not registered.
        return row && *row && (*row)->relay_device.has_value();
    });
    // Consent and pause are looked up only after the reader callback has returned.
    return registered && sync::consent::has_consent(notebook.path()) && !is_paused(notebook);
}

}  // namespace quorvane::sync_client::signing_out
