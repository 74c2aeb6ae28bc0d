/*
 * Keeps the state that the application and the reminder thread share, and turns changes to it into
 * wake-ups. `beside` loads what the data folder holds before a thread exists, `spawn_with` hands
 * the thread its own reference, and later changes are made to `inner` under the mutex, with the
 * generation raised before the notify. The mutex is not recursive, so a function must leave its
 * locked block before it calls `bump`.
 */
#include "notifications/scheduler.hpp"

#include <fstream>
#include <sstream>
#include <system_error>
#include <thread>

#include "diag/log.hpp"
#include "diag/value.hpp"
#include "durable/durable.hpp"

namespace quorvane::notifications {

namespace fs = std::filesystem;

void Shared::wait_for_first_config(std::unique_lock<std::mutex>& lock,
                                   std::chrono::nanoseconds limit) {
    // The deadline is fixed once, so wake-ups that bring no configuration, such as a `reschedule`,
    // cannot stretch the wait. The function returns the same way on a timeout, so the caller has
    // to read `config_received` to tell the two apart.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!inner.config_received) {
        if (wake.wait_until(lock, deadline) == std::cv_status::timeout) break;
    }
}

void Shared::bump() {
    {
        std::lock_guard lock(mutex);
        ++inner.generation;
    }
    wake.notify_all();
}

NotificationScheduler::NotificationScheduler() : shared_(std::make_shared<Shared>()) {}

namespace {

std::optional<std::string> read_config_file(const fs::path& path) {
    std::error_code ec;
    // On failure `file_size` returns the largest value, so a missing file is rejected here.
    // Exactly 1 MiB (1048576 bytes) still passes; one byte more counts as no configuration.
    if (fs::file_size(path, ec) > (1u << 20) || ec) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

}  // namespace

NotificationScheduler NotificationScheduler::beside(const fs::path& folder) {
    NotificationScheduler scheduler;
    auto& shared = *scheduler.shared_;
    std::lock_guard lock(shared.mutex);
    auto files = FiredStore::in(folder);
    shared.inner.seen = files.read_seen();
    shared.inner.state_files = std::move(files);
    const fs::path config_path = folder / kConfigFile;
    // A file that is absent or does not parse leaves `config_received` false, so
    // `wait_for_first_config` still waits for the application to send one.
    if (auto text = read_config_file(config_path)) {
        if (auto read = read_config_text(*text)) {
            shared.inner.configuration = config_from(read->enabled, read->reminderHour,
                                                     read->reminderMinute, read->alertMinutes);
            shared.inner.config_received = true;
        }
    }
    shared.inner.config_path = config_path;
    return scheduler;
}

bool NotificationScheduler::spawn_with(std::function<void(std::shared_ptr<Shared>)> body) {
    {
        std::lock_guard lock(shared_->mutex);
        // Tested and set under one lock before the thread exists, so of two callers at once only
        // one gets past this point.
        if (shared_->inner.spawned) return false;
        shared_->inner.spawned = true;
    }
    try {
        // The detached thread holds its own `shared_ptr`, so the state can outlive the handle.
        std::thread([body = std::move(body), shared = shared_]() mutable {
            body(std::move(shared));
        }).detach();
    } catch (const std::system_error& e) {
        // The flag stays set: no second attempt in this run.
        diag::error("reminders", "reminder_thread_not_started",
                    {{"error", diag::Value::error(e.what())}});
        return false;
    }
    return true;
}

void NotificationScheduler::reschedule() {
    shared_->bump();
}

void NotificationScheduler::release_sync_mark() {
    {
        // The mark and the generation move under one lock, so the thread cannot see one without
        // the other.
        std::lock_guard lock(shared_->mutex);
        Inner& inner = shared_->inner;
        if (inner.sync_mark != SyncMark::Waiting) return;
        inner.sync_mark = SyncMark::Released;
        ++inner.generation;
    }
    shared_->wake.notify_all();
}

void NotificationScheduler::forget_handled() {
    {
        std::lock_guard lock(shared_->mutex);
        Inner& inner = shared_->inner;
        inner.fired.clear();
        inner.date_only_rows.clear();
        inner.armed.clear();
        inner.imports.clear();
        inner.seen.reset();
        inner.seen_written.reset();
        inner.hold_start.reset();
        inner.late_count = 0;
        // A scheduler without a data folder has nothing on disk to delete. `remove` does not treat
        // an absent file as an error.
        if (inner.state_files) {
            std::error_code ignored;
            for (const fs::path* file : {&inner.state_files->fired, &inner.state_files->seen,
                                         &inner.state_files->date_only, &inner.state_files->armed})
                fs::remove(*file, ignored);
        }
        ++inner.generation;
    }
    shared_->wake.notify_all();
}

std::uint64_t NotificationScheduler::wakes() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->inner.generation;
}

RememberedConfig NotificationScheduler::config() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->inner.configuration;
}

void notifications_set_config(NotificationScheduler& scheduler, bool enabled, std::uint32_t hour,
                              std::uint32_t minute,
                              const std::optional<std::vector<std::int64_t>>& offsets) {
    auto config = config_from(enabled, hour, minute, offsets);
    auto& shared = *scheduler.shared();
    {
        std::lock_guard lock(shared.mutex);
        if (shared.inner.config_path) {
            // Saved and applied within one locked section, so two calls at once cannot leave one
            // call's choices in the file and the other's in memory.
            if (auto saved = durable::replace_whole(*shared.inner.config_path, config_text(config));
                !saved)
                diag::warn("reminders", "reminder_config_not_saved",
                           {{"error", diag::Value::error(saved.error().message())}});
        }
        shared.inner.configuration = std::move(config);
        shared.inner.config_received = true;
    }
    shared.bump();
}

}  // namespace quorvane::notifications
