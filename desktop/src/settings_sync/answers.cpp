// The person's answers to settings sync: the one-time notice, the include
// switch, the two answers to the join question, the dismissals and what a
// write of the person's own does to what is shown.
#include <algorithm>

#include "settings_sync/bridge.hpp"

namespace quorvane::settings_sync {

namespace {

// The question's lines, copied; none when no question is open.
std::optional<std::vector<Conflict>> open_question(Guarded<Shown>& shown) {
    // The copy lets callers work through the lines without holding shown.mutex, which they take
    // again at the end.
    std::lock_guard lock(shown.mutex);
    return shown.value.question;
}

}  // namespace

// Takes gate and checks that the answer belongs to the present session. The session is compared
// after follow_account, so a change up to that point refuses the tap. The returned Tap owns the
// lock, so gate stays held until the caller's tap goes out of scope.
std::optional<Tap> SettingsBridge::gate_for_tap(const BridgeContext& context, std::uint64_t answered) {
    std::unique_lock held(gate);
    auto account = follow_account(context);
    if (session.load() != answered) return std::nullopt;
    return Tap{std::move(held), std::move(account)};
}

// The two locks are taken one after the other and not nested, so they need no order between them.
void SettingsBridge::forget_shown() {
    {
        std::lock_guard lock(adopted.mutex);
        adopted.value.clear();
    }
    std::lock_guard lock(shown.mutex);
    shown.value = Shown{};
}

void SettingsBridge::told(SettingsStore& store, bool keep_on, const std::optional<std::string>& account) {
    if (!account) return;
    forget_shown();
    const std::string digest = settings_sync::store::account_digest(*account);
    store.locked([&](SettingsStore::Inner& inner) {
        // Settings last tied to another account keep their flags; when no account is recorded yet,
        // this one is.
        if (inner.last_account && *inner.last_account != digest) return;
        inner.last_account = digest;
        inner.include = keep_on;
        inner.acknowledged = true;
        // Turning sync on opens the join step again; an answer of off leaves joined as it was.
        if (keep_on) inner.joined = false;
        (void)store.changed(inner);
    });
}

void SettingsBridge::acknowledge(const BridgeContext& context, bool keep_on, std::uint64_t answered) {
    auto tap = gate_for_tap(context, answered);
    if (!tap) return;
    told(context.store, keep_on, tap->account);
}

// Records the notice as seen without changing the switch: include is read only once gate is held.
void SettingsBridge::acknowledge_as_shown(const BridgeContext& context, std::uint64_t answered) {
    auto tap = gate_for_tap(context, answered);
    if (!tap) return;
    told(context.store, context.store.include(), tap->account);
}

// Unlike told, this also works with no account, leaves acknowledged alone and clears joined
// whether the switch goes on or off.
void SettingsBridge::set_include(const BridgeContext& context, bool on, std::uint64_t answered) {
    auto tap = gate_for_tap(context, answered);
    if (!tap) return;
    forget_shown();
    const auto digest = tap->account ? std::optional(store::account_digest(*tap->account)) : std::nullopt;
    context.store.locked([&](SettingsStore::Inner& inner) {
        if (digest) {
            if (inner.last_account && *inner.last_account != *digest) return;
            inner.last_account = *digest;
        }
        inner.include = on;
        inner.joined = false;
        (void)context.store.changed(inner);
    });
}

// Keeps the local values and sends them out. Each early return comes before any claim, so the
// question stays open and can be answered again.
void SettingsBridge::keep_this_device(const BridgeContext& context, std::uint64_t answered) {
    auto tap = gate_for_tap(context, answered);
    if (!tap) return;
    auto question = open_question(shown);
    if (!question || !syncing(context, tap->account)) return;
    if (!registers(context.store, context.drive)) return;
    const auto ms = static_cast<std::int64_t>(context.now_ms);
    // All lines are claimed before the first upload. An upload reports no failure to this method,
    // so the question closes even if one did not get through.
    for (const auto& line : *question) context.store.claim(line.setting->wire_key, ms);
    for (const auto& line : *question) upload(context, *line.setting);
    {
        std::lock_guard lock(shown.mutex);
        shown.value.question.reset();
    }
    context.store.set_joined();
}

// Takes the other devices' value for each line, preferring the register as it reads now over the
// one the question showed. Writes are checked against line.local, so a setting changed since the
// question opened is not overwritten. What was applied is gathered first and shown at the end as
// one undo.
void SettingsBridge::use_other_devices(const BridgeContext& context, std::uint64_t answered) {
    auto tap = gate_for_tap(context, answered);
    if (!tap) return;
    auto question = open_question(shown);
    if (!question || !syncing(context, tap->account)) return;
    auto shortcuts = category_shortcuts(context.notebook);
    if (!shortcuts) return;
    std::optional<std::vector<std::pair<const SyncedSetting*, Received>>> readings;
    // If the registers can't be read, readings stays empty and the lines fall back to the remote
    // values stored in the question.
    if (auto read = registers(context.store, context.drive)) readings = bridge::readable(*read);
    const auto reading = [&](const SyncedSetting& setting) -> const Received* {
        return readings ? bridge::reading_of(*readings, setting) : nullptr;
    };

    // The keywords of unchanged lines, written together when they trade
    // places, so neither clashes with the other's present value.
    SettingValues keywords;
    SettingValues bases;
    for (const auto& line : *question) {
        bases.emplace_back(line.setting, line.local);
        if (context.store.stored(*line.setting) != line.local) continue;
        const Received* r = reading(*line.setting);
        if (r && !r->usable) continue;
        keywords.emplace_back(line.setting, r ? r->value : line.remote);
    }
    std::vector<std::pair<const SyncedSetting*, Outcome>> joint;
    // arriving_keywords gives a pair only when both keywords are among the lines and neither
    // clashes; otherwise the loop below handles them one at a time.
    if (auto pair = arriving_keywords(keywords, *shortcuts)) joint = apply_keywords(context.store, *pair, bases, false);

    SettingValues undo_list;
    std::map<std::string, Value, std::less<>> taken;
    std::vector<Collision> fresh;
    const auto ms = static_cast<std::int64_t>(context.now_ms);
    for (const auto& line : *question) {
        const SyncedSetting& setting = *line.setting;
        const Received* r = reading(setting);
        if (r && !r->usable) {
            // A malformed register is replaced with this device's value. One that is unusable for
            // another reason is not overwritten.
            if (r->malformed) {
                context.store.claim(setting.wire_key, ms);
                upload(context, setting);
            } else {
                (void)context.store.clear_pending(setting.wire_key, line.local);
            }
            continue;
        }
        const Value adopt = r ? r->value : line.remote;
        std::optional<Outcome> outcome;
        // A joint result counts only if it succeeded; a keyword the pair write did not apply gets
        // a try of its own.
        for (const auto& [s, o] : joint)
            if (s == &setting && (o == Outcome::Same || o == Outcome::Applied)) outcome = o;
        if (!outcome) outcome = apply_remote(context.store, setting, adopt, *shortcuts, line.local, false);
        switch (*outcome) {
            case Outcome::Same: context.store.mark_synced(setting.wire_key, line.local); break;
            case Outcome::Applied:
                undo_list.emplace_back(&setting, line.local);
                taken.insert_or_assign(std::string(setting.wire_key), adopt);
                break;
            case Outcome::NotApplied: break;
            case Outcome::Collides:
                // The local value stays in place, and the clash is added to what is shown.
                fresh.push_back(Collision{bridge::keyword_text(adopt), &setting, false});
                (void)context.store.clear_pending(setting.wire_key, line.local);
                break;
        }
    }
    {
        std::lock_guard lock(adopted.mutex);
        adopted.value = std::move(taken);
    }
    {
        std::lock_guard lock(shown.mutex);
        auto& now = shown.value;
        // Collisions add to those already shown, while the undo list is replaced, even by none.
        now.collisions.insert(now.collisions.end(), fresh.begin(), fresh.end());
        if (undo_list.empty()) {
            now.undo.reset();
            now.undo_id = 0;
        } else {
            now.undo = std::move(undo_list);
            // fetch_add returns the old count, hence the + 1; an undo_id of 0 goes with no undo.
            now.undo_id = undo_ids.fetch_add(1) + 1;
        }
        now.question.reset();
    }
    context.store.set_joined();
}

void SettingsBridge::dismiss_undo() {
    std::lock_guard lock(shown.mutex);
    shown.value.undo.reset();
    shown.value.undo_id = 0;
}

// Null clears the whole list.
void SettingsBridge::dismiss_replaced(const SyncedSetting* setting) {
    std::lock_guard lock(shown.mutex);
    if (!setting) {
        shown.value.replaced.clear();
        return;
    }
    std::erase(shown.value.replaced, setting);
}

// Only collisions marked undone can be dismissed here; the others stay.
void SettingsBridge::dismiss_collision(const SyncedSetting& setting) {
    std::lock_guard lock(shown.mutex);
    std::erase_if(shown.value.collisions, [&](const Collision& c) { return c.undone && *c.setting == setting; });
}

// Clears what the write makes out of date, then uploads the setting if it still waits. The lock on
// shown must be released before gate is taken: the answer methods lock shown while holding gate,
// so nesting them the other way round could deadlock.
void SettingsBridge::on_user_write(const BridgeContext& context, const SyncedSetting& setting) {
    {
        std::lock_guard lock(shown.mutex);
        shown.value.undo.reset();
        shown.value.undo_id = 0;
        std::erase_if(shown.value.collisions, [&](const Collision& c) { return *c.setting == setting; });
        std::erase_if(shown.value.replaced, [&](const SyncedSetting* s) { return *s == setting; });
    }
    std::lock_guard hold(gate);
    auto account = follow_account(context);
    const auto pending = context.store.pending_uploads();
    // An earlier holder of gate may already have uploaded this setting, in which case it is no
    // longer pending and nothing is sent.
    const bool waits = std::any_of(pending.begin(), pending.end(), [&](const SyncedSetting* s) { return *s == setting; });
    if (waits && syncing(context, account)) upload(context, setting);
}

// Gives an empty Shown unless both the account and the session match those last followed, so one
// account's question or undo does not appear under another. It does not wait for gate.
Shown SettingsBridge::shown_for(const std::optional<std::string>& account) {
    std::pair<std::optional<std::string>, std::uint64_t> looked;
    {
        std::lock_guard lock(followed.mutex);
        looked = followed.value;
    }
    if (looked.first != account || looked.second != session.load()) return Shown{};
    std::lock_guard lock(shown.mutex);
    return shown.value;
}

}  // namespace quorvane::settings_sync
