/*
 * Answers whether starting this notebook's backup over needs the person's agreement, and turns
 * that answer into JSON. ask_with reads the session epoch first, then the backup facts, then the
 * waiting join rows under a reader, and settles on one outcome word. Facts that cannot be read
 * become a failed answer that still carries the epoch.
 */
#include "sync_client/start_over/ask.hpp"

#include "auth/auth_state.hpp"
#include "state/notebook_state.hpp"
#include "sync/lock_rank.hpp"
#include "sync_client/join_path.hpp"
#include "sync_client/status.hpp"

namespace quorvane::sync_client::start_over {

namespace {

using Json = nlohmann::ordered_json;

// The counts travel as 32-bit numbers: their low 32 bits.
std::uint32_t low_bits(std::uint64_t n) { return static_cast<std::uint32_t>(n & 0xFFFF'FFFFu); }

StartOverAsk failed_other(std::uint64_t epoch) {
    StartOverAsk ask;
    ask.outcome = "failed";
    ask.failure = "other";
    ask.session_epoch = epoch;
    return ask;
}

}  // namespace

Json waiting_dto(const StartOverWaiting& waiting) {
    Json dto;
    dto["categories"] = waiting.categories;
    dto["inJoin"] = waiting.in_join;
    return dto;
}

Json ask_dto(const StartOverAsk& ask) {
    Json dto;
    dto["outcome"] = ask.outcome;
    dto["failure"] = ask.failure ? Json(*ask.failure) : Json(nullptr);
    dto["waiting"] = waiting_dto(ask.waiting);
    dto["sessionEpoch"] = ask.session_epoch;
    return dto;
}

StartOverAsk ask_with(auth::AuthState& auth, state::NotebookState& notebook) {
    // Read before the facts, so that an epoch that moves while they are being read no longer
    // equals the one in the answer.
    const std::uint64_t epoch = auth.session_epoch();
    const auto backup = backup_of(notebook);
    if (!backup) return failed_other(epoch);
    StartOverAsk ask;
    ask.session_epoch = epoch;
    if ((*backup)["state"] != "unproven") return ask;

    auto waiting = notebook.with_reader([&](state::Connection& conn) {
        sync::lock_rank::Held reader(sync::lock_rank::Rank::NotebookReader);
        return join_path::waiting_here(notebook, conn);
    });
    if (!waiting) return failed_other(epoch);
    // A negative count is taken as 0 before the cast; cast directly, -1 would travel as
    // 4294967295.
    const std::int64_t edits = (*backup)["unbackedCategoryEdits"].get<std::int64_t>();
    ask.waiting = StartOverWaiting{low_bits(static_cast<std::uint64_t>(edits < 0 ? 0 : edits)),
                                   low_bits(static_cast<std::uint64_t>(*waiting))};
    ask.outcome = ask.waiting == StartOverWaiting{} ? "startNow" : "confirm";
    return ask;
}

}  // namespace quorvane::sync_client::start_over
