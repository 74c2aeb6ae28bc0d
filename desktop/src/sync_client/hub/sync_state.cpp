/*
 * Keeps the drive loop's runtime status under one mutex and guards it with a generation number. A
 * pass notes the number from `starts` and hands it back with its result; `clear_halt` and
 * `settle_idle` advance it, so a result noted before them is refused. The rest wakes the loop
 * after a session change or on focus, hands out the neighbours, and checks by ticket that a user's
 * flow still belongs to the session it began in.
 */
#include "sync_client/hub/neighbours.hpp"
#include "sync_client/hub/sync_state.hpp"

#include <chrono>

#include "diag/log.hpp"
#include "state/notebook_state.hpp"
#include "sync_client/hub/health.hpp"
#include "sync_client/hub/slot_lock.hpp"

namespace quorvane::sync_client {

using quorvane_support::fail;
using sync::lock_rank::Held;
using sync::lock_rank::Rank;

namespace {

// The runtime mutex with its rank noted.
struct RuntimeHold {
    // Members are built in declaration order, so the rank is noted before the mutex is waited for,
    // and on destruction the mutex is released before the rank.
    explicit RuntimeHold(std::mutex& mutex) : held(Rank::Runtime), lock(mutex) {}
    Held held;
    std::lock_guard<std::mutex> lock;
};

}  // namespace

// A clock set before 1970 gives a negative count, which would wrap to a huge unsigned value; it
// becomes 0.
std::uint64_t now_ms() {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
    return ms > 0 ? static_cast<std::uint64_t>(ms) : 0;
}

// --- the account notices' marks

void AccountNoticesHook::set_due() { board_.arm(); }

bool AccountNoticesHook::due() const { return board_.armed(); }

void AccountNoticesHook::forget() {
    board_.forget();
    changed_.store(false, std::memory_order_release);
}

// --- the state

SyncState::SyncState() : neighbours_(std::make_shared<Neighbours>()), keys_([this] { return neighbours(); }) {}

// The number to note before a pass. If a pass notes 4 and `clear_halt` then makes it 5, settling
// with 4 answers false and changes nothing.
std::uint64_t SyncState::starts() {
    RuntimeHold lock(runtime_mutex_);
    return runtime_.generation;
}

// Drops a halt but keeps a health word that doesn't halt, with its detail and limit. The last sync
// time stays too.
void SyncState::clear_halt() {
    {
        RuntimeHold lock(runtime_mutex_);
        ++runtime_.generation;
        runtime_.halted = false;
        runtime_.storage_full = false;
        if (halts(runtime_.health)) {
            runtime_.health.clear();
            runtime_.detail.reset();
            runtime_.limit.reset();
        }
    }
    notices_.set_due();
}

// Unlike `clear_halt`, this clears the health word whatever it is, and forgets the notices instead
// of only making them due. The last sync time and the noted compaction size stay.
void SyncState::settle_idle() {
    {
        RuntimeHold lock(runtime_mutex_);
        ++runtime_.generation;
        runtime_.halted = false;
        runtime_.storage_full = false;
        runtime_.health.clear();
        runtime_.detail.reset();
        runtime_.limit.reset();
    }
    notices_.forget();
}

// False means the result was stale and nothing was recorded; true means the generation still
// matched.
bool SyncState::settle_failure(std::uint64_t noted, const DriveFailure& failure) {
    bool newly_halted = false;
    {
        RuntimeHold lock(runtime_mutex_);
        if (runtime_.generation != noted) return false;
        // Accepted as current, yet the status recorded earlier is left as it was.
        if (failure.health == health::kNotDriven) return true;
        const bool halting = halts(failure.health);
        // A repeat of the same halt, with equal health and detail, is not new and isn't logged
        // again; a changed detail is.
        newly_halted = halting && !(runtime_.halted && runtime_.health == failure.health &&
                                    runtime_.detail == failure.detail);
        runtime_.halted = halting;
        runtime_.health = failure.health;
        runtime_.detail = failure.detail;
        runtime_.limit = failure.limit;
    }
    // Every halt is logged once, when it is recorded.
    if (newly_halted) {
        // The word is one of the fixed health words; the detail an error name.
        const diag::Field fields[] = {{"health", diag::Value::word(diag::Word::trusted(failure.health))},
                                      {"detail", diag::Value::error(failure.detail.value_or(""))}};
        // Without a detail the span covers only the first field, so no empty error name is logged.
        diag::write(diag::Level::Warn, "sync", "halted", std::span<const diag::Field>(fields, failure.detail ? 2 : 1));
    }
    return true;
}

// Records a pass that got its answer. The sync time is set whatever health word came with it, and
// the generation stays, so the same noted number can settle again.
bool SyncState::settle_landing(std::uint64_t noted, const Landing& outcome) {
    RuntimeHold lock(runtime_mutex_);
    if (runtime_.generation != noted) return false;
    runtime_.halted = false;
    runtime_.health = outcome.health;
    runtime_.storage_full = outcome.storage_full;
    runtime_.detail.reset();
    runtime_.limit.reset();
    runtime_.last_synced_ms = now_ms();
    return true;
}

// Full either by the flag a landing left or by the quota health word, which a failure can also
// record without setting the flag.
bool SyncState::storage_full() {
    RuntimeHold lock(runtime_mutex_);
    return runtime_.storage_full || runtime_.health == health::kQuotaExceeded;
}

void SyncState::start_if_stopped_on_the_limit() {
    bool on_the_limit = false;
    {
        RuntimeHold lock(runtime_mutex_);
        on_the_limit = runtime_.health == health::kDeviceLimit;
    }
    // The mutex is already released here, because `clear_halt` takes it again and it is not
    // recursive.
    if (!on_the_limit) return;
    clear_halt();
    nudge();
}

// The order matters: the halt is cleared before the nudge, so the woken loop doesn't find the old
// one. `clear_halt` also advances the generation, which makes results noted under the previous
// session stale.
void SyncState::session_changed() {
    {
        RuntimeHold lock(runtime_mutex_);
        runtime_.too_large.reset();
    }
    pairing_.cancel_lock_prompts();
    live_->want(std::nullopt);
    clear_halt();
    nudge();
}

void SyncState::note_compaction_size(std::optional<std::uint64_t> limit) {
    RuntimeHold lock(runtime_mutex_);
    runtime_.too_large = limit;
}

Runtime SyncState::runtime() {
    RuntimeHold lock(runtime_mutex_);
    return runtime_;
}

// `read` must not call back into a method that takes the runtime mutex, such as `runtime` or
// `starts`: the thread would lock it twice.
void SyncState::with_runtime(const std::function<void(const Runtime&)>& read) {
    RuntimeHold lock(runtime_mutex_);
    read(runtime_);
}

// Cuts the loop's idle wait short and answers whether it did. Nothing happens while halted, while
// a flow is under way, or once another pass has ended since `noted_passes` was read.
bool SyncState::end_focus_nudge(std::uint64_t noted_passes, bool wanted) {
    if (!wanted) return false;
    bool halted = false;
    {
        RuntimeHold lock(runtime_mutex_);
        halted = runtime_.halted;
    }
    if (halted || drive_memory_.flows_under_way() != 0) return false;
    bool fired = false;
    {
        Held wake(Rank::Wake);
        std::lock_guard lock(wake_mutex());
        const auto now = std::chrono::steady_clock::now();
        Held marks(Rank::LiveMarks);
        // Only a wait ending within a minute is cut short: one with 45 seconds left qualifies, one
        // with 90 doesn't. The pass count is compared under the wake mutex, together with the
        // nudge it permits.
        if (drive_memory_.idle_on_marks() && live_->idle_wait_ends(now) <= now + std::chrono::seconds(60) &&
            drive_memory_.passes_ended() == noted_passes) {
            drive_memory_.count_focus_nudge();
            nudge_held();
            fired = true;
        }
    }
    // Notified after the wake mutex is released, so a woken thread doesn't block on it at once.
    if (fired) wake_signal().notify_all();
    return fired;
}

void SyncState::adopt_neighbours(std::shared_ptr<Neighbours> neighbours) {
    SlotLock leaf(neighbours_mutex_);
    neighbours_ = std::move(neighbours);
}

// Answers a shared copy, so a caller's neighbours outlive a replacement made meanwhile.
std::shared_ptr<Neighbours> SyncState::neighbours() {
    SlotLock leaf(neighbours_mutex_);
    return neighbours_;
}

// --- the three states and the ticket

quorvane_support::Result<States, std::string> states(const dispatch::StateRegistry& registry) {
    // The checks below run in order, so with several states missing the error names the first.
    States found{registry.get<state::NotebookState>(), registry.get<SyncState>(), registry.get<auth::AuthState>()};
    if (!found.notebook) return fail(std::string("state() called before manage() for quorvane::state::NotebookState"));
    if (!found.sync) return fail(std::string("state() called before manage() for quorvane::sync_client::SyncState"));
    if (!found.auth) return fail(std::string("state() called before manage() for quorvane::auth::AuthState"));
    return found;
}

EntryTicket EntryTicket::take(state::NotebookState& notebook, auth::AuthState& auth) {
    return EntryTicket{notebook.door()->closings.load(), auth.session_epoch()};
}

BridgeResult<void> EntryTicket::still_good(state::NotebookState& notebook, auth::AuthState& auth) const {
    bool closed = false;
    {
        std::lock_guard lock(notebook.door()->mutex);
        closed = notebook.door()->closed;
    }
    // The closings count catches a door that has closed since the ticket was taken, even if it
    // reads open now.
    if (closed || auth.leaving() || notebook.door()->closings.load() != door || auth.session_epoch() != epoch)
        return fail(BridgeError::busy(kLeavingOrEmptied));
    return {};
}

BridgeResult<void> EntryTicket::keep_key(SyncState& sync, state::NotebookState& notebook, auth::AuthState& auth,
                                         const AccountId& account, AccountKey key) const {
    // Checked before the key is handed over: a stale ticket returns busy and leaves the held keys
    // untouched.
    QV_TRY_VOID(still_good(notebook, auth));
    sync.keys().adopt_account(account, std::move(key));
    return {};
}

}  // namespace quorvane::sync_client
