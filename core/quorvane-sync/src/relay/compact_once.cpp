#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>

#include "quorvane_sync/backup/admission.hpp"
#include "backup/fence.hpp"
#include "quorvane_sync/wire/position.hpp"
#include "quorvane_sync/relay/snapshot_upload.hpp"
#include "quorvane_sync/store/cursor.hpp"
#include "quorvane_sync/store/outbox.hpp"
#include "held_long_log.hpp"
#include "quorvane_storage/checkpointer.hpp"
#include "quorvane_storage/deferred_log_sync.hpp"

namespace quorvane_sync::relay {

namespace {

using quorvane_support::fail;

// A first offer and at most two rebuilt with a lower collect floor.
constexpr int kMostOffers = 3;

std::string generation_decimal(std::uint64_t value) { return std::to_string(value); }

// Runs `work(engine, conn)` in one writer turn and hands its result out of it.
template <class Work>
auto in_turn(const WriterTurn& writer, Work&& work)
    -> std::invoke_result_t<Work, engine::Engine&, quorvane_storage::Connection&> {
    using Outcome = std::invoke_result_t<Work, engine::Engine&, quorvane_storage::Connection&>;
    std::optional<Outcome> out;
    const bool ran = writer([&](engine::Engine& engine, quorvane_storage::Connection& conn) {
        out.emplace(std::forward<Work>(work)(engine, conn));
    });
    if (!ran || !out) return fail(DriveError(SyncError(SyncError::NotInstalled{})));
    return std::move(*out);
}

// Runs `work(conn)` in one read of the notebook and hands its result out.
template <class Work>
auto in_read(const ReaderTurn& reader, Work&& work) -> std::invoke_result_t<Work, quorvane_storage::Connection&> {
    using Outcome = std::invoke_result_t<Work, quorvane_storage::Connection&>;
    std::optional<Outcome> out;
    const bool ran = reader([&](quorvane_storage::Connection& conn) { out.emplace(std::forward<Work>(work)(conn)); });
    if (!ran || !out) return fail(DriveError(SyncError(SyncError::NotInstalled{})));
    return std::move(*out);
}

// The record's writes: each slice marks this many records carried.
constexpr std::size_t kRecordSlice = 500;

// The log's length, in pages (about 250 MiB), at which the writer copies it
// back itself from the build on the reader to the end of the record: above
// what the record and the saves beside it write at 100,000 notes.
constexpr int kBuildLogPages = 64'000;

// The record's slices follow each other and the saves with no pause in which
// the log could start over: from this length on, the log is copied back
// between two slices, outside the writer's turns, and starts over at the next
// write, well short of the writer's own mark.
constexpr int kRecordLogPages = 4'000;
// The most one copy back waits; past it the record goes on and the long log
// keeps the log bounded.
constexpr std::chrono::milliseconds kCopyBackWait{2'000};

// The build's read keeps one snapshot of the notebook for all of its length,
// and no checkpoint can copy back the log written after that snapshot began,
// so every save meanwhile lengthens the log; the record's slices lengthen it
// further. At the writer's own mark, whichever commit crosses it, a save's as
// likely as a slice's, copies the log back and syncs the file in its turn.
// Held from the glance to the end of the record, a longer log leaves that
// copy to the checkpointer's thread, which each background mark's worth of
// new log asks again, and which the record asks between its slices so that
// the log starts over instead of growing to that length (and the log file
// with it, cut back inside whichever commit first follows the long log's
// end).
HeldLongLog build_long_log(const WriterTurn& writer) {
    return HeldLongLog(kBuildLogPages, [&writer](const std::function<void(quorvane_storage::Connection&)>& step) {
        return writer([&](engine::Engine&, quorvane_storage::Connection& conn) { step(conn); });
    });
}

struct Built {
    engine::Compaction compaction;
    SpooledSnapshot sealed;
};

// A compaction built, its snapshot's bytes in a spool that nothing has sealed yet.
struct Spooled {
    engine::Compaction compaction;
    snapshot::Spool spool;
};

// Where this device has read the log to, from its sync state row.
struct ReadTo {
    std::string token;
    Cursor cursor;
    std::optional<std::string> relay_device;
};

quorvane_support::Result<ReadTo, DriveError> read_to(quorvane_storage::Connection& conn) {
    const auto row = QV_TRY(store::cursor::load(conn));
    if (!row) return fail(DriveError(SyncError(SyncError::NotInstalled{})));
    const auto cursor = Cursor::parse(row->cursor);
    if (!cursor) return fail(DriveError(SyncError::corrupt("sync_state.cursor is not a relay cursor")));
    return ReadTo{row->cursor, *cursor, row->relay_device};
}

// The refusals that protect data: ops not pushed yet, a pushed delete not
// pulled back, a restore still held.
quorvane_support::Result<void, DriveError> refusals(quorvane_storage::Connection& conn) {
    if (QV_TRY(store::outbox::len(conn)) > 0) return fail(DriveError(SyncError(SyncError::OutboxNotDrained{})));
    if (QV_TRY(delete_not_pulled_back(conn))) return fail(DriveError(SyncError(SyncError::DeleteNotPulledBack{})));
    if (QV_TRY(restore_held(conn))) return fail(DriveError(SyncError(SyncError::RestoreHeld{})));
    return {};
}

// Built behind the log's head, the snapshot could drop a tombstone that an
// op not yet pulled brings back: compaction runs only from a device the
// relay serves nothing more after its cursor (a page that is not whole
// proves nothing and counts as more).
quorvane_support::Result<void, DriveError> caught_up(const SyncRelay& relay, const ReadTo& at) {
    if (!at.relay_device) return fail(DriveError(SyncError(SyncError::NotCaughtUp{false})));
    const auto next = QV_TRY(relay.pull(PullRequest{RelayDeviceId{*at.relay_device}, std::nullopt, at.cursor, 1}));
    if (!next.ops.empty() || next.has_more || !check_served_page(at.cursor.position, next)) {
        return fail(DriveError(SyncError(SyncError::NotCaughtUp{false})));
    }
    return {};
}

// The op stored at the cursor, confirmed (or put right, when a page was
// served out of order) while the log below the cursor is still there. The
// commit may collect the log up to just below the cursor, where another
// device's check read left its cursor, and a stored op no longer found there
// could then not be told from a log that lost it. A stored op the relay
// does not hold ends the compaction, its verdict left to the next pass; a
// relay that does not know this device answers the caught-up read as before.
quorvane_support::Result<void, DriveError> cursor_op_confirmed(quorvane_storage::Connection& conn,
                                                               const SyncRelay& relay) {
    const auto at = QV_TRY(read_to(conn));
    if (!at.relay_device) return fail(DriveError(SyncError(SyncError::NotCaughtUp{false})));
    const auto checked = QV_TRY(check_cursor_op(conn, relay, RelayDeviceId{*at.relay_device}, at.cursor.generation,
                                                at.cursor.position, true));
    if (checked.is<CursorCheck::Behind>()) return fail(DriveError(SyncError(SyncError::NotCaughtUp{false})));
    return {};
}

// No tombstone leaves the snapshot before every device has read past it.
std::uint64_t collect_floor(std::uint64_t position, const std::vector<RelayDevice>& devices) {
    std::uint64_t floor = position;
    for (const auto& listed : devices) floor = std::min(floor, listed.cursor);
    return floor;
}

// The build on one connection: the compaction, its snapshot's bytes written
// to a new spool record by record.
quorvane_support::Result<Spooled, DriveError> spool_build(quorvane_storage::Connection& conn, std::uint64_t position,
                                                          std::uint64_t floor, std::uint64_t clock_ms) {
    auto spool = QV_TRY(snapshot::Spool::open(snapshot::Spool::folder_of(conn)));
    auto compaction = QV_TRY(engine::Engine::compact_spooled(conn, position, floor, clock_ms, spool));
    return Spooled{std::move(compaction), std::move(spool)};
}

// The seal's preparation, with no lock: the bytes in the spool are the build's.
quorvane_support::Result<Built, DriveError> prepared(Spooled spooled, std::uint64_t chunk_limit) {
    const auto generation = spooled.compaction.snapshot.generation;
    const auto watermark = spooled.compaction.snapshot.watermark;
    auto sealed = QV_TRY(spooled_for_upload(std::move(spooled.spool), generation, watermark, chunk_limit));
    return Built{std::move(spooled.compaction), std::move(sealed)};
}

// What the build on the reader takes from the writer first.
struct Glance {
    std::uint64_t clock_ms = 0;
    std::optional<quorvane_storage::write_marks::WriteMark> mark;
};

// With a reader: the writer only for the op at the cursor, the clock's time
// and the writes seen so far (a write after this makes the record compare
// each record).
quorvane_support::Result<Glance, DriveError> glance_at_writer(const WriterTurn& writer, const SyncRelay& relay,
                                                            HeldLongLog& long_log) {
    return in_turn(writer, [&](engine::Engine& engine, quorvane_storage::Connection& conn)
                               -> quorvane_support::Result<Glance, DriveError> {
        QV_TRY_VOID(cursor_op_confirmed(conn, relay));
        long_log.open(conn);
        auto seen = quorvane_storage::write_marks::now(conn);
        if (!seen) return fail(DriveError(SyncError(std::move(seen).error())));
        return Glance{physical_of(engine.clock().last()), *seen};
    });
}

// The build on the reader, from one consistent read that also holds the
// refusals and the cursor the relay was asked after; sealed without any lock.
quorvane_support::Result<Built, DriveError> build_on_reader(const ReaderTurn& reader, const ReadTo& asked,
                                                            std::uint64_t floor, const Glance& glance,
                                                            std::uint64_t chunk_limit) {
    auto spooled = QV_TRY(in_read(reader, [&](quorvane_storage::Connection& conn)
                                              -> quorvane_support::Result<Spooled, DriveError> {
        // The cursor moved since the relay was asked: not known caught up.
        if (QV_TRY(read_to(conn)).token != asked.token) return fail(DriveError(SyncError(SyncError::NotCaughtUp{false})));
        QV_TRY_VOID(refusals(conn));
        auto built = QV_TRY(spool_build(conn, asked.cursor.position, floor, glance.clock_ms));
        built.compaction.writes_when_built = glance.mark;
        return built;
    }));
    return prepared(std::move(spooled), chunk_limit);
}

// The build in the writer's turn, with the writes it has seen.
quorvane_support::Result<Spooled, DriveError> build_holding_writer(engine::Engine& engine,
                                                                  quorvane_storage::Connection& conn,
                                                                  std::uint64_t position, std::uint64_t floor) {
    auto seen = quorvane_storage::write_marks::now(conn);
    if (!seen) return fail(DriveError(SyncError(std::move(seen).error())));
    auto built = QV_TRY(spool_build(conn, position, floor, physical_of(engine.clock().last())));
    built.compaction.writes_when_built = *seen;
    return built;
}

// Where the build stands and what it may collect, fixed by the first build.
struct Plan {
    std::uint64_t position = 0;
    std::uint64_t floor = 0;
    std::optional<Glance> glance;  // with a reader
    std::optional<ReadTo> asked;   // with a reader
};

// Without a reader: the check, the refusals and the build in one writer turn.
quorvane_support::Result<Built, DriveError> first_build_holding_writer(const WriterTurn& writer, const SyncRelay& relay,
                                                                       const std::vector<RelayDevice>& devices,
                                                                       std::uint64_t chunk_limit, Plan& plan) {
    auto spooled = QV_TRY(in_turn(writer, [&](engine::Engine& engine, quorvane_storage::Connection& conn)
                                              -> quorvane_support::Result<Spooled, DriveError> {
        const auto at = QV_TRY(read_to(conn));
        plan.position = at.cursor.position;
        plan.floor = collect_floor(plan.position, devices);
        QV_TRY_VOID(refusals(conn));
        QV_TRY_VOID(cursor_op_confirmed(conn, relay));
        QV_TRY_VOID(caught_up(relay, at));
        return build_holding_writer(engine, conn, plan.position, plan.floor);
    }));
    return prepared(std::move(spooled), chunk_limit);
}

// With a reader: a glance at the writer, the refusals read, the relay asked
// whether anything lies after the cursor, then the build on the reader.
quorvane_support::Result<Built, DriveError> first_build_on_reader(const WriterTurn& writer, const ReaderTurn& reader,
                                                                  const SyncRelay& relay,
                                                                  const std::vector<RelayDevice>& devices,
                                                                  std::uint64_t chunk_limit, Plan& plan,
                                                                  HeldLongLog& long_log) {
    plan.glance = QV_TRY(glance_at_writer(writer, relay, long_log));
    plan.asked = QV_TRY(in_read(reader, [&](quorvane_storage::Connection& conn)
                                            -> quorvane_support::Result<ReadTo, DriveError> {
        auto at = QV_TRY(read_to(conn));
        QV_TRY_VOID(refusals(conn));
        return at;
    }));
    plan.position = plan.asked->cursor.position;
    plan.floor = collect_floor(plan.position, devices);
    QV_TRY_VOID(caught_up(relay, *plan.asked));
    return build_on_reader(reader, *plan.asked, plan.floor, *plan.glance, chunk_limit);
}

// A build again with a lower collect floor, where the first one was built.
quorvane_support::Result<Built, DriveError> rebuild(const WriterTurn& writer, const ReaderTurn* reader, const Plan& plan,
                                                    std::uint64_t floor, std::uint64_t chunk_limit) {
    if (reader) return build_on_reader(*reader, *plan.asked, floor, *plan.glance, chunk_limit);
    auto spooled = QV_TRY(in_turn(writer, [&](engine::Engine& engine, quorvane_storage::Connection& conn) {
        return build_holding_writer(engine, conn, plan.position, floor);
    }));
    return prepared(std::move(spooled), chunk_limit);
}

// The record of the accepted compaction: in one writer turn without a
// reader; with one, in slices, the generation in the last one.
quorvane_support::Result<void, DriveError> record_accepted(const WriterTurn& writer, bool sliced,
                                                           const engine::Compaction& compaction,
                                                           HeldLongLog& long_log) {
    if (!sliced) {
        return in_turn(writer, [&](engine::Engine& engine, quorvane_storage::Connection& conn)
                                   -> quorvane_support::Result<void, DriveError> {
            QV_TRY_VOID(engine.compaction_accepted(conn, compaction));
            return {};
        });
    }
    std::optional<quorvane_storage::write_marks::WriteMark> seen = compaction.writes_when_built;
    for (std::size_t from = 0;; from += kRecordSlice) {
        const bool last = from + kRecordSlice >= compaction.unmarked.size();
        long_log.copy_back(kRecordLogPages, kCopyBackWait);
        seen = QV_TRY(in_turn(writer, [&](engine::Engine& engine, quorvane_storage::Connection& conn)
                                          -> quorvane_support::Result<std::optional<quorvane_storage::write_marks::WriteMark>, DriveError> {
            // A slice but the last leaves the log's sync to later, so that no
            // save waits behind its sync: lost to a power cut, the slices
            // since the last sync are as a stop between slices (the notebook
            // on its old generation, every mark left true of a snapshot the
            // relay holds), and the last slice's commit, at full sync, syncs
            // them with it. The setting is back before the turn ends.
            std::optional<quorvane_storage::DeferredLogSync> lazy;
            if (!last) {
                auto opened = quorvane_storage::DeferredLogSync::open_uncounted(conn);
                if (!opened) return fail(DriveError(SyncError(std::move(opened).error())));
                lazy.emplace(std::move(*opened));
            }
            auto recorded = QV_TRY(engine.record_compaction_slice(conn, compaction, from, from + kRecordSlice, last, seen));
            if (last) long_log.end_in(conn);
            return recorded;
        }));
        if (last) return {};
    }
}

}  // namespace

quorvane_support::Result<Compacted, DriveError> compact(const WriterTurn& writer, const SyncRelay& relay,
                                                        const AccountKey& key, const ReaderTurn* reader) {
    const auto devices = QV_TRY(relay.devices());
    const auto state = QV_TRY(relay.state());
    Plan plan;
    HeldLongLog long_log = build_long_log(writer);
    Built built = reader ? QV_TRY(first_build_on_reader(writer, *reader, relay, devices, state.snapshot_chunk_bytes, plan,
                                                        long_log))
                         : QV_TRY(first_build_holding_writer(writer, relay, devices, state.snapshot_chunk_bytes, plan));
    bool retried = false;
    for (int offers = 1;; ++offers) {
        // The chunks are sealed and travel without the writer.
        const auto offered = QV_TRY(offer_spooled(relay, key, built.compaction, built.sealed, state.max_snapshot_bytes));
        if (const auto* conflict = offered.get_if<Offered::Conflict>()) {
            return Compacted{Compacted::Conflict{conflict->generation}};
        }
        if (const auto* refused = offered.get_if<Offered::FloorRefused>()) {
            if (built.compaction.collected_watermark == 0 || offers >= kMostOffers) {
                return fail(DriveError(RelayError::collect_floor(refused->accept)));
            }
            const std::uint64_t lower = retried ? 0 : std::min(refused->accept, plan.floor);
            built = QV_TRY(rebuild(writer, reader, plan, lower, state.snapshot_chunk_bytes));
            retried = true;
            continue;
        }
        const std::uint64_t numbered = offered.get_if<Offered::Committed>()->generation;
        const engine::Compaction& compaction = built.compaction;
        if (numbered != compaction.snapshot.generation) {
            return fail(DriveError(RelayError::malformed("the relay accepted the snapshot sealed as generation " +
                                                         generation_decimal(compaction.snapshot.generation) +
                                                         " and numbered it " + generation_decimal(numbered))));
        }
        QV_TRY_VOID(record_accepted(writer, reader != nullptr, compaction, long_log));
        return Compacted{Compacted::Committed{numbered, compaction.collected.size()}};
    }
}

quorvane_support::Result<Compacted, DriveError> compact_once(const WriterTurn& writer, const SyncRelay& relay,
                                                             const AccountKey& key, const ReaderTurn* reader) {
    std::shared_ptr<backup::SessionCell> cell;
    auto admitted = QV_TRY(in_turn(writer, [&](engine::Engine& engine, quorvane_storage::Connection& conn)
                                               -> quorvane_support::Result<backup::Session, DriveError> {
        cell = engine.session();
        return QV_TRY(backup::guard_bound(conn, *cell));
    }));
    return backup::fence::fenced(relay, cell, std::move(admitted),
                                 [&](const backup::fence::FencedRelay& fenced) { return compact(writer, fenced, key, reader); });
}

quorvane_support::Result<Compacted, DriveError> compact_once(engine::Engine& engine,
                                                             quorvane_storage::Connection& conn,
                                                             const SyncRelay& relay, const AccountKey& key) {
    const WriterTurn held = [&](const WriterStep& step) {
        step(engine, conn);
        return true;
    };
    return compact_once(held, relay, key);
}

}  // namespace quorvane_sync::relay
