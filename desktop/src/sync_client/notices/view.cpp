/*
 * Builds the record that the notices screen shows. A view takes the session and user, asks the
 * status whether this notebook syncs here for that account, and only if so gathers the board's
 * cards, the recovery-code reminder and the full-storage flag. Viewing is not free of effects: the
 * first view that offers anything starts the account's reminder clock on disk. The command
 * supplies the host's time and runs the view off its thread.
 */
#include "sync_client/notices/view.hpp"

#include <chrono>
#include <mutex>

#include "auth/auth_state.hpp"
#include "diag/log.hpp"
#include "dto/convert.hpp"
#include "offload/off_thread.hpp"
#include "settings_sync/account_digest.hpp"
#include "state/notebook_state.hpp"
#include "sync/candidate.hpp"
#include "sync/lock_rank.hpp"
#include "sync/move_marks.hpp"
#include "sync/reminder.hpp"
#include "sync_client/hub/notice_board.hpp"
#include "sync_client/hub/status.hpp"
#include "sync_client/hub/sync_state.hpp"

namespace quorvane::sync_client::notices {

using Json = nlohmann::ordered_json;
namespace reminder = sync::reminder;

namespace {

// The defaults, neither due nor off, are also the answer when the record is absent or can't be
// read.
struct ReminderFacts {
    bool due = false;
    bool off = false;
};

// Starts the account's reminder clock when it has none, then reads the
// record back. The reasons that hold the reminder back whatever its record
// says are the caller's.
ReminderFacts code_reminder(const std::filesystem::path& path, const std::string& digest, std::int64_t now_ms) {
    // A failed start is only logged, because a record from an earlier view may still be there to
    // read.
    if (auto started = reminder::start(path, digest, now_ms); !started)
        diag::warn("sync", "code_reminder_didnt_start", {{"error", diag::Value::error(started.error().display())}});

    std::optional<reminder::Record> record;
    {
        // The files lock covers just this read; the record is copied out, so the reckoning below
        // needs no lock.
        sync::lock_rank::Held leaf(sync::lock_rank::Rank::Leaf);
        std::lock_guard lock(sync::candidate::files());
        auto all = reminder::read_all(path);
        if (!all) return {};
        if (auto found = all->find(digest); found != all->end()) record = found->second;
    }
    // Without a record the reminder lacks an anchor, and is not due.
    if (!record || !record->anchor_ms) return {};
    // The postponement ends at its own time: with a limit of 1'000 it holds at 999 and no longer
    // at 1'000.
    const bool postponed = record->not_now_until_ms && now_ms < *record->not_now_until_ms;
    return ReminderFacts{reminder_old_enough(*record->anchor_ms, now_ms) && !postponed && !record->off,
                         record->off};
}

Json view_answer(std::uint64_t epoch, const std::optional<std::string>& user, bool offers,
                 const std::vector<Card>& cards, ReminderFacts reminder, bool storage_full) {
    Json out;
    out["session"] = epoch;
    out["userId"] = user ? Json(*user) : Json(nullptr);
    out["offers"] = offers;
    // Set before the loop, so that no cards gives an empty array and not a missing field.
    out["notices"] = Json::array();
    for (const Card& card : cards) out["notices"].push_back(card_json(card));
    out["reminderDue"] = reminder.due;
    out["reminderOff"] = reminder.off;
    out["storageFull"] = storage_full;
    return out;
}

}  // namespace

bool reminder_old_enough(std::int64_t anchor_ms, std::int64_t now_ms) {
    std::int64_t falls_due = 0;
    // The builtin returns true on overflow. An anchor too near the top of the range thus never
    // falls due, where a plain signed addition would be undefined.
    if (__builtin_add_overflow(anchor_ms, reminder::kDueAfterMs, &falls_due)) return false;
    return now_ms >= falls_due;
}

Json notices_view(const States& three, std::int64_t now_ms) {
    auth::AuthState& auth = *three.auth;
    SyncState& sync = *three.sync;
    state::NotebookState& notebook = *three.notebook;
    // Taken before anything else, so that the check further down notices a change of session
    // during the view.
    const std::uint64_t epoch = auth.session_epoch();
    const std::optional<std::string> user = auth.user_id();
    const Json status = status_of(notebook, sync, auth);
    // A field missing from the status counts against offering: needsConnect is read as true when
    // absent, the others as false.
    const bool offers = status.value("consented", false) && status.value("installed", false) &&
                        status.value("countsAsThisAccount", false) && !status.value("needsConnect", true);
    const auto account = user ? AccountId::parse(*user) : std::nullopt;
    // Leaves before the board and the reminder are touched, so a notebook that does not sync here
    // starts no clock.
    if (!account || !offers) return view_answer(epoch, user, offers, {}, {}, false);

    const std::vector<Card> cards = sync.notices().board().shown(account->text());
    // Keyed as the reminder's own commands key it: by the user id as stored.
    const std::string digest = settings_sync::store::account_digest(*user);
    const bool merged_back = sync::move_marks::merge_back_minted(notebook.path(), digest);
    bool replaced = false;
    for (const Card& card : cards) replaced = replaced || card.kind == "replaced";
    const bool paused = status.value("paused", false);

    ReminderFacts reminder;
    // A sign-in or sign-out since the view began: the reminder is not the
    // new account's to start.
    if (auth.session_epoch() == epoch) {
        // Called even when a reason below holds the reminder back, so the clock still starts and
        // the switched-off state is still reported.
        reminder = code_reminder(notebook.path(), digest, now_ms);
        // A status without codeNotSaved is read as not saved, which keeps the reminder quiet.
        reminder.due = reminder.due && !merged_back && !status.value("codeNotSaved", true) && !paused && !replaced;
    }
    const bool full = !paused && sync.storage_full();
    return view_answer(epoch, user, true, cards, reminder, full);
}

namespace {

dispatch::Answer sync_notices_command(dispatch::Invocation& call) {
    auto answer = QV_TRY(offload::off_thread([&]() -> quorvane_support::Result<Json, error::BridgeError> {
        auto three = states(call.states());
        if (!three) return quorvane_support::fail(error::BridgeError::panicked());
        // If the time can't be had, the command fails here, before the view could anchor a
        // reminder to a wrong one.
        const auto now = QV_TRY(dto::host_now());
        const std::int64_t now_ms = std::chrono::floor<std::chrono::milliseconds>(now).time_since_epoch().count();
        return notices_view(*three, now_ms);
    }));
    return dispatch::Answer::value(std::move(answer));
}

}  // namespace

quorvane_support::Result<void, std::string> register_view_command(dispatch::Dispatcher& dispatcher) {
    return dispatcher.register_command("sync_notices", sync_notices_command);
}

}  // namespace quorvane::sync_client::notices
