/*
 * Holds the updater's state for one process and carries out the final step, putting a stashed
 * package into the install root. Two mutexes split the work: one guards preferences, phase and
 * waiting update, the other the set-up values (application, source, executable, clock). Methods
 * copy what they need under a lock and release it before they touch the disk, emit an event or
 * call a method that locks, so the two are never held together. Both install paths take the
 * waiting update out of the state first, which makes each package good for one attempt.
 */
#include "updates/updates.hpp"

#include <chrono>
#include <fstream>
#include <iterator>
#include <limits>

#include "app_context/context.hpp"
#include "app_context/updater_config.hpp"
#include "diag/log.hpp"
#include "durable/durable.hpp"
#include "login_item/markers.hpp"
#include "shortcuts/tray.hpp"

namespace quorvane::updates {

namespace fs = std::filesystem;

namespace {

// A clock set before 1970 gives 0, and a count that turns out negative after conversion gives the
// largest value, so the result is never below zero.
std::int64_t system_now_ms() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    if (since.count() < 0) return 0;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
    return ms < 0 ? std::numeric_limits<std::int64_t>::max() : ms;
}

// A missing or unreadable file gives the same defaults as a new user has, so construction needs no
// error path.
Prefs read_prefs_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return {};
    return prefs_from_text(text);
}

}  // namespace

// Takes the first configured endpoint and the compiled version; Updates::source() then replaces
// that version with the one this copy runs as.
Source built_in_source() {
    Source source;
    source.endpoint = std::string(app_context::kUpdater.endpoints[0]);
    source.pubkey = std::string(app_context::kUpdater.pubkey);
    source.running_version = std::string(app_context::compiled_version());
    return source;
}

// prefs_path_ and stash_dir_ are built from data_ and stash_parent_, which works because those are
// declared earlier in the class; members are initialised in declaration order.
Updates::Updates(fs::path data, fs::path stash_parent)
    : data_(std::move(data)),
      stash_parent_(std::move(stash_parent)),
      prefs_path_(data_ / kPrefsFile),
      stash_dir_(stash_parent_ / kStashFolder) {
    // A package left by an earlier run is never installed, and a settings
    // write it was killed in the middle of leaves its sibling behind.
    std::error_code ignored;
    // Errors are ignored here and below, so a folder that can't be cleaned doesn't keep the
    // program from starting.
    fs::remove_all(stash_dir_, ignored);
    fs::remove(durable::sibling_of(prefs_path_), ignored);
    inner_.prefs = read_prefs_file(prefs_path_);
}

// Keeps a bare pointer, so the application must outlive its use here.
void Updates::attach(shell::AppHandle& app) {
    std::lock_guard guard(setup_mutex_);
    app_ = &app;
}

shell::AppHandle* Updates::app() const {
    std::lock_guard guard(setup_mutex_);
    return app_;
}

void Updates::use_source(Source source) {
    std::lock_guard guard(setup_mutex_);
    source_ = std::move(source);
}

Source Updates::source() const {
    {
        std::lock_guard guard(setup_mutex_);
        // A given source is used as it stands, its running version included.
        if (source_) return *source_;
    }
    // Outside the lock: the running version takes it too.
    Source built = built_in_source();
    built.running_version = running_version();
    return built;
}

void Updates::use_executable(fs::path executable) {
    std::lock_guard guard(setup_mutex_);
    executable_ = std::move(executable);
}

std::optional<fs::path> Updates::install_root() const {
    std::optional<fs::path> executable;
    {
        std::lock_guard guard(setup_mutex_);
        executable = executable_;
    }
    // The given path was copied under the lock; looking up the running program and its root
    // happens outside it.
    if (!executable) executable = running_executable();
    if (!executable) return std::nullopt;
    return bundle_of(*executable);
}

// A package's name counts only if it parses as a version: "1.0.3" is returned, while "latest"
// falls through to the compiled version.
std::string Updates::running_version() const {
    std::optional<fs::path> executable;
    {
        std::lock_guard guard(setup_mutex_);
        executable = executable_;
    }
    if (!executable) executable = running_executable();
    if (executable) {
        if (auto named = install_layout::package_version(*executable);
            named && app_context::parse_version(*named))
            return *named;
    }
    return std::string(app_context::compiled_version());
}

bool Updates::installs_at_quit() const {
    const auto root = install_root();
    return root && updates::installs_at_quit(*root);
}

void Updates::use_clock(std::function<std::int64_t()> now_ms) {
    std::lock_guard guard(setup_mutex_);
    now_ms_ = std::move(now_ms);
}

std::int64_t Updates::now_ms() const {
    std::function<std::int64_t()> clock;
    {
        std::lock_guard guard(setup_mutex_);
        // The clock is copied so that it runs without the lock and may itself call back into this
        // object.
        clock = now_ms_;
    }
    return clock ? clock() : system_now_ms();
}

// Doesn't touch the preferences in memory: the caller stores them under lock() and passes a copy.
// The file is replaced whole, so a reader finds the old text or the new one.
quorvane_support::Result<void, std::error_code> Updates::save(const Prefs& prefs) const {
    std::error_code ec;
    fs::create_directories(prefs_path_.parent_path(), ec);
    if (!ec) {
        if (auto written = durable::replace_whole(prefs_path_, prefs_text(prefs)); !written)
            ec = written.error();
    }
    if (!ec) return {};
    diag::warn("updates", "settings_werent_saved", {{"error", diag::Value::error(ec.message())}});
    return quorvane_support::fail(ec);
}

UpdateStatus Updates::status() const {
    UpdateStatus status;
    // These two calls lock the set-up mutex and look at the disk, so they come before the state
    // lock is taken. The fields below are then read under one lock and belong together.
    status.version = running_version();
    status.updates_itself = installs_at_quit();
    std::lock_guard guard(mutex_);
    status.phase = inner_.phase;
    status.last_checked = inner_.prefs.last_checked;
    status.auto_check = inner_.prefs.auto_check;
    status.popups = inner_.prefs.popups;
    return status;
}

void Updates::set_phase(Phase phase) {
    {
        std::lock_guard guard(mutex_);
        inner_.phase = std::move(phase);
    }
    // Must follow the block above, because status() takes the same mutex again. The event carries
    // the phase held at that moment, which may already be a newer one if another thread set it.
    announce();
}

void Updates::announce() const {
    // Before attach() there is nobody to tell, so the change is just stored.
    if (shell::AppHandle* handle = app())
        handle->events().emit("update:status", dispatch::EventTarget::all(), status().to_json());
}

Phase Updates::resting(Phase phase) const {
    std::lock_guard guard(mutex_);
    if (!inner_.ready) return phase;
    return Phase::ready(inner_.ready->stashed.version, trimmed_notes(inner_.ready->release.notes));
}

std::optional<std::string> Updates::ready_version() const {
    std::lock_guard guard(mutex_);
    if (!inner_.ready) return std::nullopt;
    return inner_.ready->stashed.version;
}

void Updates::install_at_quit() {
    std::optional<Waiting> waiting;
    {
        std::lock_guard guard(mutex_);
        // The swap empties `ready` under the lock, so a second call, or a restart asked for at the
        // same time, finds nothing and can't install the package twice.
        waiting.swap(inner_.ready);
    }
    if (!waiting) return;
    // When this copy doesn't install at quit, the package is not installed but still forgotten at
    // the end. A failure is just logged, since the program is on its way out.
    if (const auto root = install_root(); root && updates::installs_at_quit(*root)) {
        auto bytes = read_back(waiting->stashed);
        std::optional<std::string> failure;
        if (!bytes)
            failure = bytes.error().text;
        else if (auto installed = install_package(*root, waiting->stashed.version, *bytes);
                 !installed)
            failure = installed.error();
        if (failure)
            diag::warn("updates", "update_wasnt_installed_at_quit",
                       {{"error", diag::Value::error(*failure)}});
    }
    forget(waiting->stashed);
}

quorvane_support::Result<void, std::string> Updates::install_for_restart() {
    std::optional<Waiting> waiting;
    {
        std::lock_guard guard(mutex_);
        waiting.swap(inner_.ready);
    }
    if (!waiting) return quorvane_support::fail(std::string(kNothingWaiting));
    // Set before the slow work so that the pages can show it. After a success it stays
    // "installing", as the caller is about to restart.
    set_phase(Phase::installing(waiting->stashed.version));
    shell::AppHandle* handle = app();
    std::shared_ptr<login_item::ShowAtNextStart> marker;
    if (handle) marker = handle->states().get<login_item::ShowAtNextStart>();
    if (marker) {
        // The restarted program shows its window even if started at login.
        // Written as the other markers are (a sibling opened without following
        // links, then a rename), so a link planted at the path is replaced and
        // its target never opened; a marker that cannot be written only costs
        // the shown window, never the install.
        if (auto written = login_item::write_marker(marker->path); !written)
            diag::warn("updates", "restart_marker_wasnt_written",
                       {{"error", diag::Value::error(written.error())}});
    }
    // The first step that fails names the reason and skips the rest, so nothing is installed
    // unless the root is known and the package was read back.
    std::optional<std::string> failure;
    const auto root = install_root();
    if (!root) {
        failure = kDoesNotUpdateItself;
    } else if (auto bytes = read_back(waiting->stashed); !bytes) {
        failure = bytes.error().text;
    } else if (auto installed = install_package(*root, waiting->stashed.version, *bytes);
               !installed) {
        failure = installed.error();
    }
    // Done on success and failure alike, so a failed package can't be tried again from here.
    forget(waiting->stashed);
    if (!failure) return {};
    // No restart follows a failure; a marker left behind would make a later start at login show
    // its window.
    if (marker) {
        std::error_code ignored;
        fs::remove(marker->path, ignored);
    }
    // An empty version takes the restart offer out of the tray, since nothing waits any more.
    if (handle) shortcuts::show_update_in_tray(*handle, std::nullopt);
    set_phase(Phase::failed(*failure));
    return quorvane_support::fail(*failure);
}

}  // namespace quorvane::updates
