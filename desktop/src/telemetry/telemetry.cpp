/*
 * Keeps usage counts per day in memory, mirrors them to a JSON file and hands finished days to an
 * uploader. Recording changes the state under state_lock and then asks for a write, which a
 * detached thread makes after a delay so that a burst of changes shares it. An upload pass copies
 * a batch of days under the lock, posts it with no lock held, and locks again to forget what was
 * answered. Turning sharing off clears the days and advances generation, which a running pass
 * checks before it posts or applies an answer. persist takes file_lock, then state_lock, so
 * callers must not hold state_lock.
 */
#include "telemetry/telemetry.hpp"

#include <fstream>
#include <sstream>
#include <thread>
#include <utility>

#include "diag/log.hpp"
#include "durable/durable.hpp"
#include "panics/panics.hpp"

namespace quorvane::telemetry {

namespace fs = std::filesystem;

struct Telemetry::Inner {
    fs::path path;
    fs::path opt_out_marker;
    std::string app_version;
    std::string device_class;
    std::optional<std::chrono::milliseconds> persist_delay;
    mutable std::mutex state_lock;
    Persisted state;
    // In memory only, so the wait between attempts starts afresh after a restart.
    std::atomic<std::uint64_t> last_attempt_ms{0};
    std::mutex file_lock;
    // Advances at each opt-out. A pass compares it because sharing alone would look unchanged if
    // it went off and on again during a post.
    std::atomic<std::uint64_t> generation{0};
    std::atomic<bool> sharing{true};
    std::atomic<bool> persist_pending{false};
    std::atomic<bool> flushing{false};

    // Writes the counters file now; a failure keeps the old file and is
    // not reported (the next write carries the same state).
    void persist() {
        // Held across both the copy and the write, so that an older copy cannot replace a newer
        // one on disk.
        std::lock_guard file(file_lock);
        std::string bytes;
        {
            std::lock_guard lock(state_lock);
            bytes = serialize(state);
        }
        [[maybe_unused]] auto written = durable::replace_whole(path, bytes);
    }
};

namespace {

std::optional<std::string> read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream out;
    out << in.rdbuf();
    return std::move(out).str();
}

// A clock that was set back gives 0 instead of a huge wrapped difference: since(5, 7) is 0.
std::uint64_t since(std::uint64_t now, std::uint64_t then) {
    return now > then ? now - then : 0;
}

}  // namespace

Telemetry Telemetry::open(const fs::path& data, std::string app_version, std::string device_class,
                          std::optional<std::chrono::milliseconds> persist_delay) {
    auto inner = std::make_shared<Inner>();
    inner->path = data / kCountersFile;
    inner->opt_out_marker = data / kOptOutMarker;
    inner->app_version = std::move(app_version);
    inner->device_class = std::move(device_class);
    inner->persist_delay = persist_delay;
    if (auto text = read_text(inner->path)) {
        if (auto parsed = parse_persisted(*text)) inner->state = std::move(*parsed);
    }
    std::error_code ec;
    const bool opted_out = fs::exists(inner->opt_out_marker, ec);
    inner->sharing = !opted_out;
    if (opted_out && !inner->state.days.empty()) {
        inner->state.days.clear();
        inner->persist();
    }
    return Telemetry(std::move(inner));
}

void Telemetry::record(const Cell& cell) {
    record_at(cell, now_ms());
}

void Telemetry::record_at(const Cell& cell, std::uint64_t time_ms) {
    {
        // The check and the bump share one lock. set_share turns sharing off before it clears
        // under the same lock, so a racing count is either wiped or not made.
        std::lock_guard lock(inner_->state_lock);
        if (!inner_->sharing) return;
        bump(inner_->state.days, cell, time_ms);
    }
    schedule_persist();
}

void Telemetry::record_first_use(Feature feature) {
    record_first_use_at(feature, now_ms());
}

void Telemetry::record_first_use_at(Feature feature, std::uint64_t now) {
    {
        std::lock_guard lock(inner_->state_lock);
        if (!inner_->sharing) return;
        auto& state = inner_->state;
        // The name stays in first_used when sharing is turned off, since set_share clears only the
        // days; a feature is not counted again later.
        if (!state.first_used.insert(feature == Feature::Ask ? "ask" : "voice").second) return;
        std::uint64_t days = 0;
        // The first feature used sets the install time and counts as day 0; later ones count whole
        // days from it, so 47 hours give 1.
        if (state.installed_at_ms) {
            days = since(now, *state.installed_at_ms) / 86'400'000;
        } else {
            state.installed_at_ms = now;
        }
        bump(state.days, Cell::first_use(feature, days), now);
    }
    schedule_persist();
}

bool Telemetry::set_share(bool share) {
    inner_->sharing = share;
    if (share) {
        std::error_code ignored;
        fs::remove(inner_->opt_out_marker, ignored);
        return inner_->sharing;
    }
    // Turning sharing off must hold across a restart: the marker is written
    // durably and retried once; if it still cannot be written, sharing stays
    // off for this run and the log says so.
    if (!durable::replace_whole(inner_->opt_out_marker, kOptOutText) &&
        !durable::replace_whole(inner_->opt_out_marker, kOptOutText)) {
        diag::warn("telemetry", "opt_out_not_saved");
    }
    {
        // Clearing and advancing generation under one lock means a pass sees either both or
        // neither when it checks under that lock.
        std::lock_guard lock(inner_->state_lock);
        inner_->state.days.clear();
        ++inner_->generation;
    }
    inner_->persist();
    return inner_->sharing;
}

bool Telemetry::sharing() const noexcept {
    return inner_->sharing;
}

Persisted Telemetry::snapshot() const {
    std::lock_guard lock(inner_->state_lock);
    return inner_->state;
}

void Telemetry::schedule_persist() {
    if (!inner_->persist_delay) {
        inner_->persist();
        return;
    }
    // A waiting write will pick up this change too, because it serializes the state only when it
    // runs.
    if (inner_->persist_pending.exchange(true)) return;
    try {
        std::thread([inner = inner_] {
            panics::set_thread_name("quorvane-telemetry-persist");
            std::this_thread::sleep_for(*inner->persist_delay);
            // Cleared before the write: a change that comes too late for this copy then schedules
            // its own. Cleared afterwards, such a change could stay unwritten.
            inner->persist_pending = false;
            inner->persist();
        }).detach();
    } catch (const std::system_error&) {
        // No thread could be started. Left true, the flag would block later delayed writes.
        inner_->persist_pending = false;
        inner_->persist();
    }
}

bool Telemetry::due(std::uint64_t now) const {
    if (!inner_->sharing) return false;
    std::uint64_t last_flush;
    {
        std::lock_guard lock(inner_->state_lock);
        last_flush = inner_->state.last_flush_ms;
    }
    // A last_flush_ms of 0 lies far enough back for a first upload to be due at once.
    if (since(now, last_flush) < kBetweenUploadsMs) return false;
    return since(now, inner_->last_attempt_ms) >= kBetweenAttemptsMs;
}

void Telemetry::flush_in_background(std::string base) {
    if (!due(now_ms()) || inner_->flushing) return;
    try {
        // The copied handle shares the same Inner and keeps it alive while the detached thread
        // runs.
        std::thread([self = *this, base = std::move(base)]() mutable {
            panics::set_thread_name("quorvane-telemetry-flush");
            HttpUpload upload(endpoint(base));
            self.flush_at(now_ms(), upload);
        }).detach();
    } catch (const std::system_error&) {
        // No pass until the next trigger.
    }
}

void Telemetry::flush_at(std::uint64_t now, Upload& upload) {
    if (!due(now)) return;
    if (inner_->flushing.exchange(true)) return;
    // Declared only after the exchange succeeded, so a caller turned away above does not reset the
    // running pass's flag; it then covers each return below.
    struct Clear {
        std::atomic<bool>& flag;
        ~Clear() { flag = false; }
    } clear{inner_->flushing};

    Inner& in = *inner_;
    const std::string today = day_key(now);
    // kKeptForMs is 58 days: at noon on 2025-03-01 the cutoff is 2025-01-02, and that day itself
    // is kept. The test against kKeptForMs prevents unsigned wrap-around.
    const std::string cutoff = day_key(now > kKeptForMs ? now - kKeptForMs : 0);
    std::vector<std::string> finished;
    std::uint64_t generation;
    bool pruned;
    {
        std::lock_guard lock(in.state_lock);
        if (!in.sharing) return;
        auto& days = in.state.days;
        const std::size_t before = days.size();
        // Day keys are written year first with fixed widths, so byte order is date order and the
        // old days form a prefix of the map.
        days.erase(days.begin(), days.lower_bound(cutoff));
        pruned = days.size() != before;
        for (auto it = days.begin(); it != days.end() && it->first < today; ++it)
            finished.push_back(it->first);
        generation = in.generation;
    }
    if (pruned) in.persist();

    const auto unchanged = [&] { return in.sharing && in.generation == generation; };
    std::size_t next = 0;
    while (next < finished.size()) {
        std::vector<std::string> batch(
            finished.begin() + static_cast<std::ptrdiff_t>(next),
            finished.begin() +
                static_cast<std::ptrdiff_t>(std::min(finished.size(), next + kDaysPerUpload)));
        Days snap;
        {
            std::lock_guard lock(in.state_lock);
            if (!unchanged()) return;
            for (const auto& day : batch) {
                if (auto it = in.state.days.find(day); it != in.state.days.end()) snap.insert(*it);
            }
        }
        std::optional<UploadReply> reply;
        while (true) {
            const auto days = payload(batch, snap);
            if (days.empty()) break;
            const std::string request = body(in.app_version, in.device_class, days);
            if (request.size() > kBodyMax) {
                // Days cut from the end are not lost: next advances by the reduced batch size, so
                // they open the following batch.
                if (batch.size() > 1) {
                    batch.pop_back();
                    continue;
                }
                // A single day that is too large can never be sent; with no reply it is removed
                // below.
                break;
            }
            if (!unchanged()) return;
            // Set before the post, so a failed one also starts the wait. Later batches of this
            // pass are not held up, as due is asked only at the start.
            in.last_attempt_ms = now;
            reply = upload.post(request);
            break;
        }
        // This batch and the later ones stay stored; batches already answered in this pass are
        // gone and saved.
        if (reply && reply->kind == UploadReply::Kind::RetryLater) return;
        if (reply && reply->kind == UploadReply::Kind::Verdicts &&
            (!reply->verdicts.rejected.empty() || reply->verdicts.dropped > 0)) {
            diag::warn("telemetry", "server_refused",
                       {{"rejected_days", diag::Value::count(reply->verdicts.rejected.size())},
                        {"dropped_cells", diag::Value::count(reply->verdicts.dropped)}});
        }
        {
            std::lock_guard lock(in.state_lock);
            if (!unchanged()) return;
            for (const auto& day : batch) {
                // Without verdicts the whole batch goes, whether accepted, refused or never sent.
                // With verdicts a day stays if it was sent but not named in the answer.
                bool remove = true;
                if (reply && reply->kind == UploadReply::Kind::Verdicts) {
                    const auto& v = reply->verdicts;
                    const bool answered =
                        std::find(v.accepted.begin(), v.accepted.end(), day) != v.accepted.end() ||
                        std::find(v.rejected.begin(), v.rejected.end(), day) != v.rejected.end();
                    // A day with nothing to send was not in the request, so no verdict can name
                    // it; without this test it would linger until the cutoff.
                    remove = answered || payload({day}, snap).empty();
                }
                if (remove) in.state.days.erase(day);
            }
            // A pass that only discarded unsendable days does not start the daily wait.
            if (reply) in.state.last_flush_ms = now;
        }
        in.persist();
        next += batch.size();
    }
}

}  // namespace quorvane::telemetry
