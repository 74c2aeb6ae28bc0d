// updates/: the updater.
// The updater's shared state: the user's preferences (kept in
// "update-settings.json"), the update that waits to be installed, the phase
// (every change pushed to the pages as "update:status") and the flag held
// while a check runs. One exists per process, registered as shared state and
// handed to the quit flow, which installs a waiting update at quit or for a
// restart into it.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>

#include "quorvane_support/result.hpp"
#include "shell/windows/app.hpp"
#include "shell/windows/update_installer.hpp"
#include "updates/install_root.hpp"
#include "updates/phase.hpp"
#include "updates/release.hpp"
#include "updates/stash.hpp"

namespace quorvane::updates {

inline constexpr const char* kPrefsFile = "update-settings.json";
inline constexpr const char* kStashFolder = "pending-update";
inline constexpr const char* kDoesNotUpdateItself = "this build doesn't update itself";
inline constexpr const char* kNothingWaiting = "there is no update waiting";

// An update that waits: what the host offered and its package on disk.
struct Waiting {
    Release release;
    Stashed stashed;
};

class Updates : public shell::UpdateInstaller {
public:
    struct Inner {
        Prefs prefs;
        std::optional<Waiting> ready;
        Phase phase;
    };

    // Wipes "pending-update" under `stash_parent`, removes the preferences'
    // sibling an interrupted save left ("update-settings.tmp") and reads the
    // preferences in `data`; never fails.
    Updates(std::filesystem::path data, std::filesystem::path stash_parent);

    const std::filesystem::path& stash_parent() const noexcept { return stash_parent_; }
    const std::filesystem::path& prefs_path() const noexcept { return prefs_path_; }
    const std::filesystem::path& stash_dir() const noexcept { return stash_dir_; }

    // The application whose pages hear "update:status" and whose tray and
    // markers an installation touches; the set-up step attaches it.
    void attach(shell::AppHandle& app);
    shell::AppHandle* app() const;

    // Where updates come from; until given, the build's own with this
    // copy's running version.
    void use_source(Source source);
    Source source() const;

    // The executable whose install root is replaced (a test's own); the
    // running one until given.
    void use_executable(std::filesystem::path executable);
    std::optional<std::filesystem::path> install_root() const;
    // The version this copy is: what its package's "VERSION" names when it
    // runs from an install root and that reads as a version, else the
    // version compiled in. The status and the check both use it.
    std::string running_version() const;
    bool may_update() const { return install_root().has_value(); }
    bool installs_at_quit() const;

    // The clock of "lastChecked", ms since 1970.
    void use_clock(std::function<std::int64_t()> now_ms);
    std::int64_t now_ms() const;

    // Exclusive access to Inner while the guard lives. Never call the
    // members below while holding it.
    class Guard {
    public:
        Inner* operator->() const noexcept { return inner_; }
        Inner& operator*() const noexcept { return *inner_; }

    private:
        friend class Updates;
        Guard(std::mutex& m, Inner& inner) : lock_(m), inner_(&inner) {}
        std::unique_lock<std::mutex> lock_;
        Inner* inner_;
    };
    Guard lock() { return Guard(mutex_, inner_); }

    // Writes the preferences whole; a failure is logged and answered with
    // the system's reason.
    quorvane_support::Result<void, std::error_code> save(const Prefs& prefs) const;
    UpdateStatus status() const;
    // Stores the phase, then emits "update:status" to every window.
    void set_phase(Phase phase);
    // Emits "update:status" with the current status.
    void announce() const;
    // "ready" for the waiting update when one waits, else `phase`.
    Phase resting(Phase phase) const;
    std::optional<std::string> ready_version() const;

    // Set while one check runs.
    std::atomic<bool> checking{false};

    void install_at_quit() override;
    quorvane_support::Result<void, std::string> install_for_restart() override;

private:
    std::filesystem::path data_;
    std::filesystem::path stash_parent_;
    std::filesystem::path prefs_path_;
    std::filesystem::path stash_dir_;

    mutable std::mutex mutex_;
    Inner inner_;

    mutable std::mutex setup_mutex_;
    shell::AppHandle* app_ = nullptr;
    std::optional<Source> source_;
    std::optional<std::filesystem::path> executable_;
    std::function<std::int64_t()> now_ms_;
};

// The build's own source: the configured address and key, the build's version.
Source built_in_source();

}  // namespace quorvane::updates
