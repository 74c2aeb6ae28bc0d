// Settling after a sync cycle: a joined device uploads its pending writes or
// lets the register win, then takes what other devices wrote; a device that
// has not joined compares its values with the account's and asks about the
// differences.
#include <algorithm>

#include "diag/log.hpp"
#include "settings_sync/bridge.hpp"

namespace quorvane::settings_sync {

namespace {

// A pending write made this close before the reference time is newer than
// anything another device could have written over it since.
constexpr std::uint64_t kFreshWriteMs = 60'000;
// A run of cycles that never catches up gives up its note after this many.
constexpr std::uint32_t kNoteCycles = 5;

// Only the setting's wire key goes into the log, not its value.
diag::Value settled_field(const SyncedSetting& setting) {
    return diag::Value::word(diag::Word::trusted(setting.wire_key));
}

// The pointer leads into `registers` and is valid only while that list lives unchanged.
const quorvane_sync::RegisterValue* raw_register_of(const RegisterList& registers, const SyncedSetting& setting) {
    for (const auto& [name, value] : registers)
        if (name == setting.wire_key) return &value;
    return nullptr;
}

// A colliding keyword as it arrived, before the keyword rules folded it.
std::string arrived_text(const RegisterList& registers, const SyncedSetting& setting, const Value& usable) {
    for (const auto& [name, value] : registers)
        if (name == setting.wire_key)
            if (const auto* t = std::get_if<std::string>(&value.value)) return *t;
    // A register that holds no string, such as a boolean, is shown through the usable value
    // instead.
    return bridge::keyword_text(usable);
}

bool lists_setting(const std::vector<const SyncedSetting*>& settings, const SyncedSetting* setting) {
    return std::find(settings.begin(), settings.end(), setting) != settings.end();
}

}  // namespace

// Settling happens only if the account signed in now is the one the cycle ran for. The note ages
// either way: with kNoteCycles at 5, the cycle that brings the count to 6 drops it, and a
// caught-up cycle drops it at once.
void SettingsBridge::after_cycle(const BridgeContext& context, bool caught_up, const std::string& account) {
    std::lock_guard hold(gate);
    if (auto followed_account = follow_account(context); followed_account && *followed_account == account)
        settle(context, caught_up, account);
    std::lock_guard lock(catch_up.mutex);
    if (!catch_up.value) return;
    catch_up.value->cycles += 1;
    if (caught_up || catch_up.value->cycles > kNoteCycles) catch_up.value.reset();
}

// The session number is compared as well as the account, so signing out and back in to the same
// account still clears what was shown. The `followed` lock is released before forget_shown, which
// needs the `shown` lock, because these locks are taken one at a time.
std::optional<std::string> SettingsBridge::follow_account(const BridgeContext& context) {
    auto account = context.signed_in ? context.signed_in() : std::nullopt;
    const std::uint64_t now = session.load();
    {
        std::lock_guard lock(followed.mutex);
        if (followed.value.first == account && followed.value.second == now) return account;
    }
    forget_shown();
    std::lock_guard lock(followed.mutex);
    followed.value = {account, now};
    return account;
}

void SettingsBridge::settle(const BridgeContext& context, bool caught_up, const std::string& account) {
    if (!syncing(context, account)) return;
    if (context.store.joined()) {
        // Pending writes are judged only once caught up, since until then the registers may lack
        // newer values from other devices. Before that, a joined device still takes arrivals for
        // settings without a pending write.
        if (caught_up && !settle_pending(context)) return;
        apply_arrived(context);
    } else if (caught_up) {
        join(context);
    }
}

// Decides for each pending write whether it is uploaded or gives way to the register. False means
// the registers could not be read, and settle then skips apply_arrived too.
bool SettingsBridge::settle_pending(const BridgeContext& context) {
    auto read = registers(context.store, context.drive);
    if (!read) return false;
    std::optional<CatchUp> note;
    {
        std::lock_guard lock(catch_up.mutex);
        note = catch_up.value;
    }
    for (const SyncedSetting* setting : context.store.pending_uploads()) {
        const auto write_seq = context.store.locked(
            [&](SettingsStore::Inner& inner) { return inner.write_seq[setting->index]; });
        const auto record = context.store.record(*setting);
        const std::uint64_t reference = note ? note->started_ms : context.now_ms;
        const auto* held = raw_register_of(*read, *setting);
        // A write numbered above the note's counter was made after the run began: with the counter
        // at 7, write 8 is uploaded whatever the register holds.
        const bool after_note = note && write_seq && *write_seq > note->write_counter;
        // Age is measured from the start of the run when there is a note, so a long catch-up does
        // not make a write look old. With a reference of 100000, a write at 50000 is fresh, while
        // one at 40000 is exactly 60000 old and is not.
        const bool fresh = record && record->pending && record->since &&
                           reference - static_cast<std::uint64_t>(*record->since) < kFreshWriteMs;
        // The register counts as unmoved when its text still equals the base the write started
        // from: base "t:dark" against "t:dark" uploads, against "t:light" it does not. A missing
        // register, a missing base or an unusable register value also lets the local write
        // through.
        const bool unmoved = !held || !record || !record->pending || !record->base ||
                             bridge::register_text(*held) == *record->base ||
                             !bridge::received(*setting, *held).usable;
        if (after_note || fresh || unmoved) {
            upload(context, *setting);
            continue;
        }
        // Another device moved the register past this write's base.
        diag::info("settings_sync", "register_wins", {{"setting", settled_field(*setting)}});
        // `record` is present here, because a missing one would have counted as unmoved. The
        // setting is listed as replaced only when clear_pending succeeds, and just once however
        // often this happens.
        if (context.store.clear_pending(setting->wire_key, record->value)) {
            std::lock_guard lock(shown.mutex);
            if (!lists_setting(shown.value.replaced, setting)) shown.value.replaced.push_back(setting);
        }
    }
    return true;
}

// Reads the registers again, because settle_pending may have uploaded since its own read. Without
// the category shortcuts no clash can be judged, so nothing is applied.
void SettingsBridge::apply_arrived(const BridgeContext& context) {
    auto read = registers(context.store, context.drive);
    if (!read) return;
    auto shortcuts = category_shortcuts(context.notebook);
    if (!shortcuts) return;
    const auto pending = context.store.pending_uploads();
    SettingValues arrived;
    for (auto& [setting, received] : bridge::readable(*read))
        if (received.usable && !lists_setting(pending, setting)) arrived.emplace_back(setting, std::move(received.value));

    std::vector<std::pair<const SyncedSetting*, Outcome>> joint;
    // The two keywords are tried together first. If this device holds "a" and "b" and the account
    // has them swapped, applying either alone would clash with the other's old value.
    if (auto pair = arriving_keywords(arrived, *shortcuts)) joint = apply_keywords(context.store, *pair, std::nullopt, true);

    std::vector<const SyncedSetting*> applied;
    std::vector<Collision> fresh;
    for (const auto& [setting, value] : arrived) {
        std::optional<Outcome> outcome;
        // A joint result of NotApplied is not final: that setting goes through apply_remote by
        // itself, which can report a collision.
        for (const auto& [s, o] : joint)
            if (s == setting && (o == Outcome::Same || o == Outcome::Applied)) outcome = o;
        if (!outcome) outcome = apply_remote(context.store, *setting, value, *shortcuts, std::nullopt, true);
        if (*outcome == Outcome::Applied) applied.push_back(setting);
        if (*outcome == Outcome::Collides) fresh.push_back(Collision{arrived_text(*read, *setting, value), setting, false});
    }

    std::lock_guard lock(shown.mutex);
    auto& collisions = shown.value.collisions;
    // Lines about arrivals are rebuilt on every pass, so one vanishes as soon as its clash does.
    // Lines left by an undo stay until their setting is applied or clashes anew.
    std::erase_if(collisions, [&](const Collision& c) {
        const bool clashes_anew =
            std::any_of(fresh.begin(), fresh.end(), [&](const Collision& f) { return f.setting == c.setting; });
        return !c.undone || lists_setting(applied, c.setting) || clashes_anew;
    });
    collisions.insert(collisions.end(), fresh.begin(), fresh.end());
    // An applied arrival withdraws the undo offer, whose earlier values no longer describe the
    // state just before now. The id goes to 0 with it, as Shown requires.
    if (!applied.empty()) {
        shown.value.undo.reset();
        shown.value.undo_id = 0;
    }
}

// Compares every setting with the account's registers. Differences in values this device owns
// become questions, other usable values are taken, and owned values the account lacks are offered
// to it. The device counts as joined only when no question is left.
void SettingsBridge::join(const BridgeContext& context) {
    std::uint64_t session_then = 0;
    {
        std::lock_guard lock(followed.mutex);
        session_then = followed.value.second;
    }
    auto read = registers(context.store, context.drive);
    if (!read) return;
    auto shortcuts = category_shortcuts(context.notebook);
    if (!shortcuts) return;
    const auto readings = bridge::readable(*read);
    const bool account_empty = read->empty();

    std::vector<const SyncedSetting*> own;
    for (const auto& setting : ALL) {
        const auto record = context.store.record(setting);
        if (!record) continue;
        // A value is this device's own if it is pending or was set by the user. For an account
        // without registers, any value that differs from its default counts too, so it can fill
        // the empty account.
        if (record->pending || record->origin == Origin::User ||
            (account_empty && record->value != setting.default_value()))
            own.push_back(&setting);
    }

    SettingValues keywords;
    for (const auto& [setting, received] : readings)
        if (received.usable && setting->kind == SettingKind::Keyword && !lists_setting(own, setting))
            keywords.emplace_back(setting, received.value);
    std::vector<const SyncedSetting*> taken;
    if (auto pair = arriving_keywords(keywords, *shortcuts))
        for (const auto& [setting, outcome] : apply_keywords(context.store, *pair, std::nullopt, true))
            if (outcome == Outcome::Applied) taken.push_back(setting);

    std::vector<std::pair<const SyncedSetting*, std::string>> offers;
    std::vector<Conflict> lines;
    std::vector<Collision> collisions;
    for (const auto& setting : ALL) {
        if (lists_setting(taken, &setting)) continue;
        const Value stored = context.store.stored(setting);
        const bool is_own = lists_setting(own, &setting);
        const Received* reading = bridge::reading_of(readings, setting);
        if (!reading) {
            // The base "absent" matches neither a "b:" nor a "t:" text, so if another device fills
            // the register before the upload succeeds, settle_pending sees it as moved.
            if (is_own) offers.emplace_back(&setting, "absent");
        } else if (!reading->usable && reading->malformed) {
            // The dereference holds because a reading exists only for a wire key found in the same
            // register list.
            if (is_own) offers.emplace_back(&setting, bridge::register_text(*raw_register_of(*read, setting)));
        } else if (!reading->usable) {
            // A well-formed value that this device cannot use is not overwritten: the pending mark
            // is cleared, so no upload follows.
            diag::warn("settings_sync", "left_alone_both_sides", {{"setting", settled_field(setting)}});
            (void)context.store.clear_pending(setting.wire_key, stored);
        } else if (reading->value == stored) {
            if (is_own) context.store.mark_synced(setting.wire_key, stored);
        } else if (is_own) {
            lines.push_back(Conflict{stored, reading->value, &setting});
        } else if (apply_remote(context.store, setting, reading->value, *shortcuts, std::nullopt, true) ==
                   Outcome::Collides) {
            collisions.push_back(Collision{arrived_text(*read, setting, reading->value), &setting, false});
        }
    }

    if (!offers.empty()) {
        // Offers are marked pending under one store lock, and uploaded only after it is released,
        // because the upload needs the notebook's writer lock. An upload that fails can then be
        // retried from the pending mark.
        context.store.locked([&](SettingsStore::Inner& inner) {
            for (const auto& [setting, base] : offers) {
                auto& record = inner.records[setting->index];
                if (!record) {
                    const Value value = setting->default_value();
                    record = Record{value, store::derived_origin(*setting, value), false, std::nullopt, std::nullopt};
                }
                if (!record->pending) {
                    record->pending = true;
                    record->base = base;
                    // With no time and no write number, the freshness tests in settle_pending
                    // cannot pass, so a later retry is decided by the base alone.
                    record->since.reset();
                    inner.write_seq[setting->index].reset();
                } else if (!record->base) {
                    // A write that was already pending keeps its time and number, and keeps its
                    // base if it has one.
                    record->base = base;
                }
            }
            (void)context.store.changed(inner);
        });
        for (const auto& [setting, base] : offers) upload(context, *setting);
    }

    {
        std::lock_guard lock(shown.mutex);
        shown.value.collisions = std::move(collisions);
        if (lines.empty()) {
            shown.value.question.reset();
        } else {
            // Copied, not moved, because `lines` is tested again below.
            shown.value.question = lines;
        }
    }
    // If the session moved during the join, the device stays unjoined, so that a later caught-up
    // cycle compares again for whoever is signed in then.
    if (lines.empty() && session.load() == session_then) context.store.set_joined();
}

void SettingsBridge::on_enrolled(SettingsStore& store) {
    std::lock_guard hold(gate);
    forget_shown();
    store.locked([&](SettingsStore::Inner& inner) {
        inner.seen_registers.reset();
        // Bases describe registers of the earlier account and would mislead comparisons with the
        // new one. Values and pending marks stay, and join fills in a missing base when it offers
        // the setting.
        for (auto& record : inner.records)
            if (record) record->base.reset();
        inner.joined = false;
        (void)store.changed(inner);
    });
}

}  // namespace quorvane::settings_sync
