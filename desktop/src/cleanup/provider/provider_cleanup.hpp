// The provider clean-up state: the user's own language-model provider for
// dictated text, its setup file, its key in the keychain and the marker of a
// key removal still owed. Registered at start-up before the notebook opens,
// so it exists whether or not the notebook does; it lives until exit.
//
// Persistent state and what repairs it: the setup file (whole-file
// replacement), the key item (bound to the endpoint origin it was given
// for) and the empty owed-removal marker. A save writes the key before the
// setup file and a removal deletes the key before the file, so a crash
// between leaves at worst a key unused by any setup, or a setup without
// key. A wipe writes the marker before anything else; while the marker
// exists, the next save, removal, status (when the save lock is free) and
// start-up delete the key first.
//
// Locks: the save lock serialises save, removal, wipe and the owed removal;
// the status only tries it. The key cache's mutex is taken after the save
// lock, held while the keychain is read (so concurrent readers wait for one
// read) and never across a keychain write, deletion or file operation. A
// clean-up run takes only the key cache's mutex, so it never waits for a
// save beyond one keychain read.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "auth/secret_store.hpp"
#include "cleanup/cleanup_error.hpp"
#include "cleanup/provider/answers.hpp"
#include "cleanup/provider/form.hpp"
#include "cleanup/provider/presets.hpp"
#include "cleanup/provider/setup_file.hpp"
#include "error/bridge_error.hpp"
#include "quorvane_support/result.hpp"

namespace quorvane::cleanup::provider {

inline constexpr std::string_view kKeyItem = "dictation-cleanup-key";

// The stored key as the key cache answers it.
struct KeyLookup {
    std::optional<StoredKey> key;
    bool unreadable = false;  // the keychain could not be read
};

// One clean-up by the provider: "byok" without a setup, else "byok:" and
// the provider's identifier, whatever the result. `status` is the HTTP
// status a "provider_error" came with (0 otherwise).
struct ProviderRun {
    std::string cleaner;
    quorvane_support::Result<std::string, CleanupError> result;
    std::uint16_t status = 0;
};

class ProviderCleanup {
public:
    template <class T>
    using Bridged = quorvane_support::Result<T, error::BridgeError>;

    // `table` replaces the shipped presets for tests, whose hosted
    // providers must live on a loopback fake.
    ProviderCleanup(std::filesystem::path setup_path, std::filesystem::path owed_path,
                    std::chrono::milliseconds timeout, std::unique_ptr<auth::SecretStore> secrets,
                    const PresetTable& table = presets());

    const std::filesystem::path& setup_path() const noexcept { return setup_path_; }
    const std::filesystem::path& owed_path() const noexcept { return owed_path_; }
    std::chrono::milliseconds timeout() const noexcept { return timeout_; }
    const PresetTable& table() const noexcept { return table_; }

    // Whether the owed-removal marker exists.
    bool owed() const;
    // The setup file as it reads now.
    std::optional<Setup> setup() const;
    // Through the key cache; a failed read is not cached.
    KeyLookup stored_key();
    void remember_key(std::optional<StoredKey> key);
    void forget_key();
    // Deletes the key item, then the marker (whose removal may fail
    // silently: the next call deletes an absent item again).
    Bridged<void> clear_key();

    Bridged<ProviderAnswer> save(const Form& form,
                                 const std::optional<std::string>& notice_accepted);
    Bridged<ProviderAnswer> remove();
    Status status();
    // Emptying and wiping: every step runs, the first failure answers.
    Bridged<void> wipe(bool clear_key_now);
    // Start-up: the owed key removal, once, when the marker exists; a
    // failure is logged and the marker stays for the next try.
    void finish_owed_removal();

    // Blocking, at most the timeout plus the local steps; takes no lock of
    // its own, so it may run beside every other operation.
    ProviderRun clean(std::string_view transcript, std::optional<std::string_view> instructions);

private:
    class SaveLock;

    Status status_now();
    Bridged<ProviderAnswer> save_locked(const Form& form,
                                        const std::optional<std::string>& notice_accepted,
                                        const Endpoint& at,
                                        const std::optional<std::string>& new_key);

    enum class Cache { NotRead, Absent, Known };

    std::filesystem::path setup_path_;
    std::filesystem::path owed_path_;
    std::chrono::milliseconds timeout_;
    std::unique_ptr<auth::SecretStore> secrets_;
    PresetTable table_;

    std::mutex save_mutex_;
    bool save_poisoned_ = false;  // under save_mutex_: a holder threw

    std::mutex key_mutex_;
    Cache cache_ = Cache::NotRead;  // under key_mutex_
    StoredKey cached_;              // under key_mutex_, when Known
};

// At start-up: when a key removal is owed, `finish_owed_removal` on the
// blocking pool; nothing otherwise.
void finish_owed_removal_soon(std::shared_ptr<ProviderCleanup> state);

// The effective base of a setup for `preset`: a fixed base wins over
// whatever the file says.
std::string effective_base(const Preset& preset, const Setup& setup);

}  // namespace quorvane::cleanup::provider
