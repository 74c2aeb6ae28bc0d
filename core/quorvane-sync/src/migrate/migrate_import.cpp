// Seeding: seeds become timed events, the events become ops in one engine
// mutation, with the re-sent deletions woven in at their own times.
#include <algorithm>
#include <utility>

#include "quorvane_storage/write.hpp"
#include "quorvane_sync/backup/admission.hpp"
#include "quorvane_sync/engine/carried_deletions.hpp"
#include "quorvane_sync/migrate/migrate.hpp"
#include "quorvane_sync/migrate/migrate_sliced.hpp"

namespace quorvane_sync::migrate {

namespace {

using engine::UpsertMode;

// Turns seed records into ops inside one engine mutation. Each seed is cut down to an outline,
// import_events makes one or two timed events from an outline that has a key, and the sorted
// events are replayed as upserts, each pointing back to its seed by index. Deletions to send again
// are given clock values by resend_at and merged into the same replay by millisecond. One report
// is shared by both steps: skipped and seeded counts come from building the events, ops and the
// last stamp from writing them. The caller must already hold a transaction, which import_records
// opens itself.
constexpr int kImportSqliteMisuse = 21;

// The clock value that a millisecond starts at.
// The register of a note that holds its text.
constexpr std::uint8_t kImportNoteTextTag = 1;

// The low 16 bits stay zero, so this is the smallest clock value of that millisecond: 3 ms gives
// 196608.
Hlc import_hlc_of_ms(std::uint64_t ms) noexcept { return ms << 16; }

std::string import_skipped_name(const SeedRecord& seed) {
    if (const auto* setting = std::get_if<SettingBody>(&seed.body)) return setting->name;
    if (const auto* category = std::get_if<CategoryBody>(&seed.body)) return category->category.id.text();
    return std::get<quorvane_storage::repository::Entry>(seed.body).id.text();
}

// The creation time handed to the engine comes from the account's record, not from the seed, so a
// local row with another creation time does not change it.
UpsertMode import_mode(const Event& event) {
    if (!event.account) return UpsertMode::resave();
    const auto created_ms = static_cast<std::int64_t>(seed_ms(event.account->created_at));
    if (event.account->selector == UpsertMode::Selector::CreatedWithBase)
        return UpsertMode::created_with_base(event.account->base_hlc, created_ms, kImportNoteTextTag);
    return UpsertMode::created(created_ms);
}

}  // namespace

// The name is worked out only for a seed without a key, and the key is tested before it is moved
// into the outline.
SeedOutline outline_of(const SeedRecord& seed) {
    auto key = seed.key();
    std::string skipped = key ? std::string() : import_skipped_name(seed);
    return SeedOutline{std::move(key), seed.record_created_at, seed.record_updated_at, std::move(skipped)};
}

// The outlines are local to this call. What the events keep pointing at is the on_account map, so
// that map has to outlive them.
std::vector<Event> import_events(std::span<const SeedRecord> seeds, Timestamp now, const OnTheAccountMap& on_account,
                                 const Floors& floors, SeedReport& report) {
    std::vector<SeedOutline> outlines;
    outlines.reserve(seeds.size());
    for (const SeedRecord& seed : seeds) outlines.push_back(outline_of(seed));
    return import_events(std::span<const SeedOutline>(outlines), now, on_account, floors, report);
}

// Events carry the seed's index in the full list, skipped seeds included, so the caller can look
// the body up again by position.
std::vector<Event> import_events(std::span<const SeedOutline> seeds, Timestamp now, const OnTheAccountMap& on_account,
                                 const Floors& floors, SeedReport& report) {
    std::vector<Event> events;
    events.reserve(seeds.size() * 2);
    for (std::size_t index = 0; index < seeds.size(); ++index) {
        const SeedOutline& seed = seeds[index];
        const auto& key = seed.key;
        if (!key) {
            ++report.skipped;
            report.skipped_seeds.push_back(SkippedSeed{index, seed.skipped_name});
            continue;
        }
        ++report.seeded;
        const std::uint8_t code = key->doc.code();

        std::optional<Timestamp> floor;
        // A floor never lies before now. Without one the event is capped at now when it is
        // written.
        if (const auto found = floors.find(*key); found != floors.end()) floor = std::max(found->second, now);

        // A note the account already holds gets a single event at the account's own update time,
        // in place of the created and updated pair below.
        if (key->doc.is_note()) {
            if (const auto account = on_account.find(key->id); account != on_account.end()) {
                const OnTheAccount& held = account->second;
                events.push_back(Event{key->id, seed_ms(held.updated_at), code, 1, index, &held, held.updated_at,
                                       std::max(held.floor, now)});
                continue;
            }
        }

        events.push_back(
            Event{key->id, seed_ms(seed.record_created_at), code, 0, index, nullptr, seed.record_created_at, floor});
        const Timestamp base = floor.value_or(now);
        // Both times are capped before they are compared, so a second event exists only if it
        // would be stamped in a later millisecond. With now at 1000, times 400 and 700 give two
        // events, while 1200 and 1500 both cap to 1000 and give one.
        if (seed_ms(std::min(seed.record_created_at, base)) < seed_ms(std::min(seed.record_updated_at, base))) {
            events.push_back(Event{key->id, seed_ms(seed.record_updated_at), code, 1, index, nullptr,
                                   seed.record_updated_at, floor});
        }
    }
    // Sorting uses the uncapped millisecond, then kind and id, so the order does not depend on how
    // the seeds were listed. The last key puts a record's creation before its update when both
    // fall in one millisecond.
    std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) {
        if (a.at_ms != b.at_ms) return a.at_ms < b.at_ms;
        if (a.doc_code != b.doc_code) return a.doc_code < b.doc_code;
        if (const int ids = a.id.text().compare(b.id.text()); ids != 0) return ids < 0;
        return a.later < b.later;
    });
    return events;
}

std::vector<ResendAt> resend_at(std::span<const Resend> resend, const DeviceId& device, Timestamp now) {
    // No deletion is sent later than the first clock value of now's millisecond.
    const Hlc cap = import_hlc_of_ms(seed_ms(now));
    std::vector<ResendAt> list;
    list.reserve(resend.size());
    for (const auto& [doc, id, stamp] : resend) {
        Hlc hlc = stamp.hlc;
        // At the stamp's own value this device's delete would sort at or
        // after the original; one below keeps it from ever winning over it.
        if (hlc != 0 && device.text() >= stamp.device.text()) hlc -= 1;
        list.push_back(ResendAt{std::min(hlc, cap), doc, id});
    }
    std::stable_sort(list.begin(), list.end(), [](const ResendAt& a, const ResendAt& b) {
        if (a.hlc != b.hlc) return a.hlc < b.hlc;
        if (a.doc.code() != b.doc.code()) return a.doc.code() < b.doc.code();
        return a.id.text().compare(b.id.text()) < 0;
    });
    // Walking down from the end, each value goes strictly below the one after
    // it, so no two deletions are sent at one clock value.
    for (std::size_t at = list.size(); at > 1; --at) {
        const Hlc after = list[at - 1].hlc;
        // Zero stays zero instead of wrapping round. Three deletions at 10 leave here as 8, 9 and
        // 10, still in ascending order, which the replay needs because it walks the list only
        // forwards.
        const Hlc ceiling = after == 0 ? 0 : after - 1;
        list[at - 2].hlc = std::min(list[at - 2].hlc, ceiling);
    }
    return list;
}

SyncResult<SeedReport> import_records_in(engine::Engine& engine, quorvane_storage::Connection& conn,
                                         std::span<const SeedRecord> seeds, Timestamp now,
                                         const OnTheAccountMap& on_account, const Floors& floors,
                                         std::span<const Resend> resend) {
    // Outside a transaction every statement would land on its own, and a
    // failing step would leave half an import behind.
    if (conn.is_autocommit()) {
        return quorvane_support::fail(SyncError(quorvane_storage::StorageError::sqlite(
            kImportSqliteMisuse, "an import runs inside its caller's transaction and cannot run outside one")));
    }
    SeedReport report;
    // Events and deletions are both laid out before the mutation starts, so the replay only has to
    // merge two sorted lists.
    const std::vector<Event> events = import_events(seeds, now, on_account, floors, report);
    const std::vector<ResendAt> deletions = resend_at(resend, engine.clock().device(), now);

    return engine.mutate_in(conn, now, [&](engine::Mutation& mutation) -> SyncResult<SeedReport> {
        // An upsert or removal that yields no stamp wrote no op, so it is not counted and leaves
        // the last stamp as it was.
        const auto emitted = [&report](const std::optional<Stamp>& stamp) {
            if (!stamp) return;
            ++report.ops;
            report.last_stamp = *stamp;
        };
        // The position lives outside the lambda so that successive calls carry on where the last
        // one stopped and each deletion is sent once.
        std::size_t next_deletion = 0;
        const auto resend_up_to = [&](std::optional<std::uint64_t> ms) -> SyncResult<void> {
            for (; next_deletion < deletions.size(); ++next_deletion) {
                const ResendAt& deletion = deletions[next_deletion];
                // Only a later millisecond stops the loop, so a deletion in the same millisecond
                // as an event goes out before it. With events at 300 and 700, a deletion at 500 is
                // sent just before the second.
                if (ms && physical_of(deletion.hlc) > *ms) break;
                emitted(QV_TRY(mutation.remove_at(deletion.doc, deletion.id, deletion.hlc)));
            }
            return {};
        };

        for (const Event& event : events) {
            QV_TRY_VOID(resend_up_to(event.at_ms));
            const Timestamp latest = event.floor.value_or(now);
            // A time in the future is pulled back to the floor, or to now without one: a step time
            // of 1500 with now at 1000 is stamped at 1000.
            mutation.stamping_exactly(std::min(latest, event.step_time));
            const SeedRecord& seed = seeds[event.seed];
            // The key is present here, since import_events makes no event for a seed that lacks
            // one.
            const auto key = *seed.key();
            emitted(QV_TRY(mutation.upsert_with(key.doc, key.id, seed.registers(), import_mode(event))));
        }
        // Without a limit this sends the deletions later than the last event, or the whole list
        // when there are no events.
        QV_TRY_VOID(resend_up_to(std::nullopt));

        // The steps above were stamped at past times, so the clock is brought up to now once they
        // are all written.
        mutation.raise_clock_to(seed_ms(now));
        return std::move(report);
    });
}

SyncResult<SeedReport> import_records(engine::Engine& engine, quorvane_storage::Connection& conn,
                                      std::span<const SeedRecord> seeds, Timestamp now) {
    return quorvane_storage::write(conn, [&](quorvane_storage::Connection& inside) -> SyncResult<SeedReport> {
        // Admission comes first, so a refusal returns before the carried deletions are dropped or
        // a seed is written.
        QV_TRY(backup::admit(inside, *engine.session()));
        QV_TRY_VOID(backup::drop_carried_deletions(inside));
        // With no account map every event is written in resave mode, and with no floors each is
        // capped at now.
        return import_records_in(engine, inside, seeds, now, {}, {}, {});
    });
}

}  // namespace quorvane_sync::migrate
