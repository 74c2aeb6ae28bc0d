// The merge's import listed in its switch and written in slices after it.
#include "quorvane_sync/moves/merge_import.hpp"

#include <algorithm>
#include <chrono>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "migrate/migrate_sliced_writers.hpp"
#include "quorvane_storage/repository.hpp"
#include "quorvane_storage/sync/merge_import_rows.hpp"
#include "quorvane_storage/write.hpp"
#include "quorvane_support/faults.hpp"
#include "quorvane_sync/backup/admission.hpp"
#include "quorvane_sync/op.hpp"
#include "quorvane_sync/store/cursor.hpp"

namespace quorvane_sync::backup::merge {

namespace {

namespace rows = quorvane_storage::sync_merge_import_rows;
template <class T>
using ListedResult = quorvane_sync::SyncResult<T>;
using quorvane_storage::domain::Timestamp;
using SteadyClock = std::chrono::steady_clock;

constexpr std::int64_t kUpsertStep = 0;
constexpr std::int64_t kResendStep = 1;
constexpr std::uint8_t kListedNoteText = 1;

Timestamp listed_at(std::int64_t ms) { return Timestamp{std::chrono::milliseconds{ms}}; }

std::int64_t listed_ms(Timestamp at) { return static_cast<std::int64_t>(migrate::seed_ms(at)); }

// The registers of a record that is not a note, kept in the list in the
// op format's write encoding.
quorvane_storage::Bytes listed_body(const migrate::SeedRecord& seed, const RecordKey& key, const DeviceId& device) {
    Op carrier{1, device, key.id, key.doc, false, {}};
    for (auto& [tag, value] : seed.registers()) carrier.writes.push_back(RegisterWrite{tag, std::nullopt, std::move(value)});
    return carrier.encode();
}

ListedResult<engine::TaggedValues> listed_registers(const quorvane_storage::Bytes& body) {
    auto decoded = Op::decode(body);
    if (!decoded) return quorvane_support::fail(SyncError::corrupt("a listed merge step does not read"));
    engine::TaggedValues out;
    for (auto& write : decoded->writes) out.emplace_back(write.tag, std::move(write.value));
    return out;
}

engine::UpsertMode listed_mode(const rows::StepRow& step) {
    const auto selector = static_cast<engine::UpsertMode::Selector>(step.selector);
    if (selector == engine::UpsertMode::Selector::CreatedWithBase)
        return engine::UpsertMode::created_with_base(static_cast<Hlc>(step.base_hlc), step.created_ms, kListedNoteText);
    if (selector == engine::UpsertMode::Selector::Created) return engine::UpsertMode::created(step.created_ms);
    return engine::UpsertMode::resave();
}

ListedResult<RecordKey> listed_key(const rows::StepRow& step) {
    auto id = RecordId::parse(step.record_id);
    if (!id) return quorvane_support::fail(SyncError::corrupt("a listed merge step names no record"));
    return RecordKey{std::move(*id), DocType::from_code(static_cast<std::uint8_t>(step.doc_type))};
}

// The texts of the slice's notes, read again from their rows.
ListedResult<std::map<RecordId, engine::TaggedValues>> listed_notes(quorvane_storage::Connection& conn,
                                                                  std::span<const rows::StepRow> steps) {
    std::vector<quorvane_storage::domain::Uuid> ids;
    for (const auto& step : steps) {
        if (step.kind != kUpsertStep || step.body || step.doc_type != DocType::note().code()) continue;
        if (auto id = RecordId::parse(step.record_id)) ids.push_back(id->uuid());
    }
    std::map<RecordId, engine::TaggedValues> out;
    if (ids.empty()) return out;
    const auto take = [&out](quorvane_storage::repository::Entry entry) {
        RecordId id(entry.id);
        out.emplace(std::move(id), migrate::SeedRecord::entry(std::move(entry)).registers());
    };
    auto entries = quorvane_storage::repository::fetch_many(conn, ids);
    if (entries) {
        for (auto& entry : *entries) take(std::move(entry));
        return out;
    }
    // A row damaged since the switch listed it: the notes are read one by
    // one and a damaged one is left out, as a note deleted meanwhile is.
    // Failing here would fail every later try the same way, with the import
    // waiting and sync held behind it for good.
    for (const auto& id : ids) {
        auto one = quorvane_storage::repository::fetch(conn, id);
        if (!one) {
            SyncError named = SyncError::naming_the_row(SyncError(std::move(one).error()), conn, NotebookRow::Note);
            if (!named.is<SyncError::MalformedRow>()) return quorvane_support::fail(std::move(named));
            continue;
        }
        if (*one) take(std::move(**one));
    }
    return out;
}

// The ceiling of the listed steps' own clock: one above the newest stamp
// they can take when each of them sends an op, on a clock that starts at
// `started` and runs along their times alone; 0, for the notebook's clock
// alone, when there is nothing to stamp or no room above.
Hlc listed_ceiling(std::span<const rows::StepRow> steps, const DeviceId& device, Hlc started) {
    if (steps.empty()) return 0;
    HlcState run(device, started);
    for (const rows::StepRow& step : steps) {
        if (step.kind == kResendStep) {
            if (static_cast<Hlc>(step.hlc) > run.last()) run = HlcState(device, static_cast<Hlc>(step.hlc));
        } else if (!run.issue(listed_at(step.at_ms))) {
            return 0;
        }
    }
    return run.last() == kGreatestHlc ? 0 : run.last() + 1;
}

// Where slices carry on from: after the last step done, the importer's own
// ops per record rebuilt from the steps done, and the steps' own clock at
// the newest of them.
struct ListedProgress {
    rows::HeadRow head;
    std::int64_t after = 0;
    migrate::SlicedWriters writers;
    std::optional<HlcState> own_clock;  // with a ceiling
};

ListedResult<std::optional<ListedProgress>> listed_progress(quorvane_storage::Connection& conn,
                                                            const DeviceId& device) {
    const auto head = QV_TRY(rows::head(conn));
    if (!head) return std::optional<ListedProgress>();
    ListedProgress progress;
    progress.head = *head;
    progress.writers.started_at = static_cast<Hlc>(head->started_hlc);
    // Whoever wrote between the switch and this first slice is not known
    // by a mark: every record's metadata is asked.
    progress.writers.watching = true;
    const Hlc ceiling = static_cast<Hlc>(head->ceiling_hlc);
    Hlc own_last = static_cast<Hlc>(head->started_hlc);
    for (const auto& step : QV_TRY(rows::done(conn))) {
        progress.after = std::max(progress.after, step.seq);
        if (step.own_hlc == 0) continue;
        auto key = QV_TRY(listed_key(step));
        Hlc& own = progress.writers.own[key];
        own = std::max(own, static_cast<Hlc>(step.own_hlc));
        if (static_cast<Hlc>(step.own_hlc) < ceiling) own_last = std::max(own_last, static_cast<Hlc>(step.own_hlc));
    }
    if (ceiling != 0) progress.own_clock.emplace(device, own_last);
    return std::optional<ListedProgress>(std::move(progress));
}

}  // namespace

ListedResult<migrate::SeedReport> list_import(engine::Engine& engine, quorvane_storage::Connection& conn,
                                            std::span<const migrate::SeedRecord> seeds, Timestamp now,
                                            const migrate::OnTheAccountMap& plan, const migrate::Floors& floors,
                                            std::span<const migrate::Resend> resend, bool was_behind) {
    migrate::SeedReport report;
    const std::vector<migrate::Event> events = migrate::import_events(seeds, now, plan, floors, report);
    const DeviceId& device = engine.clock().device();
    const std::vector<migrate::ResendAt> deletions = migrate::resend_at(resend, device, now);

    const Hlc started = engine.clock().last();
    std::vector<rows::StepRow> steps;
    steps.reserve(events.size() + deletions.size());
    std::size_t next_deletion = 0;
    const auto resend_up_to = [&](std::optional<std::uint64_t> ms) {
        for (; next_deletion < deletions.size(); ++next_deletion) {
            const migrate::ResendAt& deletion = deletions[next_deletion];
            if (ms && physical_of(deletion.hlc) > *ms) break;
            rows::StepRow step;
            step.kind = kResendStep;
            step.doc_type = deletion.doc.code();
            step.record_id = deletion.id.text();
            step.hlc = static_cast<std::int64_t>(deletion.hlc);
            step.seq = static_cast<std::int64_t>(steps.size()) + 1;
            steps.push_back(std::move(step));
        }
    };
    for (const migrate::Event& event : events) {
        resend_up_to(event.at_ms);
        const migrate::SeedRecord& seed = seeds[event.seed];
        const RecordKey key = *seed.key();
        rows::StepRow step;
        step.kind = kUpsertStep;
        step.doc_type = key.doc.code();
        step.record_id = key.id.text();
        step.at_ms = listed_ms(std::min(event.floor.value_or(now), event.step_time));
        step.selector = static_cast<std::int64_t>(engine::UpsertMode::Selector::Resave);
        if (event.account) {
            step.selector = static_cast<std::int64_t>(event.account->selector);
            step.base_hlc = static_cast<std::int64_t>(event.account->base_hlc);
            step.created_ms = listed_ms(event.account->created_at);
        }
        if (!key.doc.is_note()) step.body = listed_body(seed, key, device);
        step.seq = static_cast<std::int64_t>(steps.size()) + 1;
        steps.push_back(std::move(step));
    }
    resend_up_to(std::nullopt);
    // The steps go on a clock of their own, below the ceiling, and the
    // notebook's clock starts just under it, where the last step would leave
    // it: what is saved between two slices is stamped above every step, and
    // no step takes a save's time. On the notebook's clock a save would move
    // every later step to its time, and a deletion sent again at its own
    // clock value would no longer go. With nothing saved the clock ends
    // where one import would leave it.
    const Hlc ceiling = listed_ceiling(steps, device, started);
    if (ceiling != 0)
        QV_TRY_VOID(engine.mutate_in(conn, now, [&](engine::Mutation& mutation) -> ListedResult<void> {
            mutation.raise_clock_to_value(ceiling - 1);
            return {};
        }));
    QV_TRY_VOID(rows::drop(conn));
    QV_TRY_VOID(rows::create(conn, rows::HeadRow{listed_ms(now), static_cast<std::int64_t>(started), was_behind,
                                                 static_cast<std::int64_t>(ceiling)}));
    QV_TRY_VOID(rows::append(conn, steps));
    return report;
}

ListedResult<bool> import_waits(quorvane_storage::Connection& conn) { return QV_TRY(rows::waits(conn)); }

ListedResult<bool> import_listed(const migrate::LendWriter& lend, migrate::SeedReport& report,
                               migrate::SliceLimits limits) {
    const std::int64_t per_slice = static_cast<std::int64_t>(std::max<std::size_t>(limits.events, 1));
    std::optional<ListedProgress> progress;
    bool found = false;
    bool finished = false;
    while (!finished) {
        SteadyClock::duration took{};
        const auto slice = [&](engine::Engine& engine, quorvane_storage::Connection& conn) -> ListedResult<void> {
            const auto began = SteadyClock::now();
            if (!progress) {
                progress = QV_TRY(listed_progress(conn, engine.clock().device()));
                if (!progress) {
                    finished = true;
                    return {};
                }
                found = true;
            }
            ListedProgress& at = *progress;
            const Timestamp now = listed_at(at.head.now_ms);
            QV_TRY_VOID(quorvane_storage::write(conn, [&](quorvane_storage::Connection& inside) -> ListedResult<void> {
                QV_TRY(backup::admit(inside, *engine.session()));
                const auto steps = QV_TRY(rows::next(inside, at.after, per_slice));
                const auto notes = QV_TRY(listed_notes(inside, steps));
                // A failing slice fails the whole call, so the counts and
                // marks are kept as they go.
                std::size_t taken = 0;
                QV_TRY_VOID(engine.mutate_in(inside, now, [&](engine::Mutation& mutation) -> ListedResult<void> {
                    if (at.own_clock) mutation.stamping_on(*at.own_clock, static_cast<Hlc>(at.head.ceiling_hlc));
                    for (; taken < steps.size(); ++taken) {
                        if (taken > 0 && SteadyClock::now() - began >= limits.budget) break;
                        const rows::StepRow& step = steps[taken];
                        const RecordKey key = QV_TRY(listed_key(step));
                        std::optional<Stamp> stamp;
                        if (QV_TRY(at.writers.written_by_others(inside, key))) {
                            // Left to its own op.
                        } else if (step.kind == kResendStep) {
                            stamp = QV_TRY(mutation.remove_at(key.doc, key.id, static_cast<Hlc>(step.hlc)));
                        } else {
                            std::optional<engine::TaggedValues> registers;
                            if (step.body) {
                                registers = QV_TRY(listed_registers(*step.body));
                            } else if (const auto note = notes.find(key.id); note != notes.end()) {
                                registers = note->second;
                            }
                            if (registers) {
                                mutation.stamping_exactly(listed_at(step.at_ms));
                                stamp = QV_TRY(mutation.upsert_with(key.doc, key.id, *registers, listed_mode(step)));
                            }
                        }
                        if (stamp) {
                            ++report.ops;
                            report.last_stamp = *stamp;
                            at.writers.own[key] = stamp->hlc;
                        }
                        QV_TRY_VOID(rows::mark_done(inside, step.seq,
                                                    stamp ? static_cast<std::int64_t>(stamp->hlc) : 0));
                        at.after = step.seq;
                    }
                    finished = taken == steps.size() && static_cast<std::int64_t>(steps.size()) < per_slice;
                    if (finished) mutation.raise_clock_to(migrate::seed_ms(now));
                    return {};
                }));
                if (finished) {
                    if (at.head.was_behind)
                        QV_TRY_VOID(store::cursor::set_merged_back_at(inside, physical_of(engine.clock().last())));
                    QV_TRY_VOID(rows::drop(inside));
                }
                return {};
            }));
            took = SteadyClock::now() - began;
            return {};
        };
        QV_TRY_VOID(lend(slice));
        if (!found) return false;
        (void)quorvane_support::faults::point("merge.slice_committed");
        if (!finished) migrate::rest_after_slice(took, limits);
    }
    return found;
}

}  // namespace quorvane_sync::backup::merge
