#include "sync_client/live/supervisor.hpp"

#include <algorithm>
#include <limits>
#include <thread>

#include "offload/pool.hpp"

namespace quorvane::sync::live {

namespace {

using Span = Instant::duration;

// `whole` × `fraction`, for the spreads of planned starts.
Span spread_part(std::chrono::seconds whole, double fraction) {
    return std::chrono::duration_cast<Span>(std::chrono::duration<double>(whole) * fraction);
}

std::uint64_t whole_millis(std::chrono::seconds span) { return static_cast<std::uint64_t>(span.count()) * 1000; }

}  // namespace

Supervisor::Supervisor(std::shared_ptr<Live> live, std::shared_ptr<LiveHost> host, LiveTimings timings)
    : live_(std::move(live)), host_(std::move(host)), timings_(timings), next_start_(host_->now()) {
    std::lock_guard lock(live_->mutex_);
    seen_wakes_ = live_->wakes_;
}

std::optional<Instant> Supervisor::wait_until(Instant now, bool wanted) const {
    if (!wanted && !followed_) return std::nullopt;
    if (current_ || draining_.size() > kMostDraining) return now + timings_.poll;
    if (long_wait_) return next_start_;
    return std::min(next_start_, now + Span(timings_.poll));
}

bool Supervisor::wait() {
    const Instant now = host_->now();
    // Worked out before the lock is taken, since the host is not called
    // while it is held; only whether anything is wanted is read under it.
    const std::optional<Instant> timed = wait_until(now, true);
    std::unique_lock lock(live_->mutex_);
    for (bool first = true;; first = false) {
        if (live_->retired_) return false;
        if (live_->changes_ != seen_changes_) return true;
        const bool limited = live_->want_.has_value() || followed_.has_value();
        if (limited && first && *timed <= now) return true;
        if (host_->wait(live_->wake_, lock, limited ? timed : std::nullopt)) return true;
    }
}

void Supervisor::turn() {
    const Instant now = host_->now();
    std::optional<Target> wanted;
    bool woke = false;
    {
        std::lock_guard lock(live_->mutex_);
        wanted = live_->want_;
        seen_changes_ = live_->changes_;
        woke = live_->wakes_ != seen_wakes_;
        seen_wakes_ = live_->wakes_;
    }

    if (wanted != followed_) {
        if (current_) stop_reader(std::nullopt);
        followed_ = std::move(wanted);
        backoffs_ = 0;
        next_start_ = now;
        long_wait_ = false;
        ever_connected_ = false;
        previous_wall_.reset();
        previous_route_ = {};
    }
    if (!followed_) return;

    if (current_ && current_->connected_at()) ever_connected_ = true;
    // No fingerprint is taken during a long wait: nothing it could show
    // brings the next start forward.
    Fingerprint route;
    if (ever_connected_ && !long_wait_) route = {true, host_->route()};

    const Wall wall = host_->wall();
    const std::uint64_t wall_ms = millis_since_1970(wall);
    // A clock that went backwards is no sleep.
    const bool slept = woke || (previous_wall_ && wall > *previous_wall_ + timings_.poll + timings_.sleep_slack);
    const bool network_changed = previous_route_.known && route.known && previous_route_.route != route.route;
    previous_wall_ = wall;
    previous_route_ = route;

    if (current_) {
        const std::uint64_t heard = current_->last_heard_ms();
        if (const std::optional<StreamEnd> end = current_->end()) {
            const std::shared_ptr<Reader> reader = std::move(current_);
            current_.reset();
            if (const std::optional<Instant> at = reader->connected_at()) {
                mark_down(now + spread_part(timings_.reconnect_spread, host_->random()));
                if (now - *at >= timings_.steady_after) backoffs_ = 0;
            }
            long_wait_ = false;
            ended(*end, now);
        } else if (heard != 0 && wall_ms > heard && wall_ms - heard > whole_millis(timings_.silence_limit)) {
            // Stalled: a quiet relay still sends its heartbeat comments.
            const std::optional<Instant> at = current_->connected_at();
            const bool steady = at && now - *at >= timings_.steady_after;
            stop_reader(at ? std::optional<Instant>(now) : std::nullopt);
            if (steady) backoffs_ = 0;
            back_off(now);
        }
    }

    if (network_changed) {
        restart(now);
    } else if (slept) {
        // After a sleep the connection is likely dead while it looks open;
        // one that was heard from since is kept.
        const bool heard_lately =
            current_ && current_->connected_at() && wall_ms <= current_->last_heard_ms() + whole_millis(timings_.silence_after_sleep);
        if (!heard_lately) restart(now);
    }

    start_a_reader_if_due(now);
}

void Supervisor::let_go() {
    if (current_) stop_reader(std::nullopt);
    for (const auto& reader : draining_) reader->stop();
}

void Supervisor::stop_reader(std::optional<Instant> reconnect) {
    current_->stop();
    mark_down(reconnect);
    if (!current_->finished()) draining_.push_back(current_);
    current_.reset();
}

void Supervisor::mark_down(std::optional<Instant> reconnect) {
    Live& live = *live_;
    host_->under_wake([&live, reconnect] {
        live.change_marks([reconnect](WaitMarks& marks) {
            marks.up = false;
            marks.next_reconnect = reconnect;
        });
    });
}

void Supervisor::back_off(Instant now) {
    const unsigned doublings = std::min<std::uint32_t>(backoffs_, 16);
    const auto window = std::min(timings_.backoff_unit * (std::int64_t{1} << doublings), timings_.backoff_cap);
    next_start_ = now + timings_.backoff_floor + spread_part(window, host_->random());
    if (backoffs_ < std::numeric_limits<std::uint32_t>::max()) ++backoffs_;
}

void Supervisor::ended(const StreamEnd& end, Instant now) {
    switch (end.kind) {
        case StreamEnd::Kind::Transient:
            back_off(now);
            return;
        case StreamEnd::Kind::Throttled: {
            const auto most = static_cast<std::uint64_t>(timings_.no_route_wait.count());
            const std::chrono::seconds asked(static_cast<std::int64_t>(std::min(end.seconds, most)));
            next_start_ = now + asked + spread_part(timings_.throttle_jitter, host_->random());
            return;
        }
        case StreamEnd::Kind::NoRoute:
            next_start_ = now + timings_.no_route_wait + spread_part(timings_.no_route_wait, 0.25 * host_->random());
            long_wait_ = true;
            return;
        case StreamEnd::Kind::Refused:
            next_start_ = now + timings_.refused_wait + spread_part(timings_.refused_wait, 0.25 * host_->random());
            long_wait_ = true;
            // The refusal may be the session's: a pass finds out and reports it.
            host_->ring();
            return;
    }
}

void Supervisor::restart(Instant now) {
    if (current_) stop_reader(now);
    if (long_wait_) return;
    backoffs_ = 0;
    next_start_ = now;
}

void Supervisor::start_a_reader_if_due(Instant now) {
    if (current_ || now < next_start_) return;
    std::erase_if(draining_, [](const std::shared_ptr<Reader>& r) { return r->finished(); });
    if (draining_.size() > kMostDraining || !followed_) return;
    long_wait_ = false;
    auto reader = std::make_shared<Reader>();
    try {
        std::thread([reader, live = live_, host = host_, target = *followed_]() mutable {
            offload::name_this_thread(kReaderThread);
            Reader::read(std::move(reader), std::move(live), std::move(host), std::move(target));
        }).detach();
    } catch (...) {
        back_off(now);
        return;
    }
    current_ = std::move(reader);
}

// The supervisor thread's body sits beside the supervisor it runs, so that
// the stream's shared state (live.cpp) stays below it.
void Live::supervise(std::shared_ptr<Live> live, std::shared_ptr<LiveHost> host, LiveTimings timings) {
    offload::name_this_thread(kSupervisorThread);
    Supervisor supervisor(std::move(live), std::move(host), timings);
    while (supervisor.wait()) {
        try {
            supervisor.turn();
        } catch (...) {
            // A turn that could not finish (out of memory) is taken up again
            // at the next one; the stream is only an accelerator.
        }
    }
    supervisor.let_go();
}

}  // namespace quorvane::sync::live
