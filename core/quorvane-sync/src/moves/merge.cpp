/*
 * Moves a notebook into the signed-in account in stages: local admission, checks on the relay, one
 * write transaction that switches identity, then import, settling and catch-up. Admitted, Checked
 * and Switched carry the results from stage to stage, so the stages have to run in that order.
 * Failures up to and including the switch are returned to the caller, while later ones are kept in
 * the report, since the notebook is already bound by then. The session is checked again at several
 * points because it can change while the relay is being asked. A merge back, into the account the
 * notebook is already bound to, also weighs local rows against what the account holds.
 */
#include "quorvane_sync/moves/merge.hpp"

#include <algorithm>
#include <chrono>
#include <variant>
#include <vector>

#include "quorvane_storage/repository.hpp"
#include "quorvane_storage/write.hpp"
#include "quorvane_sync/backup/admission.hpp"
#include "quorvane_sync/account/binding.hpp"
#include "quorvane_sync/engine/carried_deletions.hpp"
#include "quorvane_sync/backup/events.hpp"
#include "quorvane_sync/moves/merge_import.hpp"
#include "backup/fence.hpp"
#include "quorvane_sync/backup/lending_relay.hpp"
#include "backup/preflight.hpp"
#include "quorvane_sync/store/cursor.hpp"
#include "store/held.hpp"
#include "quorvane_sync/store/meta.hpp"
#include "quorvane_sync/store/outbox.hpp"
#include "store/outbox_heads.hpp"
#include "quorvane_sync/store/schema.hpp"

namespace quorvane_sync::backup::merge {

namespace {

using quorvane_support::fail;
using relay::DriveError;
using Timestamp = quorvane_storage::domain::Timestamp;

// Index of a note's text register, used both for a record's slots and for reading the local
// registers.
constexpr std::uint8_t kNoteText = 1;

SyncError refused(BackupRefusal refusal) { return SyncError(SyncError::NotBackupAccount{refusal}); }

std::optional<BackupRefusal> nobody_signed_in(const Session& session) {
    if (session.state == Session::State::NotSaid) return BackupRefusal::SessionUnknown;
    if (session.state == Session::State::SignedOut) return BackupRefusal::SignedOut;
    return std::nullopt;
}

// A session without an account matches no binding; otherwise the two accounts are compared by
// their text.
bool same_account(const Binding& binding, const Session& session) {
    return session.account && binding.account.text() == session.account->text();
}

Timestamp at_ms(std::uint64_t ms) { return Timestamp{std::chrono::milliseconds{static_cast<std::int64_t>(ms)}}; }

// What the transaction built, for the steps after the commit.
struct Committed {
    engine::Engine engine;
    std::optional<remove::FoldCounts> fold;
    migrate::SeedReport seeds;
    std::optional<Retired> retired;
    bool settings_offered = false;
};

// A note row that does not read is damaged, or the database failed.
SyncError seeds_failure(quorvane_storage::StorageError error) {
    if (error.is<quorvane_storage::ConversionFailure>() || error.is<quorvane_storage::InvalidColumnType>())
        return SyncError::corrupt("entry row is malformed");
    return SyncError(std::move(error));
}

// A row that did not read is named when it can be found.
SyncError naming(SyncError error, quorvane_storage::Connection& conn) {
    return SyncError::naming_the_row(std::move(error), conn, std::nullopt);
}

}  // namespace

// Says whether the notebook may merge and whether it was bound before. No binding gives Never, and
// a binding to another account gives Before. A binding to this same account gives Before only
// while the relay is behind, and is refused as AlreadyThisAccount otherwise. It runs once before
// the relay checks and again inside the switch.
SyncResult<Bound> admit(quorvane_storage::Connection& conn, const Session& session) {
    if (const auto nobody = nobody_signed_in(session)) return fail(refused(*nobody));
    const auto probe = QV_TRY(store::cursor::probe(conn));
    // A cursor that cannot be read stops the merge with its own error, before the binding is
    // considered.
    if (const auto* unreadable = std::get_if<store::cursor::Probe::Unreadable>(&probe.answer))
        return fail(unreadable->error);
    const bool behind = QV_TRY(relay_behind(conn));
    const auto binding = QV_TRY(load(conn));
    Bound bound = Bound::Never;
    if (!binding) {
        // Sync history without a binding does not tell which account it belonged to, so it is
        // refused instead of being treated as a fresh notebook.
        if (QV_TRY(history(conn)) == History::SyncedBefore) return fail(refused(BackupRefusal::Unproven));
    } else if (same_account(*binding, session)) {
        // This return comes before the check on carried deletions, which a notebook with the relay
        // behind would pass anyway.
        if (behind) return Bound::Before;
        return fail(refused(BackupRefusal::AlreadyThisAccount));
    } else {
        bound = Bound::Before;
    }
    // Waiting carried deletions refuse the merge because the switch drops them. With the relay
    // behind they do not hold it up.
    if (!behind && QV_TRY(carried_deletions_waiting(conn)) > 0) return fail(refused(BackupRefusal::CarriesDeletions));
    return bound;
}

// Tells a merge back from a first merge by the binding alone. Whether such a merge is allowed is
// left to admit, which also asks if the relay is behind.
SyncResult<bool> merging_back(quorvane_storage::Connection& conn, const Session& session) {
    if (session.state != Session::State::SignedIn) return false;
    const auto binding = QV_TRY(load(conn));
    return binding && same_account(*binding, session);
}

// Empty means no ops and generation 0. A failed or fenced-off request also answers false, so the
// caller withdraws the settings when the relay's state is unknown.
bool still_empty(const relay::SyncRelay& relay, const std::shared_ptr<SessionCell>& cell, const Session& session) {
    auto state = fence::fenced(relay, cell, session, [](const fence::FencedRelay& fenced) -> relay::DriveResult<relay::RelayState> {
        return QV_TRY(fenced.state());
    });
    return state && state->op_count == 0 && state->generation == 0;
}

// Withdraws the seeded settings by removing both their queued ops and their stored record in one
// write. Removing only the ops would leave the local record claiming values that are never sent.
// Without sync tables nothing is changed.
SyncResult<void> leave_settings_to_the_join(quorvane_storage::Connection& conn) {
    return quorvane_storage::write(conn, [](quorvane_storage::Connection& inside) -> SyncResult<void> {
        std::vector<Stamp> settings;
        if (QV_TRY(store::schema::is_installed(inside))) {
            // The stamps are collected first and acknowledged after the walk, so the outbox is not
            // altered while it is being iterated.
            QV_TRY_VOID(store::outbox::each_head(inside, [&](const OpHead& queued) {
                if (queued.doc.is_settings()) settings.push_back(queued.stamp());
            }));
            QV_TRY(store::outbox::ack(inside, settings));
            QV_TRY_VOID(store::meta::remove(inside, DocType::settings(), RecordId::settings_singleton()));
        }
        return {};
    });
}

// Decides whether this notebook had already taken in the account's register. It had if the local
// slot has the same stamp, if the local slot was written on top of it, if its clock value is among
// the held ones, or if this device stamped it. With a local slot based on clock value 90, an
// account slot stamped 90 counts as seen.
bool seen(const RegisterSlot& account, const std::optional<RegisterSlot>& local, const std::set<Hlc>& held,
          const DeviceId& here) {
    if (local && local->stamp == account.stamp) return true;
    if (local && local->base && *local->base == account.stamp.hlc) return true;
    if (held.contains(account.stamp.hlc)) return true;
    return account.stamp.device == here;
}

// Gives each seed that the account also knows a time one millisecond past the account's latest
// write to that record. With creation at 1000, a slot at 1500 and a deletion at 1700, the floor is
// 1701. Seeds without a key, or unknown to the account, get no entry.
migrate::Floors floors(std::span<const migrate::SeedRecord> seeds, const State& account) {
    migrate::Floors out;
    for (const auto& seed : seeds) {
        const auto key = seed.key();
        if (!key) continue;
        const auto held = account.records.find(*key);
        if (held == account.records.end()) continue;
        const RecordMeta& record = held->second;
        std::int64_t latest = record.created;
        for (const auto& slot : record.slots)
            if (slot) latest = std::max(latest, static_cast<std::int64_t>(physical_of(slot->stamp.hlc)));
        if (record.deleted) latest = std::max(latest, static_cast<std::int64_t>(physical_of(record.deleted->hlc)));
        out.emplace(*key, Timestamp{std::chrono::milliseconds{latest + 1}});
    }
    return out;
}

// True only when each register of the seed has an equal value in the account's record. A
// differing, missing or deleted value makes it false, and the seed then stays in the import. Extra
// slots on the account are not looked at.
bool held_as_here(const migrate::SeedRecord& seed, const State& account) {
    const auto key = seed.key();
    if (!key) return false;
    const auto on_account = account.records.find(*key);
    if (on_account == account.records.end()) return false;
    const RecordMeta& record = on_account->second;
    const auto registers = seed.registers();
    // With nothing to compare, the loop below would pass at once and the seed would be dropped
    // from the import, so this case counts as not held.
    if (registers.empty()) return false;
    for (const auto& [tag, value] : registers) {
        if (tag >= record.slots.size() || !record.slots[tag]) return false;
        const RegisterSlot& there = *record.slots[tag];
        // A register counts only if it was stamped after the deletion. An equal value that the
        // deletion covers is not visible on the account, so the seed has to go out again.
        if (record.deleted && !(there.stamp > *record.deleted)) return false;
        if (!(there.value == value)) return false;
    }
    return true;
}

// The deletion need not be sent again when the account's own one is as late or later and the
// record is not live. If the record was written again after its deletion it is live, and this
// answers false.
bool deletion_held(const migrate::Resend& resend, const State& account) {
    const auto& [doc, id, stamp] = resend;
    const auto on_account = account.records.find(RecordKey{id, doc});
    if (on_account == account.records.end()) return false;
    const RecordMeta& record = on_account->second;
    return record.deleted && !(*record.deleted < stamp) && !record.is_live();
}

// Plans how notes that are live on both sides are stamped. A note gets an entry only if the
// account holds a text register for it and floors has a time for it; other seeds are left out of
// the plan. Call floors with the same seeds and account first.
migrate::OnTheAccountMap seed_plan(std::span<const migrate::SeedRecord> seeds, const State& account,
                                   const migrate::Floors& floors, const std::map<RecordId, RegisterSlot>& local_texts,
                                   const std::map<RecordId, std::set<Hlc>>& held, const DeviceId& here) {
    static const std::set<Hlc> kNothingHeld;
    migrate::OnTheAccountMap plan;
    for (const auto& seed : seeds) {
        const auto key = seed.key();
        if (!key || !key->doc.is_note()) continue;
        const auto on_account = account.records.find(*key);
        const auto floor = floors.find(*key);
        if (on_account == account.records.end() || floor == floors.end()) continue;
        const RecordMeta& record = on_account->second;
        if (!record.is_live() || record.slots.size() < 2 || !record.slots[kNoteText]) continue;
        const RegisterSlot& text = *record.slots[kNoteText];
        const std::uint64_t written_ms = physical_of(text.stamp.hlc);
        const std::uint64_t seed_ms = migrate::seed_ms(seed.record_updated_at);
        const auto local = local_texts.find(key->id);
        const auto held_here = held.find(key->id);
        // Two things must hold: the seed is no older than the account's text, and the old sync
        // tables show that this notebook knew that text. A note with no local text register is
        // treated as not seen, whatever its time.
        const bool was_seen = seed_ms >= written_ms && local != local_texts.end() &&
                              seen(text, local->second, held_here == held.end() ? kNothingHeld : held_here->second,
                                   here);
        Timestamp time = seed.record_updated_at;
        // On a tie the seed is moved one millisecond on, so that an edit made on top of the
        // account's text is not stamped in the same millisecond. Text written at 5000 and a seed
        // updated at 5000 give 5001.
        if (was_seen && seed_ms == written_ms) time = at_ms(written_ms + 1);
        migrate::OnTheAccount entry;
        // A seen text is named as the base of the new one, which marks the seed as an edit of it.
        // An unseen text gets no base, with the hash clock left at 0, so the seed does not claim
        // to have replaced it knowingly.
        entry.selector = was_seen ? engine::UpsertMode::Selector::CreatedWithBase : engine::UpsertMode::Selector::Created;
        entry.base_hlc = was_seen ? text.stamp.hlc : 0;
        entry.updated_at = time;
        entry.floor = floor->second;
        entry.created_at = seed.record_created_at;
        plan.emplace(key->id, entry);
    }
    return plan;
}

namespace {

// The relay checks: the relay checked and, for a merge back, the account
// read, on the relay alone.
relay::DriveResult<Checked> merge_relay_checks(Admitted admitted, const std::shared_ptr<SessionCell>& cell,
                                               const Rebind& rebind) {
    // Takes no database connection, so this stage can run without holding the notebook's writer.
    // Both relay requests go through one fence tied to the admitted session.
    return fence::fenced(rebind.relay, cell, admitted.session,
                         [&](const fence::FencedRelay& fenced) -> relay::DriveResult<Checked> {
        auto state = preflight(fenced, rebind.keyset_device, rebind.account_key, rebind.device_key, admitted.own_row);
        if (!state) return fail(std::move(state).error());
        Checked out{admitted, std::move(state).value(), std::nullopt};
        // The account is read only for a merge back that still knows its own relay row, because
        // the read is made as that device. Otherwise read stays empty and the switch does no
        // weighing against the account.
        if (admitted.back && admitted.own_row) {
            auto read = relay::read_account(fenced, rebind.account_key, relay::RelayDeviceId{*admitted.own_row},
                                            rebind.read_page);
            if (!read) return fail(std::move(read).error());
            out.read = std::move(*read);
        }
        return out;
    });
}

// What the old sync tables of a merge back knew, read before they go.
struct MergeOldTables {
    std::map<RecordId, RegisterSlot> local_texts;
    store::held::HeldSet held;
    std::vector<migrate::Resend> resend;
    std::optional<DeviceId> old_device;
};

SyncResult<MergeOldTables> merge_old_tables(quorvane_storage::Connection& inside,
                                            std::span<const migrate::SeedRecord> seeds, bool back, bool read) {
    MergeOldTables old;
    // A first merge, or a notebook without sync tables, has nothing to carry over. The empty
    // result leads to no resent deletions and no known texts.
    if (!back || !QV_TRY(store::schema::is_installed(inside))) return old;
    // The old device is kept so that texts this notebook stamped under its former identity are
    // recognised as its own.
    if (const auto cursor = QV_TRY(store::cursor::load(inside))) old.old_device = cursor->device;
    // Registers and held stamps serve only seed_plan, which runs only with an account read, so
    // they are not loaded without one.
    if (read) {
        old.local_texts = QV_TRY(store::meta::readable_slots(inside, DocType::note(), kNoteText));
        old.held = QV_TRY(store::held::held(inside));
    }
    // A record that is present as a seed must not go out as a deletion too, so tombstones with the
    // same key are left out. Those remaining are resent under the new identity.
    std::set<RecordKey> seeded;
    for (const auto& seed : seeds)
        if (auto key = seed.key()) seeded.insert(std::move(*key));
    const auto tombstones = QV_TRY(store::meta::tombstones_held(inside));
    for (const auto& [doc, id, stamp] : tombstones)
        if (!seeded.contains(RecordKey{id, doc})) old.resend.emplace_back(doc, id, stamp);
    return old;
}

// The switch, in one write transaction: the rows folded in,
// the sync tables rebuilt under the new identity, the seeds imported and
// the notebook bound to the account. `back` is read again inside it. Into
// an account that holds data (`joins`) the new identity is marked as
// joining until it first reads the account to its end.
SyncResult<Committed> merge_switch(quorvane_storage::Connection& conn, const std::shared_ptr<SessionCell>& cell,
                                   const Session& session, const Rebind& rebind,
                                   std::span<const migrate::SeedRecord> rows, bool& back, bool offer_settings,
                                   bool joins, const std::optional<relay::AccountRead>& read, Timestamp now) {
    return quorvane_storage::write(conn, [&](quorvane_storage::Connection& inside) -> SyncResult<Committed> {
        // The relay checks ran outside this transaction, and the user may have signed out or
        // changed account since then.
        if (const auto changed = SessionCell::check_holder(*cell, session)) return fail(refused(*changed));
        // Admission is repeated on the state this transaction sees. The earlier binding has to be
        // read here, before bind writes the new one, to tell Merged from Enrolled at the end.
        const bool bound_before = QV_TRY(admit(inside, session)) == Bound::Before;
        // The flag can only go from true to false here. It is a reference, so the later steps in
        // the caller work with the corrected value.
        if (back) back = QV_TRY(merging_back(inside, session));
        std::optional<remove::FoldCounts> fold;
        // Folding comes before the seeds are read, so that notes it adds or changes are among
        // them.
        if (!rows.empty()) fold = QV_TRY(remove::fold_into_notes(inside, rows));

        // Only a merge weighed against an account read needs the notes'
        // registers here; any other lists their ids and times.
        auto seeds_read = back && read ? migrate::seed_records_from_store(inside, now)
                                       : migrate::timed_seeds_from_store(inside, now);
        if (!seeds_read) return fail(naming(std::move(seeds_read).error(), inside));
        std::vector<migrate::SeedRecord> seeds = std::move(seeds_read).value();
        if (offer_settings)
            for (const auto& setting : rebind.settings) seeds.push_back(setting.record());
        // Has to run before reset_sync_tables, which removes what it reads. The seeds must be
        // complete by now, since their keys decide which tombstones are resent.
        MergeOldTables old = QV_TRY(merge_old_tables(inside, seeds, back, read.has_value()));

        // Read before the mark is cleared two steps further on, because list_import still needs to
        // know it.
        const bool was_behind = QV_TRY(relay_behind(inside));
        // The old tables go first, then the schema is created, then the engine is installed in it
        // under the new device. The joining mark needs the new cursor and so comes after the
        // install.
        auto retired = QV_TRY(reset_sync_tables(inside));
        QV_TRY_VOID(clear_relay_behind(inside));
        QV_TRY_VOID(drop_carried_deletions(inside));
        QV_TRY_VOID(store::schema::create(inside));
        auto engine = QV_TRY(engine::Engine::install_with(inside, rebind.device, cell));
        if (joins) QV_TRY_VOID(store::cursor::set_joining(inside, true));

        migrate::Floors seed_floors;
        migrate::OnTheAccountMap plan;
        if (back && read) {
            const State account = read->state();
            // Only what the account does not hold as it stands here goes out
            // again: the rows and deletions it already keeps come back through
            // the account read, never as new ops of the new identity.
            std::erase_if(seeds, [&](const migrate::SeedRecord& seed) { return held_as_here(seed, account); });
            std::erase_if(old.resend, [&](const migrate::Resend& gone) { return deletion_held(gone, account); });
            // Computed after the erasures, so floors and plan cover only the seeds that are really
            // going out.
            seed_floors = floors(seeds, account);
            // If no old device was recorded, the new engine's device stands in for it, and seeing
            // then rests on the local registers and held stamps.
            plan = seed_plan(seeds, account, seed_floors, old.local_texts, old.held,
                             old.old_device.value_or(engine.clock().device()));
        }
        // The import itself goes in slices after the commit (import_listed).
        auto imported = list_import(engine, inside, seeds, now, plan, seed_floors, old.resend, was_behind);
        if (!imported) return fail(naming(std::move(imported).error(), inside));
        // Binding is done in the same transaction as the rebuilt tables, so the notebook is not
        // left with a new identity and the old binding.
        QV_TRY_VOID(bind(inside, session, bound_before ? BoundBy::Merged : BoundBy::Enrolled, now));
        QV_TRY_VOID(notices::note_merge(inside, *session.account, back));
        return Committed{std::move(engine), fold, std::move(imported).value(), std::move(retired), offer_settings};
    });
}

// The first failure after the switch is the report's; the steps go on.
void merge_record(MergeReport& report, DriveError error) {
    if (!report.failure) report.failure = std::move(error);
}

// The settling: settings stay only in an account still empty after the
// commit; a merge back removes the retired identity's relay row.
void merge_settle(MergeReport& report, quorvane_storage::Connection& conn, const std::shared_ptr<SessionCell>& cell,
                  const Session& session, const Rebind& rebind, bool back) {
    // The settings were offered on a state read before the switch, and another device may have
    // written since. This has to be asked before the catch-up, whose own push would make the
    // account non-empty.
    if (report.settings_seeded && !still_empty(rebind.relay, cell, session)) {
        report.settings_seeded = false;
        if (auto left = leave_settings_to_the_join(conn); !left) merge_record(report, DriveError(std::move(left).error()));
    }
    if (back && report.retired && report.retired->relay_row) {
        // A failed removal is not recorded as the report's failure; it only leaves
        // retired_row_removed false, and the catch-up still runs.
        auto removed = fence::fenced(rebind.relay, cell, session, [&](const fence::FencedRelay& fenced) -> relay::DriveResult<relay::Removed> {
            return QV_TRY(fenced.remove_device(relay::RelayDeviceId{*report.retired->relay_row}));
        });
        report.retired_row_removed = removed && *removed == relay::Removed::Removed;
    }
}

// Passes until one leaves nothing to do, at most `max_passes`, the writer
// lent between them and around every push: each pass applies one page in
// its own writes, and a note saved meanwhile waits for one page at most.
relay::DriveResult<relay::Driven> drive_lending(engine::Engine& engine, quorvane_storage::Connection& conn,
                                                const Rebind& rebind, Timestamp now) {
    // The empty call given to lend_writer does no work itself; it is the point between passes at
    // which the writer is lent.
    const LendingRelay lending(rebind.relay, engine, conn);
    return relay::drive_until_caught_up(engine, conn, lending, rebind.account_key, now, rebind.options,
                                        rebind.drive_passes, [&engine] { engine.lend_writer([] {}); });
}

// The catch-up: the account read adopted, the passes with the account
// (the seeds pushed sealed), and settings withdrawn without a relay row.
void merge_catch_up(MergeReport& report, engine::Engine& engine, quorvane_storage::Connection& conn,
                    const std::shared_ptr<SessionCell>& cell, const Session& session, const Rebind& rebind, bool back,
                    const std::optional<relay::AccountRead>& read, Timestamp now) {
    // Adoption comes before the passes and is skipped after an earlier failure. The session is
    // checked once more because the read belongs to the account that was signed in when it was
    // made.
    if (back && read && !report.failure) {
        if (const auto changed = SessionCell::check_holder(*cell, session)) {
            merge_record(report, DriveError(refused(*changed)));
        } else if (auto adopted = read->adopt(engine, conn, now)) {
            report.adopted = std::move(adopted).value();
        } else {
            merge_record(report, std::move(adopted).error());
        }
    }
    // A failed import or adoption stops the passes, so nothing is pushed from a notebook that is
    // only partly prepared.
    if (!report.failure) {
        auto driven = drive_lending(engine, conn, rebind, now);
        if (driven) {
            report.driven = std::move(driven).value();
        } else {
            merge_record(report, std::move(driven).error());
        }
    }
    // Looked up even after a failure, so the report tells whether this device got a relay row. An
    // error in the lookup counts as no row.
    if (auto row = relay::this_device(conn); row && *row) report.relay_row = **row;
    if (!report.relay_row && report.settings_seeded) {
        report.settings_seeded = false;
        if (auto left = leave_settings_to_the_join(conn); !left) merge_record(report, DriveError(std::move(left).error()));
    }
}

}  // namespace

// Rejects what can be known from the notebook and session alone, before the relay is asked. The
// session copied here is the one the later stages check against.
relay::DriveResult<Admitted> admit_merge(quorvane_storage::Connection& conn, const std::shared_ptr<SessionCell>& cell,
                                         const Rebind& rebind) {
    // The admission: who, and whether the merge may run.
    Admitted admitted{cell->get(), false, std::nullopt};
    const Session& session = admitted.session;
    if (const auto nobody = nobody_signed_in(session)) return fail(DriveError(refused(*nobody)));
    // The keys in rebind belong to one account, so a session for another is refused before
    // anything is read.
    if (!session.account || session.account->text() != rebind.account.text())
        return fail(DriveError(refused(BackupRefusal::OtherAccount)));
    QV_TRY_VOID(admit(conn, session));
    // Every note row read whole once, before the switch: the switch itself
    // reads only their ids and times, and a damaged row refuses the merge
    // here as it would there.
    if (auto whole = quorvane_storage::repository::all_ids(conn); !whole)
        return fail(DriveError(naming(seeds_failure(std::move(whole).error()), conn)));
    admitted.back = QV_TRY(merging_back(conn, session));
    if (admitted.back) {
        // Failing to read the row is not an error here. It leaves own_row empty, and the merge
        // back goes on without an account read.
        if (auto stored = relay::this_device(conn); stored && *stored) admitted.own_row = (*stored)->value;
    }
    return admitted;
}

relay::DriveResult<Checked> check_relay(Admitted admitted, const std::shared_ptr<SessionCell>& cell,
                                        const Rebind& rebind) {
    return merge_relay_checks(std::move(admitted), cell, rebind);
}

relay::DriveResult<Switched> switch_checked(EngineSlot& slot, quorvane_storage::Connection& conn,
                                            const std::shared_ptr<SessionCell>& cell, const Rebind& rebind,
                                            std::span<const migrate::SeedRecord> rows, Checked checked,
                                            quorvane_storage::domain::Timestamp now) {
    const Session& session = checked.admitted.session;
    bool back = checked.admitted.back;
    // Both must be zero. An account with no ops but a generation of 3 counts as holding data, so
    // settings are not offered and the new identity is marked as joining.
    const bool empty_account = checked.state.op_count == 0 && checked.state.generation == 0;
    const bool offer_settings = empty_account && !rebind.settings.empty();

    auto committed =
        QV_TRY(merge_switch(conn, cell, session, rebind, rows, back, offer_settings, !empty_account, checked.read, now));

    // The new engine takes the slot.
    Switched switched{MergeReport{}, session, back, std::move(checked.read)};
    MergeReport& report = switched.report;
    report.device = rebind.device;
    report.fold = committed.fold;
    report.seeds = std::move(committed.seeds);
    report.retired = std::move(committed.retired);
    report.settings_seeded = committed.settings_offered;
    // The old engine is destroyed only after the switch has committed. If merge_switch fails, the
    // slot still holds the engine it had.
    slot.reset();
    slot.emplace(std::move(committed.engine));
    return switched;
}

// Runs the first three stages in order. Any error returns before the slot is touched.
relay::DriveResult<Switched> switch_into_account(EngineSlot& slot, quorvane_storage::Connection& conn,
                                                 const std::shared_ptr<SessionCell>& cell, const Rebind& rebind,
                                                 std::span<const migrate::SeedRecord> rows,
                                                 quorvane_storage::domain::Timestamp now) {
    auto admitted = QV_TRY(admit_merge(conn, cell, rebind));
    auto checked = QV_TRY(check_relay(std::move(admitted), cell, rebind));
    return switch_checked(slot, conn, cell, rebind, rows, std::move(checked), now);
}

// A failure goes into the report and is not returned, because the switch is already committed. The
// catch-up may still be called; it then settles, and skips the adoption and passes.
void import_after_switch(Switched& switched, const migrate::LendWriter& lend, migrate::SliceLimits limits) {
    if (auto imported = import_listed(lend, switched.report.seeds, limits); !imported)
        merge_record(switched.report, DriveError(std::move(imported).error()));
}

// Settling goes first, so that settings an occupied account should not receive are withdrawn
// before anything is pushed.
void catch_up_after_switch(Switched& switched, engine::Engine& engine, quorvane_storage::Connection& conn,
                           const std::shared_ptr<SessionCell>& cell, const Rebind& rebind,
                           quorvane_storage::domain::Timestamp now) {
    merge_settle(switched.report, conn, cell, switched.session, rebind, switched.back);
    merge_catch_up(switched.report, engine, conn, cell, switched.session, rebind, switched.back, switched.read, now);
}

relay::DriveResult<MergeReport> merge_into_account_folding(EngineSlot& slot, quorvane_storage::Connection& conn,
                                                           const std::shared_ptr<SessionCell>& cell,
                                                           const Rebind& rebind,
                                                           std::span<const migrate::SeedRecord> rows,
                                                           quorvane_storage::domain::Timestamp now) {
    auto switched = QV_TRY(switch_into_account(slot, conn, cell, rebind, rows, now));
    // Lends the slot's engine and the connection directly to each slice. An empty slot gives
    // NotInstalled instead of being dereferenced.
    const migrate::LendWriter lend = [&](const migrate::SliceBody& body) -> quorvane_sync::SyncResult<void> {
        if (!slot) return fail(SyncError(SyncError::NotInstalled{}));
        return body(*slot, conn);
    };
    // The import precedes the catch-up so that the passes find the seeds' ops queued for pushing.
    import_after_switch(switched, lend);
    catch_up_after_switch(switched, *slot, conn, cell, rebind, now);
    return std::move(switched.report);
}

// The same merge with no rows to fold, so the report's fold counts stay empty.
relay::DriveResult<MergeReport> merge_into_account(EngineSlot& slot, quorvane_storage::Connection& conn,
                                                   const std::shared_ptr<SessionCell>& cell, const Rebind& rebind,
                                                   quorvane_storage::domain::Timestamp now) {
    return merge_into_account_folding(slot, conn, cell, rebind, {}, now);
}

}  // namespace quorvane_sync::backup::merge
