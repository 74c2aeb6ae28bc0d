#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>

#include "quorvane_sync/backup/admission.hpp"
#include "backup/fence.hpp"
#include "quorvane_sync/relay/position.hpp"
#include "quorvane_sync/relay/snapshot_upload.hpp"
#include "quorvane_sync/store/cursor.hpp"
#include "quorvane_sync/store/outbox.hpp"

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

struct Built {
    engine::Compaction compaction;
    ChunkedSnapshot sealed;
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

// The build on the reader, from one consistent read that also holds the
// refusals and the cursor the relay was asked after; sealed without any lock.
quorvane_support::Result<Built, DriveError> build_on_reader(const ReaderTurn& reader, const ReadTo& asked,
                                                            const AccountKey& key, std::uint64_t floor,
                                                            std::uint64_t clock_ms,
                                                            std::optional<quorvane_storage::write_marks::WriteMark> mark,
                                                            std::uint64_t chunk_limit) {
    Built built{QV_TRY(in_read(reader, [&](quorvane_storage::Connection& conn)
                                           -> quorvane_support::Result<engine::Compaction, DriveError> {
        // The cursor moved since the relay was asked: not known caught up.
        if (QV_TRY(read_to(conn)).token != asked.token) return fail(DriveError(SyncError(SyncError::NotCaughtUp{false})));
        QV_TRY_VOID(refusals(conn));
        auto compaction = QV_TRY(engine::Engine::compact_read(conn, asked.cursor.position, floor, clock_ms));
        compaction.writes_when_built = mark;
        return compaction;
    })), {}};
    built.sealed = QV_TRY(seal_snapshot_chunked(key, built.compaction.snapshot, chunk_limit));
    return built;
}

// The build and the seal, in one turn: both must see the same stored state.
quorvane_support::Result<Built, DriveError> build_and_seal(engine::Engine& engine, quorvane_storage::Connection& conn,
                                                           const AccountKey& key, std::uint64_t position,
                                                           std::uint64_t floor, std::uint64_t chunk_limit) {
    Built built{QV_TRY(engine.compact(conn, position, floor)), {}};
    built.sealed = QV_TRY(seal_snapshot_chunked(key, built.compaction.snapshot, chunk_limit));
    return built;
}

}  // namespace

quorvane_support::Result<Compacted, DriveError> compact(const WriterTurn& writer, const SyncRelay& relay,
                                                        const AccountKey& key, const ReaderTurn* reader) {
    auto devices = QV_TRY(relay.devices());
    auto state = QV_TRY(relay.state());

    std::uint64_t position = 0;
    std::uint64_t floor = 0;
    // With a reader: the writer only for the clock's time and the writes
    // seen so far (a write after this makes the record compare each record).
    std::uint64_t clock_ms = 0;
    std::optional<quorvane_storage::write_marks::WriteMark> mark;
    std::optional<ReadTo> asked;
    const auto build = [&](std::uint64_t with_floor) -> quorvane_support::Result<Built, DriveError> {
        return build_on_reader(*reader, *asked, key, with_floor, clock_ms, mark, state.snapshot_chunk_bytes);
    };
    std::optional<Built> first;
    if (reader) {
        QV_TRY_VOID(in_turn(writer, [&](engine::Engine& engine, quorvane_storage::Connection& conn)
                                        -> quorvane_support::Result<void, DriveError> {
            clock_ms = physical_of(engine.clock().last());
            auto seen = quorvane_storage::write_marks::now(conn);
            if (!seen) return fail(DriveError(SyncError(std::move(seen).error())));
            mark = *seen;
            return {};
        }));
        asked = QV_TRY(in_read(*reader, [&](quorvane_storage::Connection& conn)
                                            -> quorvane_support::Result<ReadTo, DriveError> {
            auto at = QV_TRY(read_to(conn));
            QV_TRY_VOID(refusals(conn));
            return at;
        }));
        position = asked->cursor.position;
        // No tombstone leaves the snapshot before every device has read past it.
        floor = position;
        for (const auto& listed : devices) floor = std::min(floor, listed.cursor);
        QV_TRY_VOID(caught_up(relay, *asked));
        first = QV_TRY(build(floor));
    }
    auto built = first ? std::move(*first) : QV_TRY(in_turn(writer, [&](engine::Engine& engine, quorvane_storage::Connection& conn)
                                            -> quorvane_support::Result<Built, DriveError> {
        const auto row = QV_TRY(store::cursor::load(conn));
        if (!row) return fail(DriveError(SyncError(SyncError::NotInstalled{})));
        const auto cursor = Cursor::parse(row->cursor);
        if (!cursor) return fail(DriveError(SyncError::corrupt("sync_state.cursor is not a relay cursor")));
        position = cursor->position;
        // No tombstone leaves the snapshot before every device has read past it.
        floor = position;
        for (const auto& listed : devices) floor = std::min(floor, listed.cursor);

        if (QV_TRY(store::outbox::len(conn)) > 0) return fail(DriveError(SyncError(SyncError::OutboxNotDrained{})));
        if (QV_TRY(delete_not_pulled_back(conn))) return fail(DriveError(SyncError(SyncError::DeleteNotPulledBack{})));
        if (QV_TRY(restore_held(conn))) return fail(DriveError(SyncError(SyncError::RestoreHeld{})));
        // Built behind the log's head, the snapshot could drop a tombstone
        // that an op not yet pulled brings back: compaction runs only from a
        // device the relay serves nothing more after its cursor (a page that
        // is not whole proves nothing and counts as more).
        if (!row->relay_device) return fail(DriveError(SyncError(SyncError::NotCaughtUp{false})));
        auto next = QV_TRY(relay.pull(PullRequest{RelayDeviceId{*row->relay_device}, std::nullopt, *cursor, 1}));
        if (!next.ops.empty() || next.has_more || !check_served_page(cursor->position, next)) {
            return fail(DriveError(SyncError(SyncError::NotCaughtUp{false})));
        }
        return build_and_seal(engine, conn, key, position, floor, state.snapshot_chunk_bytes);
    }));

    bool retried = false;
    for (int offers = 1;; ++offers) {
        // The chunks travel without the writer.
        const auto offered = QV_TRY(offer_sealed(relay, built.compaction, built.sealed, state.max_snapshot_bytes));
        if (const auto* conflict = offered.get_if<Offered::Conflict>()) {
            return Compacted{Compacted::Conflict{conflict->generation}};
        }
        if (const auto* refused = offered.get_if<Offered::FloorRefused>()) {
            if (built.compaction.collected_watermark == 0 || offers >= kMostOffers) {
                return fail(DriveError(RelayError::collect_floor(refused->accept)));
            }
            const std::uint64_t lower = retried ? 0 : std::min(refused->accept, floor);
            if (reader) {
                built = QV_TRY(build(lower));
            } else {
                built = QV_TRY(in_turn(writer, [&](engine::Engine& engine, quorvane_storage::Connection& conn) {
                    return build_and_seal(engine, conn, key, position, lower, state.snapshot_chunk_bytes);
                }));
            }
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
        if (!reader) {
            QV_TRY_VOID(in_turn(writer, [&](engine::Engine& engine, quorvane_storage::Connection& conn)
                                            -> quorvane_support::Result<void, DriveError> {
                QV_TRY_VOID(engine.compaction_accepted(conn, compaction));
                return {};
            }));
            return Compacted{Compacted::Committed{numbered, compaction.collected.size()}};
        }
        // The record in slices, the generation in the last one.
        std::optional<quorvane_storage::write_marks::WriteMark> seen = compaction.writes_when_built;
        for (std::size_t from = 0;; from += kRecordSlice) {
            const bool last = from + kRecordSlice >= compaction.unmarked.size();
            seen = QV_TRY(in_turn(writer, [&](engine::Engine& engine, quorvane_storage::Connection& conn)
                                              -> quorvane_support::Result<std::optional<quorvane_storage::write_marks::WriteMark>, DriveError> {
                return QV_TRY(engine.record_compaction_slice(conn, compaction, from, from + kRecordSlice, last, seen));
            }));
            if (last) break;
        }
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
