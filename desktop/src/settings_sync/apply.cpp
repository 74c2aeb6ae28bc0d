// Applying values that arrived from other devices: one at a time by
// compare-and-set, or the two type keywords together, and the category
// shortcuts the keywords must not clash with.
#include <algorithm>

#include <quorvane_storage/categories.hpp>

#include "diag/log.hpp"
#include "settings_sync/bridge.hpp"
#include "state/notebook_state.hpp"

namespace quorvane::settings_sync {

namespace {

// Bounds the retries when a keyword write comes back empty.
constexpr int kKeywordAttempts = 3;

}  // namespace

// Writes one arriving value only if the setting still holds what the caller expects. Same means it
// already held the value, Collides that the keyword is taken, and NotApplied that the value moved
// on, is pending or the attempts ran out.
Outcome SettingsBridge::apply_remote(SettingsStore& store, const SyncedSetting& setting, const Value& arriving,
                                     const Shortcuts& shortcuts, const std::optional<Value>& base,
                                     bool unless_pending) {
    std::optional<Value> previous;
    for (int attempt = 0; attempt < kKeywordAttempts; ++attempt) {
        auto [stored, pending] = store.stored_and_pending(setting.wire_key);
        if (stored == arriving) return Outcome::Same;
        // With a base, the stored value must equal it on each attempt. Without one, the first
        // attempt accepts what it finds and later attempts must find the same value.
        if (base ? stored != *base : (previous && stored != *previous)) return Outcome::NotApplied;
        if (unless_pending && pending) return Outcome::NotApplied;
        if (setting.kind != SettingKind::Keyword) {
            // The value was read before this lock was taken, so both the pending mark and the
            // value are checked again inside it. A missing record counts as the default.
            return store.locked([&](SettingsStore::Inner& inner) {
                const auto& record = inner.records[setting.index];
                if (unless_pending && record && record->pending) return Outcome::NotApplied;
                const Value now = record ? record->value : setting.default_value();
                if (now != stored) return Outcome::NotApplied;
                store.set_synced(inner, setting.index, arriving);
                (void)store.changed(inner);
                return Outcome::Applied;
            });
        }
        const SyncedSetting& other = bridge::other_keyword(setting);
        const Value other_value = store.stored(other);
        const std::string folded = bridge::fold(arriving);
        // Folding makes the comparison the same as for category shortcuts, so spellings that fold
        // alike collide.
        if (folded == bridge::fold(other_value) || shortcuts.contains(folded)) return Outcome::Collides;
        // The other keyword is passed as an expectation too, since the clash check above holds
        // only while that keyword keeps its value.
        auto written = store.write_together({{&setting, arriving}}, {{&setting, stored}, {&other, other_value}},
                                            false, unless_pending, 0);
        if (!written.empty()) return Outcome::Applied;
        previous = std::move(stored);
    }
    return Outcome::NotApplied;
}

// Writes the keywords in one call so that they can trade places: with a and b stored and b and a
// arriving, either write alone would clash with the other's present value. Each expectation comes
// from bases, or from the store when bases has none.
std::vector<std::pair<const SyncedSetting*, Outcome>> SettingsBridge::apply_keywords(
    SettingsStore& store, const SettingValues& pairs, const std::optional<SettingValues>& bases,
    bool unless_pending) {
    SettingValues expectations;
    SettingValues changes;
    for (const auto& [setting, value] : pairs) {
        std::optional<Value> expected;
        if (bases) {
            auto found = std::find_if(bases->begin(), bases->end(), [&](const auto& b) { return b.first == setting; });
            if (found != bases->end()) expected = found->second;
        }
        if (!expected) expected = store.stored(*setting);
        // A value equal to its expectation is not written, but still joins the expectations, so
        // the write depends on both keywords.
        if (value != *expected) changes.emplace_back(setting, value);
        expectations.emplace_back(setting, std::move(*expected));
    }
    std::vector<const SyncedSetting*> written;
    if (!changes.empty()) written = store.write_together(changes, expectations, false, unless_pending, 0);
    std::vector<std::pair<const SyncedSetting*, Outcome>> out;
    for (const auto& [setting, value] : pairs) {
        const bool changed = std::any_of(changes.begin(), changes.end(), [&](const auto& c) { return c.first == setting; });
        const bool wrote = std::find(written.begin(), written.end(), setting) != written.end();
        // A setting without a change reports Same, whatever became of the other's write.
        out.emplace_back(setting, !changed ? Outcome::Same : wrote ? Outcome::Applied : Outcome::NotApplied);
    }
    return out;
}

// Returns both keywords in index order, or nothing if one is absent, they fold alike or either is
// a category shortcut. Nothing means that no joint write should be tried.
std::optional<SettingValues> SettingsBridge::arriving_keywords(const SettingValues& pairs,
                                                               const Shortcuts& shortcuts) {
    SettingValues kept;
    for (const auto& pair : pairs)
        if (pair.first->kind == SettingKind::Keyword) kept.push_back(pair);
    std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.first->index < b.first->index; });
    if (kept.size() != 2) return std::nullopt;
    const std::string first = bridge::fold(kept[0].second);
    const std::string second = bridge::fold(kept[1].second);
    if (first == second || shortcuts.contains(first) || shortcuts.contains(second)) return std::nullopt;
    return kept;
}

// A failed read gives nullopt, while a notebook without categories gives an empty set. Callers
// need the difference, because an empty set lets keywords through.
std::optional<Shortcuts> SettingsBridge::category_shortcuts(state::NotebookState& notebook) {
    auto read = notebook.with_conn([](quorvane_storage::Connection& conn) { return quorvane_storage::categories::all(conn); });
    if (!read) {
        diag::warn("settings_sync", "category_shortcuts_not_read");
        return std::nullopt;
    }
    Shortcuts folded;
    // This is the fold that bridge::fold also uses, so a folded keyword can be looked up directly.
    for (const auto& category : *read) folded.insert(quorvane_storage::categories::fold(category.shortcut));
    return folded;
}

}  // namespace quorvane::settings_sync
