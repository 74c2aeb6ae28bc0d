/*
 * Holds the settings records in memory and saves the whole state through changed. Public
 * operations take the mutex and then work through helpers that expect it held; the mutex is not
 * recursive, so code under it must not call an operation that locks. A value write compares with
 * the stored value first, alters the record next and calls changed last, once for the whole
 * operation. put_user_saved restores the earlier state when the save fails, while the other
 * writers keep their change in memory.
 */
#include "settings_sync/store.hpp"

#include <chrono>
#include <fstream>
#include <iterator>
#include <sstream>

#include "diag/log.hpp"
#include "durable/durable.hpp"
#include "settings_sync/store_file.hpp"

namespace quorvane::settings_sync {

namespace {

std::int64_t wall_ms_now() {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
    return ms < 0 ? 0 : ms;
}

// None when the file cannot be opened. An empty file gives an empty string: inserting no
// characters marks the output stream as failed, not the input.
std::optional<std::string> read_whole(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return std::move(text).str();
}

}  // namespace

std::string_view origin_word(Origin origin) {
    switch (origin) {
        case Origin::User: return "user";
        case Origin::Synced: return "synced";
        case Origin::Default: return "default";
    }
    // Reached only by a number cast to Origin that matches no enumerator.
    return "default";
}

// Without a readable file the store starts with no records, so is_ready stays false until they are
// filled, as adopt_cache does. The state is set without the lock because nobody else has the store
// yet.
std::shared_ptr<SettingsStore> SettingsStore::open(const std::filesystem::path& data_folder) {
    auto file = data_folder / kSettingsFile;
    std::shared_ptr<SettingsStore> store(new SettingsStore(file));
    if (auto text = read_whole(file)) store->inner_ = store_file::read(*text);
    return store;
}

quorvane_support::Result<void, std::error_code> SettingsStore::changed(Inner& inner) {
    // Raised before the save, and it stays raised when the save fails or the store has no file.
    inner.revision += 1;
    if (!file_) return {};
    auto saved = durable::replace_whole(*file_, store_file::render(inner));
    if (!saved) diag::warn("settings", "could_not_save", {{"error", diag::Value::error(saved.error().message())}});
    return saved;
}

// Replaces the whole record, so the pending mark, the base and the time of an earlier user write
// go with it. The write number is cleared too, as it belongs to that write.
void SettingsStore::set_synced(Inner& inner, std::uint8_t index, Value value) {
    inner.write_seq[index].reset();
    inner.records[index] = Record{std::move(value), Origin::Synced, false, std::nullopt, std::nullopt};
}

// Keeps the value that is stored now; a caller with a new value puts it into the record
// afterwards. Each call takes a fresh number, so with the counter at 4 this write becomes 5, and a
// higher number means a later write.
void SettingsStore::mark_user(Inner& inner, std::uint8_t index, std::int64_t ms) {
    inner.write_counter += 1;
    inner.write_seq[index] = inner.write_counter;
    // Three cases: no base while no registers have been seen, "absent" when they were seen without
    // this key, and otherwise the text seen, such as "t:dark".
    std::optional<std::string> base;
    if (inner.seen_registers) {
        auto seen = inner.seen_registers->find(ALL[index].storage_key);
        base = seen == inner.seen_registers->end() ? std::string("absent") : seen->second;
    }
    inner.records[index] = Record{stored_in(inner, index), Origin::User, true, std::move(base), ms};
}

// A setting without a record reads as its default. Writing the default to it therefore counts as
// no change and creates no record.
Value SettingsStore::stored_in(const Inner& inner, std::uint8_t index) {
    if (const auto& r = inner.records[index]) return r->value;
    return ALL[index].default_value();
}

Snapshot SettingsStore::snapshot_of(const Inner& inner) {
    Snapshot out;
    out.revision = inner.revision;
    for (const auto& setting : ALL) out.values.emplace_back(&setting, stored_in(inner, setting.index));
    return out;
}

bool SettingsStore::is_ready() const {
    std::lock_guard lock(mutex_);
    for (const auto& r : inner_.records)
        if (!r) return false;
    return true;
}

Snapshot SettingsStore::snapshot() const {
    std::lock_guard lock(mutex_);
    return snapshot_of(inner_);
}

// Checks and copies under one lock, so the snapshot is of the very state found complete.
std::optional<Snapshot> SettingsStore::seeded_snapshot() const {
    std::lock_guard lock(mutex_);
    for (const auto& r : inner_.records)
        if (!r) return std::nullopt;
    return snapshot_of(inner_);
}

Value SettingsStore::stored(const SyncedSetting& setting) const {
    std::lock_guard lock(mutex_);
    return stored_in(inner_, setting.index);
}

// Both are read under one lock, so the flag belongs to the value; without a record they are the
// default and false.
std::pair<Value, bool> SettingsStore::stored_and_pending(std::string_view wire_key) const {
    const auto index = position(wire_key);
    std::lock_guard lock(mutex_);
    const auto& r = inner_.records[index];
    return {stored_in(inner_, index), r && r->pending};
}

// The pointers lead into ALL, not into the guarded records, so they stay usable after the lock is
// released.
std::vector<const SyncedSetting*> SettingsStore::pending_uploads() const {
    std::lock_guard lock(mutex_);
    std::vector<const SyncedSetting*> out;
    for (const auto& setting : ALL)
        if (const auto& r = inner_.records[setting.index]; r && r->pending) out.push_back(&setting);
    return out;
}

std::optional<std::string> SettingsStore::last_account() const {
    std::lock_guard lock(mutex_);
    return inner_.last_account;
}

std::optional<Record> SettingsStore::record(const SyncedSetting& setting) const {
    std::lock_guard lock(mutex_);
    return inner_.records[setting.index];
}

std::optional<Value> SettingsStore::chosen(const SyncedSetting& setting) const {
    std::lock_guard lock(mutex_);
    const auto& r = inner_.records[setting.index];
    if (!r || r->origin == Origin::Default) return std::nullopt;
    return r->value;
}

// Takes no lock itself, because chosen does. An unknown key and a setting whose value is not text
// both give none.
std::optional<std::string> SettingsStore::stored(std::string_view storage_key) const {
    const auto* setting = of_storage(storage_key);
    if (!setting) return std::nullopt;
    auto value = chosen(*setting);
    if (!value || !value->as_text()) return std::nullopt;
    return *value->as_text();
}

bool SettingsStore::include() const {
    std::lock_guard lock(mutex_);
    return inner_.include;
}

bool SettingsStore::acknowledged() const {
    std::lock_guard lock(mutex_);
    return inner_.acknowledged;
}

bool SettingsStore::joined() const {
    std::lock_guard lock(mutex_);
    return inner_.joined;
}

std::uint64_t SettingsStore::write_counter() const {
    std::lock_guard lock(mutex_);
    return inner_.write_counter;
}

// Stores the form that check_local returns, not the value as passed. False means that the value
// stood already, which is not a failure.
quorvane_support::Result<bool, WriteFailure> SettingsStore::user_write(const SyncedSetting& setting,
                                                                       const Value& value, std::int64_t ms) {
    auto checked = setting.check_local(value);
    if (!checked) return quorvane_support::fail(WriteFailure{WriteFailure::Kind::Refused, std::move(checked).error()});
    auto saved = put_user_saved(setting.wire_key, *checked, std::nullopt, ms);
    if (!saved) return quorvane_support::fail(WriteFailure{WriteFailure::Kind::NotSaved, saved.error().message()});
    return *saved;
}

// False covers three cases: the value stood already, the expectation did not hold, or the save
// failed.
bool SettingsStore::put_user(std::string_view wire_key, const Value& value, const std::optional<Value>& expected,
                             std::int64_t ms) {
    auto saved = put_user_saved(wire_key, value, expected, ms);
    return saved && *saved;
}

quorvane_support::Result<bool, std::error_code> SettingsStore::put_user_saved(std::string_view wire_key,
                                                                              const Value& value,
                                                                              const std::optional<Value>& expected,
                                                                              std::int64_t ms) {
    const auto index = position(wire_key);
    std::lock_guard lock(mutex_);
    const Value current = stored_in(inner_, index);
    if (current == value) return false;
    // With an expectation this is a compare-and-set: a write of "dark" expecting "light" is
    // dropped if the stored value has become something else.
    if (expected && current != *expected) return false;
    // A person's change that the file did not take is undone: the window is
    // told it failed and keeps showing what the next start reads.
    Inner before = inner_;
    mark_user(inner_, index, ms);
    // Must follow mark_user, which creates the record when there was none and carries the old
    // value over.
    inner_.records[index]->value = value;
    if (auto saved = changed(inner_); !saved) {
        // Everything else goes back, but the revision does not: from 7 it went to 8 in changed,
        // and the restored values are now read as revision 8, so the number never falls.
        before.revision = inner_.revision;
        inner_ = std::move(before);
        return quorvane_support::fail(saved.error());
    }
    return true;
}

// Marks the stored value as a pending user write without changing it. A record that is already the
// user's gets a new number and time.
void SettingsStore::claim(std::string_view wire_key, std::int64_t ms) {
    const auto index = position(wire_key);
    std::lock_guard lock(mutex_);
    mark_user(inner_, index, ms);
    (void)changed(inner_);
}

void SettingsStore::store(std::string_view storage_key, std::string text) {
    const auto* setting = of_storage(storage_key);
    if (!setting) return;
    const auto ms = wall_ms_now();
    // False here means that the text stood already. Only a missing record or one of origin Default
    // is then claimed; a synced or user record is left as it is.
    auto written = user_write(*setting, Value::text(std::move(text)), ms);
    // The word stood already (its default, say): it is now one the user chose.
    if (written && !*written && !chosen(*setting)) claim(setting->wire_key, ms);
}

void SettingsStore::mark_synced(std::string_view wire_key, const Value& value) {
    const auto index = position(wire_key);
    std::lock_guard lock(mutex_);
    // A user may have changed the setting since this value was sent. If "light" is confirmed after
    // "dark" was chosen, "dark" stays pending.
    if (stored_in(inner_, index) != value) return;
    set_synced(inner_, index, value);
    (void)changed(inner_);
}

// True means that the stored value is the expected one, even if nothing was pending. Unlike
// set_synced this keeps the origin, so a user's value remains one.
bool SettingsStore::clear_pending(std::string_view wire_key, const Value& expected) {
    const auto index = position(wire_key);
    std::lock_guard lock(mutex_);
    if (stored_in(inner_, index) != expected) return false;
    auto& r = inner_.records[index];
    if (r && r->pending) {
        r->pending = false;
        r->base.reset();
        r->since.reset();
        inner_.write_seq[index].reset();
        (void)changed(inner_);
    }
    return true;
}

std::vector<const SyncedSetting*> SettingsStore::write_together(
    const std::vector<std::pair<const SyncedSetting*, Value>>& writes,
    const std::vector<std::pair<const SyncedSetting*, Value>>& expectations, bool as_user, bool unless_pending,
    std::int64_t ms) {
    std::lock_guard lock(mutex_);
    // One expectation that does not hold stops the whole batch before anything is altered. The
    // empty answer is the same as when no value needed to change.
    for (const auto& [setting, value] : expectations)
        if (stored_in(inner_, setting->index) != value) return {};
    // Looked at only for synced writes: one pending setting among them holds back the batch, so a
    // local change is not overwritten before its upload.
    if (!as_user && unless_pending) {
        for (const auto& [setting, value] : writes)
            if (const auto& r = inner_.records[setting->index]; r && r->pending) return {};
    }
    std::vector<const SyncedSetting*> kept;
    for (const auto& [setting, value] : writes) {
        // A value that already stands keeps its record, origin and pending mark included. Of three
        // writes with one equal, two are made, returned and saved together.
        if (stored_in(inner_, setting->index) == value) continue;
        if (as_user) {
            mark_user(inner_, setting->index, ms);
            inner_.records[setting->index]->value = value;
        } else {
            set_synced(inner_, setting->index, value);
        }
        kept.push_back(setting);
    }
    if (!kept.empty()) (void)changed(inner_);
    return kept;
}

// Neither saves nor raises the revision; the new registers go along with the next change.
// mark_user takes its bases from them, so they should be in place before the writes made over
// them.
void SettingsStore::see_registers(std::optional<SeenRegisters> seen) {
    std::lock_guard lock(mutex_);
    inner_.seen_registers = std::move(seen);
}

void SettingsStore::set_joined() {
    std::lock_guard lock(mutex_);
    if (inner_.joined) return;
    inner_.joined = true;
    (void)changed(inner_);
}

// Signing out passes none and keeps the last account, so a return to it changes nothing. The first
// account ever leaves both flags as they are; a move from one account to another sets include and
// clears acknowledged.
void SettingsStore::signed_in_as(const std::optional<std::string>& account_id) {
    if (!account_id) return;
    auto digest = store::account_digest(*account_id);
    std::lock_guard lock(mutex_);
    if (inner_.last_account == digest) return;
    if (inner_.last_account) {
        inner_.include = true;
        inner_.acknowledged = false;
    }
    inner_.last_account = std::move(digest);
    (void)changed(inner_);
}

// Drops what ties the records to the account's registers but keeps values and origins, the flags
// include and acknowledged, the last account and the write counter, so later write numbers still
// rise.
void SettingsStore::forget_sync_state() {
    std::lock_guard lock(mutex_);
    for (auto& seq : inner_.write_seq) seq.reset();
    for (auto& r : inner_.records) {
        if (!r) continue;
        r->pending = false;
        r->base.reset();
        r->since.reset();
    }
    inner_.joined = false;
    inner_.seen_registers.reset();
    (void)changed(inner_);
}

Snapshot SettingsStore::adopt_cache(const nlohmann::json& cache) {
    std::lock_guard lock(mutex_);
    bool filled = false;
    for (const auto& setting : ALL) {
        auto& r = inner_.records[setting.index];
        // An existing record wins over the cache, so a second call with other values changes
        // nothing and only returns the snapshot.
        if (r) continue;
        std::optional<Value> value;
        if (cache.is_object()) {
            if (auto found = cache.find(std::string(setting.storage_key)); found != cache.end()) {
                value = store::readable(setting, *found);
                // A text that an open choice does not list is dropped here, even though readable
                // let it through, and the default takes its place.
                if (value && setting.kind == SettingKind::OpenChoice && !setting.lists(*value->as_text()))
                    value.reset();
            }
        }
        Value chosen_value = value ? std::move(*value) : setting.default_value();
        const Origin origin = store::derived_origin(setting, chosen_value);
        // Not pending, even with origin User: a value taken from the cache counts as chosen but is
        // not listed by pending_uploads.
        r = Record{std::move(chosen_value), origin, false, std::nullopt, std::nullopt};
        filled = true;
    }
    if (filled) (void)changed(inner_);
    return snapshot_of(inner_);
}

namespace store {

// Goes by the value alone, so a default that somebody picked on purpose also comes out as Default.
Origin derived_origin(const SyncedSetting& setting, const Value& value) {
    return value == setting.default_value() ? Origin::Default : Origin::User;
}

std::optional<Value> readable(const SyncedSetting& setting, const nlohmann::json& j) {
    auto value = Value::of_json(j);
    if (!value) return std::nullopt;
    auto received = setting.receive(*value);
    if (!received.usable) return std::nullopt;
    // Hands back the value as receive returned it, which need not be the one in the JSON.
    return std::move(received.value);
}

}  // namespace store

}  // namespace quorvane::settings_sync
