/*
 * Reads what starting over would drop and puts it as a question, and decodes the counts the page
 * returns. ask_with settles a set-aside join stash first, then reads the backup facts, and counts
 * the waiting rows only for an unproven backup. The counts use the same key names in both
 * directions, so what waiting_dto writes can be read by waiting_from.
 */
#include "sync_client/start_over/question.hpp"

#include "auth/auth_state.hpp"
#include "state/notebook_state.hpp"
#include "sync/lock_rank.hpp"
#include "dispatch/args.hpp"
#include "sync_client/hub/join_path.hpp"
#include "sync_client/moves/settle_aside.hpp"
#include "sync_client/hub/status.hpp"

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

// A null pointer stands for an absent key and gets its own message; a value that is there but does
// not decode has the key put before the decoder's error.
quorvane_support::Result<std::uint32_t, std::string> waiting_count_of(const nlohmann::json* value, const char* key) {
    if (!value) return quorvane_support::fail(std::string("missing field `") + key + "`");
    auto n = dispatch::ArgDecode<std::uint32_t>::decode(*value);
    if (!n) return quorvane_support::fail(std::string("`") + key + "`: " + n.error());
    return *n;
}

}  // namespace

quorvane_support::Result<StartOverWaiting, std::string> waiting_from(const nlohmann::json& value) {
    const nlohmann::json* categories = nullptr;
    const nlohmann::json* in_join = nullptr;
    if (value.is_object()) {
        if (auto found = value.find("categories"); found != value.end()) categories = &*found;
        if (auto found = value.find("inJoin"); found != value.end()) in_join = &*found;
    } else if (value.is_array() && value.size() == 2) {
        // The size check above makes both indexes valid. [2, 3] reads as categories 2 and inJoin
        // 3, the same as the object form.
        categories = &value[0];
        in_join = &value[1];
    } else {
        return quorvane_support::fail(dispatch::mismatch(value, "struct StartOverWaiting"));
    }
    StartOverWaiting waiting;
    // Categories is decoded first, so with both keys missing the error names categories.
    waiting.categories = QV_TRY(waiting_count_of(categories, "categories"));
    waiting.in_join = QV_TRY(waiting_count_of(in_join, "inJoin"));
    return waiting;
}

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
    const std::uint64_t epoch = auth.session_epoch();
    // A stash an interrupted move set aside is back before it is counted.
    moves::settle_aside(notebook);
    const auto backup = backup_of(notebook);
    if (!backup) return failed_other(epoch);
    StartOverAsk ask;
    ask.session_epoch = epoch;
    // Any other state leaves before the join is counted, with the outcome "none" and both counts
    // 0.
    if ((*backup)["state"] != "unproven") return ask;

    auto waiting = notebook.with_reader([&](state::Connection& conn) {
        sync::lock_rank::Held reader(sync::lock_rank::Rank::NotebookReader);
        return join_path::waiting_here(notebook, conn);
    });
    // A count that cannot be read must not pass for 0: with no category edits either, that would
    // answer "startNow" and nobody would be asked.
    if (!waiting) return failed_other(epoch);
    const std::int64_t edits = (*backup)["unbackedCategoryEdits"].get<std::int64_t>();
    ask.waiting = StartOverWaiting{low_bits(static_cast<std::uint64_t>(edits < 0 ? 0 : edits)),
                                   low_bits(static_cast<std::uint64_t>(*waiting))};
    // Counts of 0 and 0 give "startNow"; 0 and 1 already give "confirm".
    ask.outcome = ask.waiting == StartOverWaiting{} ? "startNow" : "confirm";
    return ask;
}

}  // namespace quorvane::sync_client::start_over
