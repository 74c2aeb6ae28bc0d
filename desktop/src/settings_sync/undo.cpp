// Undo of taking the other devices' settings: this device's earlier values
// come back where nothing moved since; an earlier type keyword that would now
// clash stays out and is shown as a line instead.
#include <algorithm>

#include "settings_sync/bridge.hpp"

namespace quorvane::settings_sync {

namespace {

using RegisterReadings = std::vector<std::pair<const SyncedSetting*, Received>>;

// The pointer leads into the caller's list and is valid only while that list is unchanged. Null
// means the setting is not listed; a lookup of a keyword in the full list of current keywords
// cannot give null.
const Value* value_of_setting(const SettingValues& values, const SyncedSetting& setting) {
    for (const auto& [s, v] : values)
        if (*s == setting) return &v;
    return nullptr;
}

// A setting without a reading and one whose reading was refused both give none, so callers treat
// an unreadable register as no information.
std::optional<Value> usable_register_of(const RegisterReadings& readings, const SyncedSetting& setting) {
    for (const auto& [s, received] : readings)
        if (*s == setting) return received.usable ? std::optional(received.value) : std::nullopt;
    return std::nullopt;
}

}  // namespace

// Picks the earlier keywords that can return without a clash and writes them together. Entries
// must be keyword settings, as their present values are looked up in a list of keywords and
// dereferenced. The result is none when the write took nothing; otherwise it holds what was
// written and the lines to show.
std::optional<KeywordsBack> restore_keywords(SettingsStore& store, const SettingValues& entries,
                                             const Shortcuts& shortcuts, const RegisterReadings& readings,
                                             const std::map<std::string, Value, std::less<>>& adopted,
                                             std::int64_t now_ms) {
    SettingValues current;
    for (const auto& setting : ALL)
        if (setting.kind == SettingKind::Keyword) current.emplace_back(&setting, store.stored(setting));
    const auto pending = store.pending_uploads();
    const auto is_pending = [&](const SyncedSetting& s) {
        return std::any_of(pending.begin(), pending.end(), [&](const SyncedSetting* p) { return *p == s; });
    };

    SettingValues wanted;  // (setting, value before)
    // A keyword comes back only while the store still holds the value that was adopted. If "x" was
    // adopted and the user has since typed "y", the entry is dropped without a line.
    for (const auto& [setting, before] : entries) {
        auto taken = adopted.find(setting->wire_key);
        if (taken != adopted.end() && *value_of_setting(current, *setting) == taken->second)
            wanted.emplace_back(setting, before);
    }

    std::vector<Collision> lines;
    // Repeats because each dropped keyword changes the test for the other one, which then has to
    // be compared with a value that stays instead of one that returns. Every further round follows
    // at least one removal, so the loop ends.
    for (;;) {
        std::vector<std::pair<const SyncedSetting*, bool>> held;  // (setting, line shown)
        if (wanted.empty()) break;
        for (const auto& [s, now] : current) {
            const Value* before = value_of_setting(wanted, *s);
            if (!before) continue;
            const std::string k = bridge::fold(*before);
            const SyncedSetting& o = bridge::other_keyword(*s);
            const std::string o_now = bridge::fold(*value_of_setting(current, o));
            if (shortcuts.contains(k)) {
                held.emplace_back(s, true);
            } else if (const Value* o_before = value_of_setting(wanted, o)) {
                if (bridge::fold(*o_before) == k) held.emplace_back(s, true);
            } else {
                const auto o_register = usable_register_of(readings, o);
                std::optional<std::string> o_folded;
                if (o_register) o_folded = bridge::fold(*o_register);
                // Estimates whether the other keyword will take its register's value: it must be
                // usable, not pending locally, free of category shortcuts and different from the
                // present value.
                const bool register_lands = o_folded && !is_pending(o) && !shortcuts.contains(*o_folded) &&
                                            *o_folded != bridge::fold(now);
                const std::string predicted = register_lands ? *o_folded : o_now;
                // Say the other keyword is "t" now, its register says "x" and "t" wants to return.
                // If "x" will land, this test fails and the branch below holds "t" back without a
                // line. If an upload is pending, the prediction stays "t" and a line is shown. A
                // register equal to the returning keyword blocks it even when it would not land.
                if (predicted == k || (o_folded && *o_folded == k)) {
                    held.emplace_back(s, true);
                } else if (o_now == k) {
                    held.emplace_back(s, false);  // o is about to move off it
                }
            }
        }
        if (held.empty()) break;
        for (const auto& [s, show] : held) {
            // The line is built before the erase, since its text is read from the entry about to
            // go.
            if (show) lines.push_back(Collision{bridge::keyword_text(*value_of_setting(wanted, *s)), s, true});
            std::erase_if(wanted, [&](const auto& w) { return w.first == s; });
        }
    }
    // Nothing to write still counts as success, so the caller can retire the offer and show the
    // lines.
    if (wanted.empty()) return KeywordsBack{{}, std::move(lines)};
    auto written = store.write_together(wanted, current, true, false, now_ms);
    if (written.empty()) return std::nullopt;
    return KeywordsBack{std::move(written), std::move(lines)};
}

// Works in stages: gather state, filter the offer, restore the keywords as a group, then the other
// settings one by one, and upload last. Every early return comes before the offer is cleared, so
// it leaves the offer as it was.
void SettingsBridge::undo(const BridgeContext& context, std::uint64_t answered) {
    auto tap = gate_for_tap(context, answered);
    if (!tap) return;
    std::optional<SettingValues> offer;
    {
        // The offer is copied so that the mutex is free during the register and shortcut reads
        // below.
        std::lock_guard lock(shown.mutex);
        offer = shown.value.undo;
    }
    if (!offer || !syncing(context, tap->account)) return;
    auto read = registers(context.store, context.drive);
    if (!read) return;
    const RegisterReadings readings = bridge::readable(*read);
    std::map<std::string, Value, std::less<>> taken;
    {
        std::lock_guard lock(adopted.mutex);
        taken = adopted.value;
    }

    SettingValues restorable;
    for (const auto& [setting, before] : *offer) {
        auto found = taken.find(setting->wire_key);
        if (found == taken.end()) continue;
        // A usable register that no longer holds the adopted value means another change came in
        // between: with "dark" adopted and "light" there now, the setting is left alone. A missing
        // or unreadable register does not block it.
        if (auto held = usable_register_of(readings, *setting); held && *held != found->second) continue;
        restorable.emplace_back(setting, before);
    }
    SettingValues keywords;
    for (const auto& pair : restorable)
        if (pair.first->kind == SettingKind::Keyword) keywords.push_back(pair);
    Shortcuts shortcuts;
    if (!keywords.empty()) {
        auto read_shortcuts = category_shortcuts(context.notebook);
        if (!read_shortcuts) return;
        shortcuts = std::move(*read_shortcuts);
    }

    const auto ms = static_cast<std::int64_t>(context.now_ms);
    KeywordsBack back;
    {
        std::lock_guard lock(shown.mutex);
        // The offer may have gone while the mutex was free. Holding the lock from this check
        // through the keyword write to the reset keeps a second undo from acting on the same
        // offer.
        if (!shown.value.undo) return;
        auto restored = restore_keywords(context.store, keywords, shortcuts, readings, taken, ms);
        if (!restored) return;
        back = std::move(*restored);
        shown.value.undo.reset();
        shown.value.undo_id = 0;
        // Older lines for the same settings go first, so a setting does not show both its old
        // clash and the new one.
        std::erase_if(shown.value.collisions, [&](const Collision& c) {
            return std::any_of(back.lines.begin(), back.lines.end(),
                               [&](const Collision& line) { return line.setting == c.setting; });
        });
        shown.value.collisions.insert(shown.value.collisions.end(), back.lines.begin(), back.lines.end());
    }

    std::vector<const SyncedSetting*> put_back;
    for (const auto& [setting, before] : restorable) {
        if (setting->kind == SettingKind::Keyword) continue;
        // The lookup cannot throw, as the filter above admitted only settings found in this map.
        // Settings the store declines are not uploaded.
        if (context.store.put_user(setting->wire_key, before, taken.at(std::string(setting->wire_key)), ms))
            put_back.push_back(setting);
    }
    for (const SyncedSetting* setting : put_back) upload(context, *setting);
    for (const SyncedSetting* setting : back.written) upload(context, *setting);
}

}  // namespace quorvane::settings_sync
