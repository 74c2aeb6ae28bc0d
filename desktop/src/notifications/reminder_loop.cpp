/*
 * Drives one_pass again and again on one thread: begin waits for the first configuration and
 * copies the state-file stores, then each turn reads the clock, runs a pass and sleeps. The pass
 * takes the shared mutex itself, so turn locks it only afterwards. begin has to come before the
 * first turn, because the first pass loads the stored keys from those files and later ones don't
 * try again.
 */
#include "notifications/reminder_loop.hpp"

#include <cstdlib>
#include <thread>

namespace quorvane::notifications {

namespace {

using namespace std::chrono_literals;

constexpr std::chrono::nanoseconds kLongest = 60s;
constexpr std::chrono::nanoseconds kShortest = 250ms;
constexpr std::chrono::nanoseconds kFirstConfig = 10s;

const date::time_zone* locate(std::string_view name) {
    try {
        return date::locate_zone(name);
    } catch (const std::exception&) {
        return nullptr;
    }
}

}  // namespace

const date::time_zone* current_tz() {
    if (const char* tz = std::getenv("TZ")) {
        std::string_view name(tz);
        // A TZ of ":Europe/Berlin" is looked up as "Europe/Berlin"; an absolute path is no zone
        // name and leaves the choice to the system's zone.
        if (name.starts_with(':')) name.remove_prefix(1);
        if (!name.empty() && !name.starts_with('/'))
            if (auto zone = locate(name)) return zone;
    }
    try {
        return date::current_zone();
    } catch (const std::exception&) {
        return locate("UTC");
    }
}

std::chrono::nanoseconds choose_wait(std::optional<Instant> next, Instant now) {
    if (!next || *next < now) return kLongest;
    const auto ahead = *next - now;
    if (ahead >= kLongest) return kLongest;
    // An alert 100 ms ahead waits 250 ms and one 5 s ahead waits 5 s; one 90 s ahead has already
    // returned 60 s.
    return std::max(ahead, kShortest);
}

void Sleeper::first_config(Shared& shared, std::unique_lock<std::mutex>& lock,
                           std::chrono::nanoseconds limit) {
    shared.wait_for_first_config(lock, limit);
}

void Sleeper::wait(Shared& shared, std::unique_lock<std::mutex>& lock,
                   std::chrono::nanoseconds limit) {
    shared.wake.wait_for(lock, limit);
}

void Sleeper::pause(std::chrono::nanoseconds limit) {
    std::this_thread::sleep_for(limit);
}

ReminderLoop::ReminderLoop(std::shared_ptr<Shared> shared, LoopSeams seams)
    : shared_(std::move(shared)), seams_(std::move(seams)) {
    if (!seams_.sleeper) seams_.sleeper = std::make_shared<Sleeper>();
    if (seams_.door) seams_.doors.door = seams_.door.get();
    if (seams_.counter) seams_.doors.counter = seams_.counter.get();
}

void ReminderLoop::begin() {
    std::unique_lock lock(shared_->mutex);
    seams_.sleeper->first_config(*shared_, lock, kFirstConfig);
    files_ = shared_->inner.state_files;
}

void ReminderLoop::turn() {
    const auto now = seams_.clock();
    // A pass looks a year ahead of now: a clock so far on that the year
    // leaves the range is a clock that cannot be used.
    if (!now || !shifted(*now, std::chrono::nanoseconds(std::chrono::hours(24 * 367)))) {
        seams_.sleeper->pause(kLongest);
        return;
    }
    const auto* zone = seams_.zone ? seams_.zone() : current_tz();
    const auto outcome = one_pass(*shared_, memory_, files_, *now, zone, seams_.doors);
    const auto wait = choose_wait(outcome.next, *now);
    std::unique_lock lock(shared_->mutex);
    // The mutex was free between the pass and this lock, and a signal sent then woke nobody. A
    // changed generation shows it, and the next turn starts without sleeping.
    if (shared_->inner.generation == outcome.generation) seams_.sleeper->wait(*shared_, lock, wait);
}

void ReminderLoop::run() {
    begin();
    for (;;) turn();
}

}  // namespace quorvane::notifications
