// This device's store of record for the synced settings: each setting's
// value with the bookkeeping the sync side needs (where the value came from,
// whether a local change still waits to be uploaded and which register value
// it was made over), and a few per-account flags. After every change the
// whole state is saved to "synced-settings.json" in the data folder.
//
// One mutex guards everything; every operation holds it for its whole run,
// its save included, so the file always holds a state that existed. A user
// write whose save fails is undone, so that the window that made it is told
// and keeps what the next start reads; a save of the sync side's bookkeeping
// that fails is logged, and the next save writes it. The
// operations taking an `Inner&` run under a lock the caller already holds
// (through `locked`), so several changes share one save.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "quorvane_support/result.hpp"
#include "settings_sync/account_digest.hpp"
#include "settings_sync/vocab.hpp"

namespace quorvane::settings_sync {

inline constexpr std::string_view kSettingsFile = "synced-settings.json";

enum class Origin : std::uint8_t { User, Synced, Default };
std::string_view origin_word(Origin origin);

struct Record {
    Value value;
    Origin origin = Origin::Default;
    bool pending = false;               // a local user write waits to be uploaded
    std::optional<std::string> base;    // the register text form it was made over
    std::optional<std::int64_t> since;  // when it was made, epoch milliseconds

    friend bool operator==(const Record&, const Record&) = default;
};

// storage key -> register text form ("b:true", "t:dark", "?:…", "absent").
using SeenRegisters = std::map<std::string, std::string, std::less<>>;

// Why a user write did not take: the value was refused, or it was taken and
// could not be saved (the store is back at what the file holds).
struct WriteFailure {
    enum class Kind : std::uint8_t { Refused, NotSaved };
    Kind kind = Kind::Refused;
    std::string text;
};

struct Snapshot {
    std::vector<std::pair<const SyncedSetting*, Value>> values;  // index order
    std::uint64_t revision = 0;
};

class SettingsStore {
public:
    struct Inner {
        std::array<std::optional<Record>, kSettingCount> records;
        std::array<std::optional<std::uint64_t>, kSettingCount> write_seq;
        std::uint64_t write_counter = 0;
        std::optional<SeenRegisters> seen_registers;
        std::uint64_t revision = 0;
        bool include = true;
        bool acknowledged = false;
        bool joined = false;
        std::optional<std::string> last_account;
    };

    // A store kept in memory only: it saves nothing.
    SettingsStore() = default;
    // The store of the data folder's settings file; never fails (a missing
    // or damaged file gives a fresh store).
    static std::shared_ptr<SettingsStore> open(const std::filesystem::path& data_folder);

    // Runs `work(Inner&)` under the store's lock.
    template <class Work>
    auto locked(Work&& work) {
        std::lock_guard lock(mutex_);
        return work(inner_);
    }

    // Under the caller's lock: saves the state and counts the save; a save
    // that fails is logged and answers the system's reason.
    quorvane_support::Result<void, std::error_code> changed(Inner& inner);
    // Under the caller's lock: the setting's value becomes `value`, confirmed
    // by the account; no save.
    void set_synced(Inner& inner, std::uint8_t index, Value value);
    // Under the caller's lock: the stored value becomes a pending user write
    // made at `ms`; no save.
    void mark_user(Inner& inner, std::uint8_t index, std::int64_t ms);

    // Reading.
    bool is_ready() const;
    Snapshot snapshot() const;
    std::optional<Snapshot> seeded_snapshot() const;
    Value stored(const SyncedSetting& setting) const;
    std::pair<Value, bool> stored_and_pending(std::string_view wire_key) const;
    std::vector<const SyncedSetting*> pending_uploads() const;
    std::optional<std::string> last_account() const;
    std::optional<Record> record(const SyncedSetting& setting) const;
    // The value somebody chose: none without a record or with origin Default.
    std::optional<Value> chosen(const SyncedSetting& setting) const;
    // The chosen text of the text setting under `storage_key`, as the
    // category commands ask it.
    std::optional<std::string> stored(std::string_view storage_key) const;
    bool include() const;
    bool acknowledged() const;
    bool joined() const;
    std::uint64_t write_counter() const;

    // Writing as the user. `user_write` answers whether the value changed,
    // or why it did not take; `put_user` whether it changed and was saved.
    quorvane_support::Result<bool, WriteFailure> user_write(const SyncedSetting& setting, const Value& value,
                                                            std::int64_t ms);
    bool put_user(std::string_view wire_key, const Value& value, const std::optional<Value>& expected,
                  std::int64_t ms);
    void claim(std::string_view wire_key, std::int64_t ms);
    // The user chooses this text for the text setting under `storage_key`:
    // a user write now, or a claim of the value when it stood already but
    // nobody had chosen it. A refused text or an unknown key changes nothing.
    void store(std::string_view storage_key, std::string text);

    // Writing as synced.
    void mark_synced(std::string_view wire_key, const Value& value);
    bool clear_pending(std::string_view wire_key, const Value& expected);
    std::vector<const SyncedSetting*> write_together(
        const std::vector<std::pair<const SyncedSetting*, Value>>& writes,
        const std::vector<std::pair<const SyncedSetting*, Value>>& expectations, bool as_user,
        bool unless_pending, std::int64_t ms);

    // Sync bookkeeping.
    void see_registers(std::optional<SeenRegisters> seen);
    void set_joined();
    void signed_in_as(const std::optional<std::string>& account_id);
    void forget_sync_state();

    // Fills every setting without a record from the front end's own stored
    // settings (keyed by storage key).
    Snapshot adopt_cache(const nlohmann::json& cache);

private:
    explicit SettingsStore(std::filesystem::path file) : file_(std::move(file)) {}
    static Value stored_in(const Inner& inner, std::uint8_t index);
    static Snapshot snapshot_of(const Inner& inner);
    quorvane_support::Result<bool, std::error_code> put_user_saved(std::string_view wire_key, const Value& value,
                                                                   const std::optional<Value>& expected,
                                                                   std::int64_t ms);

    std::optional<std::filesystem::path> file_;
    mutable std::mutex mutex_;
    Inner inner_;
};

namespace store {

// Default when the value is the setting's default, else User.
Origin derived_origin(const SyncedSetting& setting, const Value& value);
// A JSON string or bool that the setting's received-value rules keep.
std::optional<Value> readable(const SyncedSetting& setting, const nlohmann::json& j);

}  // namespace store

}  // namespace quorvane::settings_sync
