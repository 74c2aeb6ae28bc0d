/*
 * Carries setting values between the local store and the sync engine's registers. registers reads
 * the whole list through the drive callback and notes it in the store as seen; upload writes one
 * stored value to its register, then updates the seen list and clears the pending mark. Neither
 * takes gate itself: start does before it reads, and forget holds it while it clears the shared
 * state. The functions in the bridge namespace translate between registers and setting values, and
 * give the texts by which they are compared.
 */
#include "settings_sync/bridge.hpp"

#include <chrono>
#include <limits>

#include <quorvane_storage/categories.hpp>
#include <quorvane_sync/sync.hpp>

#include "diag/log.hpp"
#include "error/conversions.hpp"
#include "settings_sync/core.hpp"
#include "sync/notebook_engine.hpp"

namespace quorvane::settings_sync {

namespace {

using quorvane_sync::RegisterValue;

diag::Value setting_field(const SyncedSetting& setting) {
    return diag::Value::word(diag::Word::trusted(setting.wire_key));
}

// What the engine step of one upload gave.
struct UploadStep {
    enum class Outcome { Written, Ignored, Failed };
    // Failed is the starting state, so a return from the callback before a result is set counts as
    // a failure.
    Outcome outcome = Outcome::Failed;
    bool recorded = false;  // an op was recorded
    RegisterList before;    // the registers as read before the write
    std::string_view kind;  // the failure's kind word
};

}  // namespace

// The list itself is not needed here: the read is made so that registers can record it in the
// store as seen.
void SettingsBridge::start(SettingsStore& store, const RegisterDrive& drive) {
    std::lock_guard hold(gate);
    if (store.include() && store.acknowledged()) (void)registers(store, drive);
}

// gate is held throughout, so an answer that needs it can't run between the steps. The inner locks
// are each released before the next is taken.
void SettingsBridge::forget(SettingsStore& store) {
    std::lock_guard hold(gate);
    {
        std::lock_guard lock(adopted.mutex);
        adopted.value.clear();
    }
    {
        std::lock_guard lock(shown.mutex);
        shown.value = Shown{};
    }
    {
        std::lock_guard lock(catch_up.mutex);
        catch_up.value.reset();
    }
    store.forget_sync_state();
}

// A mark already set is kept and the clock is not asked again, so the counter and time stay those
// of the first call until the mark is cleared.
void SettingsBridge::before_cycle(SettingsStore& store, const std::function<std::uint64_t()>& clock_ms) {
    std::lock_guard lock(catch_up.mutex);
    if (catch_up.value) return;
    const auto counted = store.write_counter();
    catch_up.value = CatchUp{counted, clock_ms(), 0};
}

bool SettingsBridge::syncing(const BridgeContext& context, const std::optional<std::string>& account) {
    if (!context.store.is_ready() || !context.store.include() || !context.store.acknowledged()) return false;
    // The empty callback only tests whether the drive can run at all.
    if (!context.drive || !context.drive([](quorvane_sync::engine::Engine&, quorvane_storage::Connection&) {}))
        return false;
    // Two absent accounts don't count as a match.
    return account && context.synced_account && *account == *context.synced_account;
}

std::optional<RegisterList> SettingsBridge::registers(SettingsStore& store, const RegisterDrive& drive) {
    // The outer optional is empty if the callback did not run; the value inside it holds the
    // read's own success or error.
    std::optional<decltype(quorvane_sync::engine::settings(std::declval<quorvane_storage::Connection&>()))> read;
    if (!drive || !drive([&](quorvane_sync::engine::Engine&, quorvane_storage::Connection& conn) {
            read.emplace(quorvane_sync::engine::settings(conn));
        }))
        return std::nullopt;
    if (!read) return std::nullopt;
    if (!*read) {
        const auto kind = error::from_sync(sync::desktop_error(read->error())).kind();
        diag::warn("settings_sync", "registers_not_read", {{"kind", diag::Value::word(diag::Word::trusted(kind))}});
        return std::nullopt;
    }
    RegisterList list = std::move(*read).value();
    store.see_registers(bridge::seen_of(list));
    return list;
}

// Sends one setting's stored value to its register. The value is read once at the start, so the
// register, the seen text and the call to clear_pending all carry the same one, even if the store
// changes meanwhile. On each early return the pending mark is left alone.
void SettingsBridge::upload(const BridgeContext& context, const SyncedSetting& setting) {
    const Value stored = context.store.stored(setting);
    // The limit leaves room to multiply the milliseconds by 1000 within a signed 64-bit integer.
    constexpr auto kLatestMs = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max() / 1000);
    if (context.now_ms > kLatestMs || !context.drive) return;
    const quorvane_storage::domain::Timestamp at{
        std::chrono::milliseconds{static_cast<std::int64_t>(context.now_ms)}};

    UploadStep step;
    const bool ran = context.drive([&](quorvane_sync::engine::Engine& engine, quorvane_storage::Connection& conn) {
        auto read = quorvane_sync::engine::settings(conn);
        if (!read) {
            step.kind = error::from_sync(sync::desktop_error(read.error())).kind();
            return;
        }
        step.before = std::move(read).value();
        for (const auto& [name, value] : step.before) {
            if (name != setting.wire_key) continue;
            auto seen = bridge::received(setting, value);
            // A register that can't be used here but isn't malformed must not be overwritten, so
            // the upload stops. A malformed one is written over.
            if (!seen.usable && !seen.malformed) {
                step.outcome = UploadStep::Outcome::Ignored;
                return;
            }
        }
        auto written = write_register(engine, conn, setting.wire_key, bridge::register_value(stored), at);
        if (!written) {
            step.kind = written.error().kind();
            return;
        }
        step.outcome = UploadStep::Outcome::Written;
        step.recorded = *written;
    });
    if (!ran) return;

    switch (step.outcome) {
        case UploadStep::Outcome::Ignored:
            diag::warn("settings_sync", "unreadable_value_waits", {{"setting", setting_field(setting)}});
            return;
        case UploadStep::Outcome::Failed:
            diag::warn("settings_sync", "not_written",
                       {{"setting", setting_field(setting)},
                        {"kind", diag::Value::word(diag::Word::trusted(step.kind))}});
            return;
        case UploadStep::Outcome::Written:
            break;
    }
    // If the write recorded no op, there is nothing new to send and no nudge is given.
    if (step.recorded && context.nudge) context.nudge();
    RegisterList others;
    for (auto& pair : step.before)
        if (pair.first != setting.wire_key) others.push_back(std::move(pair));
    SeenRegisters seen = bridge::seen_of(others);
    // The list was read before the write, so this setting's entry is made from the value just
    // written; the text light is noted as t:light. The key is storage_key, although registers are
    // named by wire_key.
    seen[std::string(setting.storage_key)] = bridge::register_text(bridge::register_value(stored));
    context.store.see_registers(std::move(seen));
    (void)context.store.clear_pending(setting.wire_key, stored);
}

namespace bridge {

namespace {

// Earlier builds seeded a moved notebook's choices in their JSON form, quotes
// and all ("\"light\""), and accounts still hold such registers. A listed
// token never holds a quote, so a listed token between two quotes can only
// be that token; keywords are left as they are, since a keyword may hold
// quotes of its own.
std::optional<std::string> quoted_token(const SyncedSetting& setting, std::string_view text) {
    if (setting.kind != SettingKind::Choice && setting.kind != SettingKind::OpenChoice) return std::nullopt;
    // The length check stops a lone quote from counting as both the opening and the closing one.
    if (text.size() < 2 || text.front() != '"' || text.back() != '"') return std::nullopt;
    const auto inside = text.substr(1, text.size() - 2);
    if (!setting.lists(inside)) return std::nullopt;
    return std::string(inside);
}

}  // namespace

// The prefix keeps kinds apart: the boolean true gives b:true, the text true gives t:true.
std::string register_text(const RegisterValue& value) {
    if (const auto* b = std::get_if<bool>(&value.value)) return *b ? "b:true" : "b:false";
    if (const auto* t = std::get_if<std::string>(&value.value)) return "t:" + *t;
    return "?:" + value.debug();
}

// A Value without text must hold a boolean, as it is dereferenced unchecked.
RegisterValue register_value(const Value& value) {
    if (const auto* t = value.as_text()) return RegisterValue::text(*t);
    return RegisterValue::boolean(*value.as_bool());
}

// Booleans and texts go to the setting's own receive, which judges them; other kinds are refused
// with a message naming the setting.
Received received(const SyncedSetting& setting, const RegisterValue& value) {
    if (const auto* b = std::get_if<bool>(&value.value)) return setting.receive(Value::boolean(*b));
    if (const auto* t = std::get_if<std::string>(&value.value)) {
        if (auto token = quoted_token(setting, *t)) return setting.receive(Value::text(std::move(*token)));
        return setting.receive(Value::text(*t));
    }
    return Received::refuse(std::string(setting.wire_key) + " holds " + value.debug());
}

// Registers whose name of_wire does not know are left out.
std::vector<std::pair<const SyncedSetting*, Received>> readable(const RegisterList& registers) {
    std::vector<std::pair<const SyncedSetting*, Received>> out;
    for (const auto& [name, value] : registers)
        if (const auto* setting = of_wire(name)) out.emplace_back(setting, received(*setting, value));
    return out;
}

std::string fold(const Value& value) {
    if (const auto* t = value.as_text()) return quorvane_storage::categories::fold(*t);
    return quorvane_storage::categories::fold(*value.as_bool() ? "true" : "false");
}

std::string keyword_text(const Value& value) {
    if (const auto* t = value.as_text()) return *t;
    return *value.as_bool() ? "true" : "false";
}

// Meant for the two keywords only: a setting other than kReminderShortcut gets kReminderShortcut
// back.
const SyncedSetting& other_keyword(const SyncedSetting& setting) {
    return *of_wire(setting.wire_key == kReminderShortcut ? kTodoShortcut : kReminderShortcut);
}

// The pointer leads into readings, so it is valid only while that vector lives unchanged; null
// means the setting has no reading.
const Received* reading_of(const std::vector<std::pair<const SyncedSetting*, Received>>& readings,
                           const SyncedSetting& setting) {
    for (const auto& [s, received] : readings)
        if (*s == setting) return &received;
    return nullptr;
}

SeenRegisters seen_of(const RegisterList& registers) {
    SeenRegisters seen;
    for (const auto& [name, value] : registers)
        if (const auto* setting = of_wire(name)) seen[std::string(setting->storage_key)] = register_text(value);
    return seen;
}

// Gives no seeds until sync is both switched on and acknowledged. Settings still at their default
// are skipped, so a fresh device does not seed defaults as if they had been chosen.
std::vector<quorvane_sync::migrate::SettingSeed> seed_rows(const SettingsStore& store,
                                                           quorvane_storage::domain::Timestamp at) {
    if (!store.include() || !store.acknowledged()) return {};
    std::vector<quorvane_sync::migrate::SettingSeed> seeds;
    for (const auto& [setting, value] : store.snapshot().values)
        if (value != setting->default_value())
            seeds.push_back({std::string(setting->wire_key), register_value(value), at});
    return seeds;
}

}  // namespace bridge

}  // namespace quorvane::settings_sync
