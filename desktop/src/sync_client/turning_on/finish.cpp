#include "sync_client/turning_on/finish.hpp"

#include <quorvane_sync/sync.hpp>

#include "auth/key_slots.hpp"
#include "diag/log.hpp"
#include "dto/convert.hpp"
#include "quorvane_support/faults.hpp"
#include "state/identity_installer.hpp"
#include "state/notebook_state.hpp"
#include "sync/direct_writes_owed.hpp"
#include "sync/join_stash.hpp"
#include "sync/lock_rank.hpp"
#include "sync_client/drive/compaction.hpp"
#include "sync_client/hub/join_path.hpp"
#include "sync_client/hub/neighbours.hpp"

namespace quorvane::sync_client {

namespace {

using quorvane_support::fail;
using quorvane_sync::SyncError;
using quorvane_sync::relay::DriveError;
using quorvane_sync::relay::DriveResult;
using quorvane_sync::relay::RelayError;
using quorvane_sync::relay::SyncOutcome;
using quorvane_storage::domain::Timestamp;
using sync::join_stash::JoinStash;
using sync::lock_rank::Held;
using sync::lock_rank::Rank;
namespace cursor = quorvane_sync::store::cursor;

void landing_warn(diag::Word event, const std::string& error) {
    diag::warn("sync", event, {{"error", diag::Value::error(error)}});
}

DriveFailure landing_local(const char* text) { return local(BridgeError::sync(text)); }

bool consent_stands(SyncState& sync, state::NotebookState& notebook) {
    return sync.neighbours()->has_consent(notebook.path());
}

DriveFailure consent_withdrawn() { return not_driven(BridgeError::sync(kConsentWithdrawn)); }

bool is_retired(const DriveError& error) {
    const auto* local_error = error.get_if<DriveError::Local>();
    return local_error && local_error->error.is<SyncError::RetiredSyncIdentity>();
}

const RelayError* relay_of(const DriveError& error) {
    const auto* relay = error.get_if<DriveError::Relay>();
    return relay ? &relay->error : nullptr;
}

// Installs this device's engine into an empty slot; a slot that already
// holds one (a landing run again after a crash) keeps it.
BridgeResult<void> install_here(state::NotebookState& notebook, sync::EngineSlot& slot, state::Connection& writer,
                                const quorvane_sync::DeviceId& device) {
    if (slot) return {};
    state::IdentityInstaller installer(device.text());
    return notebook.install_on_slot(slot, writer, installer);
}

// The creator's seed: the stashed rows imported as the account's first ops,
// then the stash deleted. The rows are brought up to date on a reader and
// go in slices that each take the writer briefly, so a note saved meanwhile
// waits for one slice at most (and stands: the seeding leaves it to its own
// op). Only the rows' keys and times are held: each slice's bodies are read
// from the stash file or the notebook just before it. Answers how many rows
// went in once the stash is gone; anything short of that leaves seeding to
// the drive loop, whose join finishes from the slices that committed.
std::size_t seed_from_the_stash(state::NotebookState& notebook, const quorvane_sync::migrate::SeedingStart& start,
                                Timestamp now) {
    const JoinStash stash = JoinStash::beside(notebook.path());
    // Read a window at a time, each in a reader turn of its own, so that the
    // page's reads get in between.
    auto held = sync::join_stash::held_windows(stash, join_path::lend_reader(notebook), now);
    if (!held) {
        landing_warn("first_device_seed_waits", held.error().text());
        return 0;
    }
    const quorvane_sync::migrate::LendWriter lend = join_path::lend_writer(notebook);
    auto imported = quorvane_sync::migrate::import_records_sliced(lend, *held, now, start);
    if (!imported) {
        landing_warn("first_device_seed_waits", imported.error().message());
        return 0;
    }
    (void)quorvane_support::faults::point("finish.imported");
    if (auto removed = stash.remove(); !removed) {
        landing_warn("seeded_stash_stays_for_now", removed.error().message());
        return 0;
    }
    (void)quorvane_support::faults::point("finish.stash_deleted");
    return held->outlines.size();
}

// The creator's first passes, each registering again first: until one
// leaves nothing to pull or push, at most kCreatorRounds. Each push of a
// pass gives the writer back while it is on the wire, so a note saved
// meanwhile waits for one batch's acknowledgement, not for the seed's whole
// outbox. Whether they ended caught up.
bool first_passes(SyncState& sync, state::NotebookState& notebook, const LandingOptions& options) {
    for (std::uint32_t round = 0; round < kCreatorRounds; ++round) {
        if (!consent_stands(sync, notebook)) return false;
        auto now = dto::host_now();
        if (!now) return false;
        auto ran = notebook.with_engine_slot(
            [&](sync::EngineSlot& slot, state::Connection& writer) -> DriveResult<SyncOutcome> {
                Held held_writer(Rank::NotebookWriter);
                auto* engine = slot ? &*slot : nullptr;
                if (!engine) return fail(DriveError(SyncError(SyncError::NotInstalled{})));
                auto device = quorvane_sync::relay::register_this_device_at(*engine, writer, options.relay,
                                                                            options.account_key, options.label, *now);
                if (!device) return fail(std::move(device).error());
                const quorvane_sync::backup::LendingRelay lending(options.relay, *engine, writer);
                return quorvane_sync::relay::sync_once(*engine, writer, lending, options.account_key, *device, *now,
                                                       options.pass);
            });
        if (!ran || ran->push_refused) return false;
        if (!ran->more && ran->waiting == 0) return true;
    }
    return false;
}

}  // namespace

LandingResult creator_lands(SyncState& sync, state::NotebookState& notebook, auth::AuthState& auth,
                            const EntryTicket& ticket, std::optional<state::JoinHold> hold,
                            const LandingOptions& options, Timestamp now) {
    struct DropOwnStale {
        state::NotebookState& notebook;
        ~DropOwnStale() { join_path::drop_own_stale(notebook); }
    } drop_own_stale{notebook};

    if (auto good = ticket.still_good(notebook, auth); !good) return fail(not_driven(good.error()));
    if (!consent_stands(sync, notebook)) return fail(consent_withdrawn());

    Landed landed;
    std::size_t seeded = 0;
    std::optional<quorvane_sync::migrate::SeedingStart> start;
    auto installed = notebook.with_engine_slot(
        [&](sync::EngineSlot& slot, state::Connection& writer) -> quorvane_support::Result<void, DriveFailure> {
            Held held_writer(Rank::NotebookWriter);
            if (auto done = install_here(notebook, slot, writer, options.device); !done)
                return fail(local(done.error()));
            auto* engine = slot ? &*slot : nullptr;
            if (!engine) return fail(landing_local(kNoEngineAfterInstall));
            (void)quorvane_support::faults::point("finish.installed");
            auto registered = quorvane_sync::relay::register_this_device_at(*engine, writer, options.relay,
                                                                            options.account_key, options.label, now);
            if (registered)
                landed.landed = true;
            else
                landed.failure = classify(registered.error());
            (void)quorvane_support::faults::point("finish.registered");
            // Taken before the rows are read: what the window writes from
            // here on is its own and stands over the older rows.
            auto began = quorvane_sync::migrate::seeding_start(*engine, writer, now);
            if (!began) landing_warn("first_device_seed_waits", began.error().message());
            else start = *began;
            return {};
        });
    if (!installed) return fail(std::move(installed).error());
    if (start) seeded = seed_from_the_stash(notebook, *start, now);

    // An empty notebook seeded nothing: the drive loop syncs it later. A
    // seed the first passes could not bring level with the relay (a large
    // notebook reads its own ops back over more rounds than they run) still
    // owes its compaction, to the drive loop's first caught-up pass.
    const bool seeded_here = landed.landed && seeded > 0;
    const bool caught_up = seeded_here && first_passes(sync, notebook, options);
    hold.reset();
    if (caught_up) {
        compaction::after_seed_or_bootstrap(sync, notebook, options.relay, options.account_key, true);
    } else if (seeded_here) {
        compaction::owe_after_seed(sync, notebook);
    }
    return landed;
}

namespace {

// The notebook's sync token: the cursor it has read the account's log to,
// none without sync tables. A token that is empty and none are alike: both
// mean nothing of the log was applied.
std::string landing_sync_token(state::NotebookState& notebook) {
    auto row = notebook.with_reader([](state::Connection& conn) {
        Held reader(Rank::NotebookReader);
        return cursor::load(conn);
    });
    if (!row || !*row) return {};
    return (*row)->cursor;
}

// How a joiner's notebook meets the account: one never shared that holds no
// engine merges into it, any other stashes its rows and folds them in.
enum class JoinRoad { Fold, Merge };

quorvane_support::Result<JoinRoad, DriveFailure> join_road(state::NotebookState& notebook) {
    namespace status = quorvane_sync::backup::status;
    return notebook.with_engine_slot(
        [&](sync::EngineSlot& slot, state::Connection& writer) -> quorvane_support::Result<JoinRoad, DriveFailure> {
            Held held_writer(Rank::NotebookWriter);
            if (slot) return JoinRoad::Fold;
            auto probe = cursor::probe(writer);
            if (!probe || probe->is<cursor::Probe::Installed>() || probe->is<cursor::Probe::Unreadable>())
                return JoinRoad::Fold;
            auto facts = status::status(writer, *notebook.session());
            return facts && !facts->shared_before ? JoinRoad::Merge : JoinRoad::Fold;
        });
}

// The never-shared notebook merges into the account, rebound to this device.
LandingResult merge_lands(SyncState& sync, state::NotebookState& notebook, const LandingOptions& options,
                          Timestamp now) {
    if (!options.device_key) return fail(landing_local(kNoDeviceKeyAfterKeyStep));
    quorvane_sync::backup::merge::Rebind rebind{
        std::string(options.device.text()), {}, options.account, options.relay,
        options.account_key, options.device, *options.device_key, options.pass, 512, kMergeCatchUpPasses};
    auto merged = notebook.merge_into_account(rebind, {}, now);
    Landed landed;
    if (!merged) {
        if (is_retired(merged.error())) {
            landed.retired_id = true;
            return landed;
        }
        if (const auto* relay = relay_of(merged.error());
            relay && relay->kind == RelayError::Kind::DeviceLimit && relay->value == 0)
            return fail(landing_local(kMergeMetLimitZero));
        return fail(classify(merged.error()));
    }
    landed.landed = merged->relay_row.has_value();
    landed.compaction_due = merged->adopted.has_value() || merged->seeds.seeded > 0;
    if (merged->failure) landed.health_failure = classify(*merged->failure);
    sync.hooks().announce_notebook_changed();
    return landed;
}

// What stashing and registering came to; `registered` once the fold may
// run, `folded` once the stash went in.
struct Folding {
    Landed landed;
    bool registered = false;
    bool folded = false;
};

// On the writer: the rows are stashed unless a stash waits (the landing
// stashed them on a reader just before), the engine installed and this
// device registered. A device-limit refusal still lands, with the refusal as
// its health, and folds nothing.
quorvane_support::Result<Folding, DriveFailure> stash_and_register(state::NotebookState& notebook,
                                                                   sync::EngineSlot& slot, state::Connection& writer,
                                                                   const LandingOptions& options, Timestamp now) {
    Folding folding;
    Landed& landed = folding.landed;
    const JoinStash stash = JoinStash::beside(notebook.path());
    if (!stash.waits()) {
        auto rows = join_path::rows(writer, now);
        if (!rows) return fail(local(rows.error()));
        if (auto saved = stash.save(*rows); !saved)
            return fail(local(BridgeError::sync("saving the join stash: " + saved.error().message())));
    }
    if (auto done = install_here(notebook, slot, writer, options.device); !done) {
        if (done.error().is(BridgeError::Variant::RetiredIdentity)) {
            landed.retired_id = true;
            return folding;
        }
        return fail(local(done.error()));
    }
    auto* engine = slot ? &*slot : nullptr;
    if (!engine) return fail(landing_local(kNoEngineAfterInstall));
    auto registered = quorvane_sync::relay::register_this_device_at(*engine, writer, options.relay,
                                                                    options.account_key, options.label, now);
    if (!registered) {
        const auto* relay = relay_of(registered.error());
        if (relay && relay->kind == RelayError::Kind::DeviceLimit) {
            landed.health_failure = classify(registered.error());
            landed.landed = true;
        } else {
            landed.failure = classify(registered.error());
        }
        return folding;
    }
    landed.landed = true;
    folding.registered = true;
    return folding;
}

// The stash folded in once: its rows brought up to date on the reader, each
// drive taking the writer once (giving it back while a push is on the wire
// and between passes) and the replay in slices that each take it briefly.
void fold_once(state::NotebookState& notebook, const LandingOptions& options, Timestamp now, Folding& folding) {
    const quorvane_sync::migrate::LendWriter lend = join_path::lend_writer(notebook);
    auto joined = join_path::join_once(
        JoinStash::beside(notebook.path()), lend, join_path::lend_reader(notebook),
        quorvane_sync::migrate::JoinArgs{options.pass, options.relay, options.account_key, {}}, now);
    if (!joined) {
        // The stash waits for the drive loop's next pass to fold it.
        folding.landed.health_failure = std::move(joined).error();
        return;
    }
    folding.folded = true;
    folding.landed.compaction_due = true;
    (void)quorvane_support::faults::point("finish.joiner_landed");
}

}  // namespace

LandingResult joiner_lands(SyncState& sync, state::NotebookState& notebook, const LandingOptions& options,
                           const state::JoinHold&, Timestamp now) {
    // Read before anything changes: a fold that applied pulled ops and then
    // failed, or a landing refused for the device limit after ops landed,
    // still changed what the page shows.
    const std::string token_before = landing_sync_token(notebook);
    auto road = join_road(notebook);
    if (!road) return fail(std::move(road).error());
    if (*road == JoinRoad::Merge) return merge_lands(sync, notebook, options, now);

    // The rows as they stand before the engine goes in, stashed on a reader
    // a window at a time: a note saved meanwhile stays a row of its own and
    // the fold takes the newer of it and the stashed one; a note deleted
    // meanwhile is dropped from the stash (by its erase once the stash
    // stands, before that once it is written). A stash left waiting by an
    // earlier landing is the one folded.
    if (const JoinStash stash = JoinStash::beside(notebook.path()); !stash.waits()) {
        if (auto saved = join_path::stash_rows(notebook, stash, now); !saved) return fail(local(saved.error()));
    }
    (void)quorvane_support::faults::point("finish.joiner_stashed");

    auto stashed = notebook.with_engine_slot(
        [&](sync::EngineSlot& slot, state::Connection& writer) -> quorvane_support::Result<Folding, DriveFailure> {
            Held held_writer(Rank::NotebookWriter);
            return stash_and_register(notebook, slot, writer, options, now);
        });
    if (stashed && stashed->registered) fold_once(notebook, options, now, *stashed);
    const bool folded = stashed && stashed->folded;
    const bool token_moved = landing_sync_token(notebook) != token_before;
    if (folded || token_moved) sync.hooks().announce_notebook_changed();
    if (!stashed) return fail(std::move(stashed).error());
    return std::move(stashed->landed);
}

namespace {

// What every landing is handed: the account and its key, this device's
// label in it, and the time the landing is stamped with.
struct LandingBasis {
    quorvane_sync::AccountId account;
    quorvane_sync::AccountKey account_key;
    std::string label;
    Timestamp now;
};

quorvane_support::Result<LandingBasis, DriveFailure> landing_basis(auth::AuthState& auth, SyncState& sync,
                                                                    const FinishSteps& steps) {
    auto account = account_id(auth);
    if (!account) return fail(landing_local(kNoAccountKeyAfterEnrolment));
    auto key = sync.keys().account_key_of(auth, *account);
    if (!key) return fail(local(key.error()));
    if (!*key) return fail(landing_local(kNoAccountKeyAfterEnrolment));
    quorvane_sync::AccountKey account_key = std::move(**key);

    std::string label = steps.label ? steps.label() : sync.neighbours()->device_label();
    auto now = dto::host_now();
    if (!now) return fail(local(now.error()));
    return LandingBasis{*account, std::move(account_key), std::move(label), *now};
}

// A device the notebook already holds as a member (a stored device row, no
// mint, no join stash waiting) registers again instead of landing.
bool already_a_member(state::NotebookState& notebook, bool minting) {
    auto stored_row = notebook.with_reader([](state::Connection& reader) {
        Held held_reader(Rank::NotebookReader);
        return quorvane_sync::relay::this_device(reader);
    });
    return !minting && stored_row && *stored_row && !JoinStash::beside(notebook.path()).waits();
}

// Runs one landing on the relay `lender` lends; a landing that never ran
// (the lender answered without running it) lands nothing.
template <class Land>
LandingResult on_lent_relay(const RelayLender& lender, Land&& land) {
    LandingResult landing = Landed{};
    auto lent = lender.lend([&](const quorvane_sync::relay::SyncRelay& relay) { landing = land(relay); });
    if (!lent) return fail(client_failure(lent.error()));
    return landing;
}

// A member registers again, once the ticket and the grant still stand.
LandingResult member_registers_again(auth::AuthState& auth, state::NotebookState& notebook, const EntryTicket& ticket,
                                     const quorvane_sync::relay::SyncRelay& relay, const FinishSteps& steps,
                                     const LandingBasis& basis) {
    if (auto good = ticket.still_good(notebook, auth); !good) return fail(not_driven(good.error()));
    if (steps.grant_stands) {
        if (auto stands = steps.grant_stands(); !stands) return fail(stands.error());
    }
    auto registered = notebook.with_sync_drive([&](quorvane_sync::engine::Engine& engine, state::Connection& writer) {
        Held held_writer(Rank::NotebookWriter);
        return quorvane_sync::relay::register_this_device_at(engine, writer, relay, basis.account_key, basis.label,
                                                             basis.now);
    });
    Landed landed;
    if (!registered)
        landed.failure = landing_local(kNotEnabled);
    else if (!*registered)
        landed.failure = classify(registered->error());
    else
        landed.landed = true;
    return landed;
}

// A joiner lands under the join hold, and, when its device id was refused
// as retired, once more under the new id `off_the_retired_id` gives.
LandingResult joiner_lands_off_a_retired_id(const States& three, const EntryTicket& ticket, LandingOptions& options,
                                            const FinishSteps& steps, Timestamp now) {
    auth::AuthState& auth = *three.auth;
    SyncState& sync = *three.sync;
    state::NotebookState& notebook = *three.notebook;
    for (int attempt = 0;; ++attempt) {
        auto hold = notebook.hold_join(ticket.door);
        if (!hold) return fail(not_driven(BridgeError::busy(kLeavingOrEmptied)));
        if (!consent_stands(sync, notebook)) return fail(consent_withdrawn());
        auto joined = joiner_lands(sync, notebook, options, *hold, now);
        hold.reset();
        if (!joined) return fail(std::move(joined).error());
        Landed landed = std::move(*joined);
        if (landed.compaction_due)
            compaction::after_seed_or_bootstrap(sync, notebook, options.relay, options.account_key, true);
        if (!landed.retired_id) return landed;
        if (attempt == 1) return fail(landing_local(kNewIdRefused));
        if (auto good = ticket.still_good(notebook, auth); !good) return fail(not_driven(good.error()));
        if (!steps.off_the_retired_id) return fail(landing_local(kNewIdRefused));
        auto moved = steps.off_the_retired_id();
        if (!moved) return fail(moved.error());
        options.device = *moved;
    }
}

// A device new to the account lands: as its creator when the mint hook's
// hold came with it, else as a joiner.
LandingResult newcomer_lands(const States& three, const EntryTicket& ticket,
                             const quorvane_sync::relay::SyncRelay& relay, std::optional<state::JoinHold>& mint_hold,
                             const FinishSteps& steps, const LandingBasis& basis) {
    auth::AuthState& auth = *three.auth;
    SyncState& sync = *three.sync;
    state::NotebookState& notebook = *three.notebook;
    auto device_key = auth::load_device_key(auth.keychain(), basis.account);
    if (!device_key) return fail(local(device_key.error()));
    if (!steps.joining_device) return fail(landing_local(kNoJoiningDevice));
    auto device = steps.joining_device();
    if (!device) return fail(device.error());
    quorvane_sync::relay::PassOptions pass;
    pass.label = basis.label;
    LandingOptions options{relay, *device, *device_key, basis.account_key, basis.account, basis.label, pass};
    if (mint_hold) return creator_lands(sync, notebook, auth, ticket, std::move(mint_hold), options, basis.now);
    return joiner_lands_off_a_retired_id(three, ticket, options, steps, basis.now);
}

// Once the device counts as landed, this session's turn-on, the consent
// noted for it and a start-over are forgotten.
void forget_the_turn_on(SyncState& sync, state::NotebookState& notebook, const quorvane_sync::AccountId& account) {
    sync.neighbours()->forget_this_sessions_turn_on(notebook.path(), account.text());
    (void)quorvane_support::faults::point("finish.candidate_forgotten");
    sync.launch_memory().note_consent(std::nullopt);
    (void)sync.launch_memory().take_started_over();
}

// The landing's health goes to the sync status: a health failure as it is,
// else the first checked pass's answer (none after a landing that failed).
// Answers the failure when it says the relay cut this device off: the device
// is then no member, whatever the landing counted, and learns of the cut-off
// as a renewal would have told it.
std::optional<DriveFailure> settle_the_landing(SyncState& sync, auth::AuthState& auth, std::uint64_t epoch,
                                               const Landed& landed, const FinishSteps& steps) {
    const std::uint64_t noted = sync.starts();
    std::optional<DriveFailure> failed;
    if (landed.health_failure) {
        failed = landed.health_failure;
    } else if (!landed.failure && steps.checked_pass) {
        auto pass = steps.checked_pass();
        if (pass)
            sync.settle_landing(noted, Landing{pass->health, pass->storage_full});
        else
            failed = std::move(pass).error();
    }
    if (!failed) return std::nullopt;
    sync.settle_failure(noted, *failed);
    if (failed->health != std::string_view(health::kCutOff)) return std::nullopt;
    auth.cut_off_if(epoch);
    return failed;
}

}  // namespace

quorvane_support::Result<void, DriveFailure> finish_enrolment_with(
    const States& three, const EntryTicket& ticket, const RelayLender& session_relay,
    const RelayLender& landing_relay, std::optional<state::JoinHold> mint_hold, const FinishSteps& steps) {
    auth::AuthState& auth = *three.auth;
    SyncState& sync = *three.sync;
    state::NotebookState& notebook = *three.notebook;
    auto basis = landing_basis(auth, sync, steps);
    if (!basis) return fail(std::move(basis).error());
    const bool already_member = already_a_member(notebook, mint_hold.has_value());

    LandingResult landing = Landed{};
    {
        auto gate = sync.hold_drive_gate();
        sync::direct_writes::heal_at_door(notebook);
        if (already_member) {
            landing = on_lent_relay(session_relay, [&](const quorvane_sync::relay::SyncRelay& relay) {
                return member_registers_again(auth, notebook, ticket, relay, steps, *basis);
            });
        } else {
            landing = on_lent_relay(landing_relay, [&](const quorvane_sync::relay::SyncRelay& relay) {
                return newcomer_lands(three, ticket, relay, mint_hold, steps, *basis);
            });
        }
        if (landing && landing->landed) forget_the_turn_on(sync, notebook, basis->account);
    }

    if (!landing) {
        sync.under_wake([&] { sync.nudge_held(); });
        return fail(std::move(landing).error());
    }
    auto shut_out = settle_the_landing(sync, auth, ticket.epoch, *landing, steps);
    sync.under_wake([&] {
        sync.drive_memory().count_focus_nudge();
        sync.nudge_held();
    });
    if (landing->failure) return fail(std::move(*landing->failure));
    if (shut_out) return fail(std::move(*shut_out));
    return {};
}

}  // namespace quorvane::sync_client
