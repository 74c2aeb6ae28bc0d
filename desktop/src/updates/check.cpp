/*
 * Carries an update from release lookup through download and stash to the ready phase, and runs
 * the thread that repeats this in the background. Runs meet in the shared `Updates` state: its
 * `checking` flag admits one run at a time, and its lock guards the phase, the preferences and the
 * waiting package. The lock is held only for short copies or writes and is released before saving,
 * announcing or downloading. The loop calls the same routine as the user's command, with
 * `background` set.
 */
#include "updates/check.hpp"

#include <thread>

#include "notifications/alert_center/alert_center.hpp"
#include "shortcuts/tray.hpp"
#include "updates/install_root.hpp"
#include "updates/updates.hpp"

namespace quorvane::updates {

namespace {

constexpr std::uint64_t kMiB = 1u << 20;

// Clears the flag however the run ends.
struct CheckingHeld {
    std::atomic<bool>& flag;
    ~CheckingHeld() {
        flag.store(false);
        // Wakes every waiting run; each tries the exchange again, one wins and the others go back
        // to waiting.
        flag.notify_all();
    }
};

// Phases a failed background run may put back. The others, such as Downloading, would describe
// work that is no longer going on.
bool quiet_fallback(Phase::Kind kind) {
    return kind == Phase::Kind::Idle || kind == Phase::Kind::UpToDate ||
           kind == Phase::Kind::Failed;
}

class SystemLoopClock final : public LoopClock {
public:
    std::int64_t now_ms() override {
        const auto since = std::chrono::system_clock::now().time_since_epoch();
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
        return ms < 0 ? 0 : ms;
    }
    bool sleep(std::chrono::milliseconds length) override {
        std::this_thread::sleep_for(length);
        return true;
    }
};

// A clock set back counts as elapsed; otherwise a `then` in the future would block checks until
// the clock caught up. With an interval of 3,600,000, a `then` of 5,000,000 is due at 8,600,000,
// and also at 4,000,000.
bool long_enough(std::int64_t now, std::int64_t then, std::int64_t interval) {
    return now < then || now - then >= interval;
}

}  // namespace

bool should_tell(const Prefs& prefs, const std::string& version) {
    return prefs.popups && (!prefs.told_about || *prefs.told_about != version);
}

bool tell_once(shell::AppHandle& app, const std::string& version) {
    auto updates = app.states().get<Updates>();
    auto center = app.states().get<notifications::alert_center::AlertCenter>();
    if (!updates || !center) return false;
    const std::string title = "Quorvane " + version + " is ready";
    const char* body = updates->installs_at_quit()
                           ? "Restart Quorvane to update. It also updates the next time you quit."
                           : "Restart Quorvane to update.";
    if (center->permission() != notifications::AlertPermission::Granted) return false;
    return center->post("update", updates->now_ms(), title, body) ==
           notifications::alert_center::PostOutcome::Delivered;
}

void check_and_fetch(shell::AppHandle& app, bool background) {
    auto updates = app.states().get<Updates>();
    if (!updates) return;
    // A command asked during a check waits for it to end, then checks itself.
    while (updates->checking.exchange(true)) {
        if (background) return;
        updates->checking.wait(true);
    }
    // Built only once the flag is won, so a background run that returned above never clears
    // another run's flag.
    CheckingHeld held{updates->checking};
    Phase before;
    {
        auto inner = updates->lock();
        before = inner->phase;
    }
    auto fail_with = [&](std::string reason) {
        if (!background) {
            updates->set_phase(Phase::failed(std::move(reason)));
            return;
        }
        Phase current;
        {
            auto inner = updates->lock();
            current = inner->phase;
        }
        // A background run changes the phase only when its download starts, so a failed lookup has
        // nothing to undo.
        if (current.kind != Phase::Kind::Downloading) return;
        updates->set_phase(updates->resting(quiet_fallback(before.kind) ? before : Phase::idle()));
    };
    if (!background) updates->set_phase(Phase::checking());

    const Source source = updates->source();
    auto found = check_for_release(source);
    if (!found) return fail_with(found.error());
    Prefs saved;
    {
        auto inner = updates->lock();
        // Set once the lookup succeeds, before the download: a download that fails still counts as
        // a check.
        inner->prefs.last_checked = updates->now_ms();
        saved = inner->prefs;
    }
    (void)updates->save(saved);  // logged; the next check saves again
    if (!*found) return updates->set_phase(updates->resting(Phase::up_to_date()));
    const Release release = **found;
    // This version is already stashed, so it is not fetched again.
    if (updates->ready_version() == release.version)
        return updates->set_phase(updates->resting(Phase::up_to_date()));

    const auto notes = trimmed_notes(release.notes);
    std::uint64_t received = 0;
    std::optional<std::uint64_t> last_mark;
    updates->set_phase(Phase::downloading(release.version, 0, std::nullopt));
    auto bytes = download_release(
        source, release, [&](std::uint64_t length, std::optional<std::uint64_t> total) {
            received += length;
            std::optional<std::uint64_t> mark;
            // Whole percent, with a total of 0 raised to 1 to avoid dividing by zero. Of 2,000
            // bytes, 250 and 259 both give 12 and report once; 260 gives 13 and reports again.
            if (total) mark = received * 100 / std::max<std::uint64_t>(*total, 1);
            // Without a total, a report goes out when a chunk crosses a MiB boundary: 1,048,000
            // bytes plus 1,000 leaves a remainder of 424, which is below 1,000.
            const bool report =
                (mark && mark != last_mark) || (!total && length > 0 && received % kMiB < length);
            if (!report) return;
            last_mark = mark;
            updates->set_phase(Phase::downloading(release.version, received, total));
        });
    if (!bytes) return fail_with(bytes.error());
    auto stashed = stash(updates->stash_dir(), release.version, *bytes);
    if (!stashed) return fail_with(stashed.error().text);

    bool tell = false;
    {
        auto inner = updates->lock();
        std::optional<Waiting> replaced(Waiting{release, *stashed});
        // After the swap `replaced` holds the earlier package, if there was one. It is dropped
        // only when its path differs, since the same path now names the new package.
        replaced.swap(inner->ready);
        if (replaced && replaced->stashed.path != stashed->path) forget(replaced->stashed);
        inner->phase = Phase::ready(release.version, notes);
        tell = background && should_tell(inner->prefs, release.version);
    }
    updates->announce();
    shortcuts::show_update_in_tray(app, release.version);
    if (tell && tell_once(app, release.version)) {
        {
            auto inner = updates->lock();
            inner->prefs.told_about = release.version;
            // Copied afresh, because the settings may have changed since the copy made before the
            // download.
            saved = inner->prefs;
        }
        (void)updates->save(saved);  // logged; the next check saves again
    }
}

void run_updater_loop(shell::AppHandle& app, LoopClock& clock, LoopTimings timings) {
    if (!clock.sleep(timings.first_wait)) return;
    // `started` and `attempt` live only in memory and space out runs that leave `last_checked`
    // unmoved. Without them a failing lookup would be repeated every tick instead of once per
    // interval.
    bool started = false;
    std::int64_t attempt = 0;
    while (true) {
        const std::int64_t now = clock.now_ms();
        bool due = false;
        if (auto updates = app.states().get<Updates>()) {
            // Released at the end of this block, before check_and_fetch takes the same lock.
            auto inner = updates->lock();
            due = inner->prefs.auto_check &&
                  (!inner->prefs.last_checked ||
                   long_enough(now, *inner->prefs.last_checked, timings.interval_ms)) &&
                  (!started || long_enough(now, attempt, timings.interval_ms));
        }
        if (due) {
            check_and_fetch(app, true);
            started = true;
            attempt = now;
        }
        if (!clock.sleep(timings.tick)) return;
    }
}

void start(std::shared_ptr<shell::AppHandle> app) {
    auto updates = app->states().get<Updates>();
    if (!updates || !updates->may_update()) return;
    std::thread([app, updates] {
        // An install killed before its end leaves its half-made folder.
        if (const auto root = updates->install_root()) remove_interrupted_installs(*root);
        SystemLoopClock clock;
        run_updater_loop(*app, clock);
    }).detach();
}

}  // namespace quorvane::updates
