// The join's building blocks: which seeds the account lacks or holds older,
// and sending those through an ordinary mutation.
#include <algorithm>
#include <map>
#include <optional>
#include <utility>
#include <variant>

#include "quorvane_sync/join/join_sliced.hpp"
#include "quorvane_sync/migrate/migrate.hpp"

#include "join/join_merged_view.hpp"

namespace quorvane_sync::migrate {

// Plans and performs the replay of held seeds: each seed's last local change is weighed against
// the newest write of the same record in the merged state, and the seeds that win are saved
// through a mutation. The `reconcile` overloads share one template and differ in seed type and in
// where the newest time is looked up. Callers may turn steps to Skip before `replay_with` runs
// them. A step names its seed by index, so the span passed there must match the steps' indices.
std::int64_t replay_newest_ms(const RecordMeta& record) {
    std::int64_t newest = record.created;
    const auto consider = [&newest](Hlc hlc) {
        newest = std::max(newest, static_cast<std::int64_t>(physical_of(hlc)));
    };
    for (const auto& slot : record.slots)
        if (slot) consider(slot->stamp.hlc);
    // A deletion counts as a write: created at 100, a slot at 300 and deleted at 600 gives 600, so
    // a seed changed at 500 does not bring the record back.
    if (record.deleted) consider(record.deleted->hlc);
    return newest;
}

namespace {

SyncResult<std::optional<Stamp>> replay_save(engine::Mutation& mutation, const SeedRecord& seed) {
    if (const auto* entry = std::get_if<quorvane_storage::repository::Entry>(&seed.body))
        return mutation.save_entry(*entry);
    if (const auto* category = std::get_if<CategoryBody>(&seed.body))
        return mutation.save_category(category->category, category->sort_order);
    // Relies on the body being a setting once the other two are ruled out; `std::get` throws on
    // anything else.
    const auto& setting = std::get<SettingBody>(seed.body);
    return mutation.set_setting(setting.name, setting.value);
}

}  // namespace

namespace {

std::optional<RecordKey> key_of(const SeedRecord& seed) { return seed.key(); }
std::optional<RecordKey> key_of(const SeedOutline& seed) { return seed.key; }

// `newest_of(key)` answers the newest write of the merged state's record of
// the key, none when it holds no such record.
template <class Seed, class NewestOf>
std::vector<ReplayStep> reconcile_seeds(std::span<const Seed> seeds, const NewestOf& newest_of) {
    std::vector<ReplayStep> steps;
    steps.reserve(seeds.size());
    for (std::size_t index = 0; index < seeds.size(); ++index) {
        auto key = key_of(seeds[index]);
        // A seed without a key gets no step, so steps can be fewer than seeds; `index` still
        // counts it, and seeds 0 and 2 keep their own numbers when 1 is passed over.
        if (!key) continue;
        ReplayKind kind = ReplayKind::Absent;
        if (const std::optional<std::int64_t> newest = newest_of(*key)) {
            const auto local = static_cast<std::int64_t>(seed_ms(seeds[index].record_updated_at));
            // A tie goes to the account: against a newest write of 1000, a local change at 1000 is
            // skipped and one at 1001 is replayed.
            kind = local > *newest ? ReplayKind::Newer : ReplayKind::Skip;
        }
        steps.push_back(ReplayStep{std::move(key->id), index, key->doc, kind});
    }
    return steps;
}

auto newest_in(const State& merged) {
    // Holds `merged` by reference, so the state must outlive the returned lookup.
    return [&merged](const RecordKey& key) -> std::optional<std::int64_t> {
        const auto found = merged.records.find(key);
        if (found == merged.records.end()) return std::nullopt;
        return replay_newest_ms(found->second);
    };
}

}  // namespace

std::vector<ReplayStep> reconcile(std::span<const SeedRecord> seeds, const State& merged) {
    return reconcile_seeds(seeds, newest_in(merged));
}

std::vector<ReplayStep> reconcile(std::span<const SeedOutline> seeds, const State& merged) {
    return reconcile_seeds(seeds, newest_in(merged));
}

// `newest` must have been gathered for every seed key, since a key it lacks is planned as Absent.
std::vector<ReplayStep> reconcile(std::span<const SeedOutline> seeds, const std::map<RecordKey, std::int64_t>& newest) {
    return reconcile_seeds(seeds, [&newest](const RecordKey& key) -> std::optional<std::int64_t> {
        const auto found = newest.find(key);
        if (found == newest.end()) return std::nullopt;
        return found->second;
    });
}

SyncResult<ReplayReport> replay_with(engine::Mutation& mutation, std::span<const SeedRecord> seeds,
                                     std::span<const ReplayStep> steps) {
    ReplayReport report;
    for (const ReplayStep& step : steps) {
        if (step.kind == ReplayKind::Skip) {
            ++report.skipped;
            continue;
        }
        if (step.seed >= seeds.size())
            return quorvane_support::fail(SyncError::corrupt("a replay step names no seed"));
        const auto stamp = QV_TRY(replay_save(mutation, seeds[step.seed]));
        // No stamp from the save is counted as unchanged, whichever kind the step had.
        if (!stamp) {
            ++report.unchanged;
        } else if (step.kind == ReplayKind::Absent) {
            ++report.added;
        } else {
            ++report.updated;
        }
    }
    return report;
}

// Holds the whole state in memory, where `read_merged_view` keeps just the keys asked about.
SyncResult<State> merged_state(const engine::Engine& engine, quorvane_storage::Connection& conn) {
    auto compaction = QV_TRY(engine.compact(conn, 0, 0));
    return std::move(compaction.snapshot.state);
}

}  // namespace quorvane_sync::migrate
