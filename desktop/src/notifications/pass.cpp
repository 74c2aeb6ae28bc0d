#include "notifications/pass.hpp"

#include <algorithm>
#include <map>

namespace quorvane::notifications {

namespace {

using namespace std::chrono_literals;
using quorvane_storage::windows::Window;

constexpr auto kDay = std::chrono::nanoseconds(24h);
constexpr auto kHold = std::chrono::nanoseconds(120s);
constexpr auto kCacheAge = std::chrono::nanoseconds(6h);
constexpr std::int64_t kPastLimit = 10'000;
constexpr std::int64_t kAheadLimit = 1'000;
constexpr std::uint64_t kLateBudget = 10;

// `now` comes from the host clock, which the loop keeps inside the range, so
// a day or a year either side of it never overflows.
Instant before(Instant now, std::chrono::nanoseconds by) {
    return *shifted(now, -by);
}

bool hold_running(const Inner& inner, Instant now) {
    return inner.hold_start && *inner.hold_start <= now && now < *shifted(*inner.hold_start, kHold);
}

Millis horizon_ms(const Inner& inner, Instant now) {
    const Instant day_ago = before(now, kDay);
    return millis_of(inner.seen ? std::min(*inner.seen, day_ago) : day_ago);
}

std::optional<std::vector<Candidate>> collect_candidates(const CandidateReader& read, Instant now,
                                                         std::optional<Instant> seen) {
    std::vector<quorvane_storage::repository::Entry> entries;
    const Instant three_days_ago = before(now, 3 * kDay);
    if (seen && *seen < before(now, kDay)) {
        // A seen mark too far back to move by two days reads no past window.
        if (auto start = shifted(*seen, -2 * kDay)) {
            auto past =
                read(Window{to_timestamp(*start), to_timestamp(three_days_ago)}, kPastLimit);
            if (!past) return std::nullopt;
            entries = std::move(*past);
        }
    }
    auto ahead = read(Window{to_timestamp(three_days_ago), to_timestamp(*shifted(now, 366 * kDay))},
                      kAheadLimit);
    if (!ahead) return std::nullopt;
    entries.insert(entries.end(), std::make_move_iterator(ahead->begin()),
                   std::make_move_iterator(ahead->end()));
    std::vector<Candidate> candidates;
    candidates.reserve(entries.size());
    for (const auto& entry : entries)
        if (auto candidate = Candidate::from_entry(entry))
            candidates.push_back(std::move(*candidate));
    return candidates;
}

}  // namespace

Instant post_from(const Inner& inner, Instant now) {
    const Instant day_ago = before(now, kDay);
    if (hold_running(inner, now)) return day_ago;
    return inner.seen ? std::min(*inner.seen, day_ago) : day_ago;
}

std::vector<Instant> timed_fires(const Candidate& candidate,
                                 const std::vector<AlertOffset>& offsets) {
    std::vector<Instant> fires;
    for (AlertOffset offset : offsets)
        if (auto fire = minus_minutes(candidate.due, offset)) fires.push_back(*fire);
    return fires;
}

Plan plan_all(const std::vector<Candidate>& candidates, const RememberedConfig& config,
              const date::time_zone* zone, Instant now, const date_only::Rows& rows,
              std::optional<Instant> seen, const KeySet& fired, const KeySet& armed) {
    Plan plan;
    plan.settled = date_only::settle(candidates, config, zone, now, rows, seen, fired);
    if (!config.enabled) return plan;
    const auto offsets = normalize_alerts(config.alertMinutes);
    for (const auto& candidate : candidates) {
        if (candidate.done) continue;
        std::vector<Instant> fires;
        if (candidate.has_time) {
            for (Instant fire : timed_fires(candidate, offsets)) {
                // An entry written after its alert instant does not ring as
                // missed, unless that alert was planned while still ahead.
                if (fire > now || candidate.updated_at < fire ||
                    armed.contains({candidate.id, millis_of(fire)}))
                    fires.push_back(fire);
            }
        } else {
            fires = plan.settled->fires_of(candidate, config);
        }
        if (fires.empty()) continue;
        const std::string body = body_from_text(candidate.text);
        for (Instant fire : fires)
            plan.planned.push_back(Planned{candidate.id, body, fire, candidate.kind});
    }
    return plan;
}

std::vector<Planned> select_due(const std::vector<Planned>& plan, Instant now, Instant from,
                                const KeySet& fired) {
    std::vector<Planned> due;
    for (const auto& alert : plan)
        if (from <= alert.fire && alert.fire <= now &&
            !fired.contains({alert.id, millis_of(alert.fire)}))
            due.push_back(alert);
    return due;
}

std::vector<Planned> sort_out_late(const std::vector<Planned>& due,
                                   const std::vector<Planned>& plan, Instant now,
                                   std::size_t budget, const std::set<std::string>& imports) {
    const Instant day_ago = before(now, kDay);
    std::vector<Planned> out;
    std::vector<Planned> late;
    for (const auto& alert : due) (alert.fire >= day_ago ? out : late).push_back(alert);
    std::map<std::string, Instant> latest;
    for (const auto& alert : plan) {
        if (alert.fire > now) continue;
        auto [at, fresh] = latest.emplace(alert.id, alert.fire);
        if (!fresh && at->second < alert.fire) at->second = alert.fire;
    }
    std::erase_if(late, [&](const Planned& alert) {
        return latest.at(alert.id) != alert.fire || imports.contains(alert.id);
    });
    std::stable_sort(late.begin(), late.end(), [](const Planned& a, const Planned& b) {
        if (a.fire != b.fire) return a.fire > b.fire;
        return a.id < b.id;
    });
    if (late.size() > budget) late.resize(budget);
    out.insert(out.end(), late.begin(), late.end());
    return out;
}

KeySet armed_after(const std::vector<Candidate>& candidates,
                   const std::vector<AlertOffset>& offsets, Instant now, const KeySet& current) {
    KeySet armed;
    const Millis now_ms = millis_of(now);
    for (const auto& candidate : candidates) {
        if (!candidate.has_time || candidate.done) continue;
        for (Instant fire : timed_fires(candidate, offsets)) {
            FireKey key{candidate.id, millis_of(fire)};
            if (key.second > now_ms || current.contains(key)) armed.insert(std::move(key));
        }
    }
    return armed;
}

PassOutcome one_pass(Shared& shared, PassMemory& memory, const std::optional<FiredStore>& files,
                     Instant now, const date::time_zone* zone, const PassDoors& doors) {
    std::unique_lock lock(shared.mutex);
    Inner& inner = shared.inner;
    PassOutcome outcome{inner.generation, std::nullopt};
    const auto unchanged = [&] { return inner.generation == outcome.generation; };

    if (!memory.loaded) {
        if (files)
            files->load(horizon_ms(inner, now), inner.fired, inner.date_only_rows, inner.armed);
        memory.loaded = true;
    }

    if (!inner.hold_start && inner.seen && *inner.seen < before(now, kDay)) {
        inner.hold_start = now;
        lock.unlock();
        if (doors.nudge) doors.nudge();
        lock.lock();
    }

    const RememberedConfig config = inner.configuration;
    const KeySet fired = inner.fired;
    const date_only::Rows rows = inner.date_only_rows;
    const KeySet armed = inner.armed;
    const std::optional<Instant> seen = inner.seen;
    const Instant from = post_from(inner, now);
    lock.unlock();

    Plan plan;
    bool planned = false;
    auto& cache = memory.cache;
    if (cache && cache->generation == outcome.generation && cache->fetched <= now &&
        now < *shifted(cache->fetched, kCacheAge)) {
        plan = plan_all(cache->candidates, config, zone, now, rows, seen, fired, armed);
        planned = select_due(plan.planned, now, from, fired).empty();
    }
    if (!planned) {
        auto candidates = collect_candidates(doors.read, now, seen);
        if (!candidates) {
            cache.reset();
            plan = Plan{};
        } else {
            plan = plan_all(*candidates, config, zone, now, rows, seen, fired, armed);
            cache = CandidateCache{std::move(*candidates), outcome.generation, now};
        }
    }

    std::vector<Planned> due;
    bool finish = cache.has_value();
    if (finish && plan.settled) {
        lock.lock();
        if (unchanged() && inner.config_received && plan.settled->rows != inner.date_only_rows) {
            inner.date_only_rows = plan.settled->rows;
            if (files) FiredStore::save_date_only(files->date_only, inner.date_only_rows);
        }
        lock.unlock();
    }
    if (finish && cache->candidates.empty()) finish = false;
    if (finish && cache->fetched == now) {
        lock.lock();
        if (unchanged() && inner.config_received) {
            auto next = armed_after(cache->candidates, normalize_alerts(config.alertMinutes), now,
                                    inner.armed);
            if (next != inner.armed) {
                inner.armed = std::move(next);
                if (files) files->save_armed(inner.armed);
            }
        }
        lock.unlock();
    }
    AlertPermission permission = AlertPermission::Granted;
    if (finish) {
        lock.lock();
        const bool any_due =
            !select_due(plan.planned, now, post_from(inner, now), inner.fired).empty();
        lock.unlock();
        if (any_due) {
            permission = doors.door->permission();
            if (permission == AlertPermission::NotDetermined) {
                doors.door->request_permission();
                finish = false;
            }
        }
    }
    std::vector<Planned> to_post;
    if (finish) {
        lock.lock();
        if (!unchanged()) {
            finish = false;
        } else {
            due = select_due(plan.planned, now, post_from(inner, now), inner.fired);
            for (const auto& alert : due) {
                const Millis ms = millis_of(alert.fire);
                inner.fired.emplace(alert.id, ms);
                if (auto row = inner.date_only_rows.find(alert.id);
                    row != inner.date_only_rows.end() && date_only::rings_row(row->second, ms))
                    row->second.rang = true;
            }
            const Instant two_days_ago = before(now, 2 * kDay);
            const Millis prune =
                millis_of(inner.seen ? std::min(*inner.seen, two_days_ago) : two_days_ago);
            std::erase_if(inner.fired, [&](const FireKey& key) { return key.second < prune; });
            const std::uint64_t budget =
                inner.late_count >= kLateBudget ? 0 : kLateBudget - inner.late_count;
            to_post = sort_out_late(due, plan.planned, now, budget, inner.imports);
            const Instant day_ago = before(now, kDay);
            inner.late_count +=
                std::count_if(to_post.begin(), to_post.end(),
                              [&](const Planned& alert) { return alert.fire < day_ago; });
        }
        lock.unlock();
    }
    if (finish) {
        if (permission != AlertPermission::Denied) {
            for (const auto& alert : to_post) {
                if (!doors.door->post(alert) || !doors.counter) continue;
                const bool missed = now > *shifted(alert.fire, std::chrono::nanoseconds(60s));
                doors.counter->record("reminder_delivery", missed ? "missed" : "notification",
                                      doors.wall_ms ? doors.wall_ms() : 0);
            }
        }
        lock.lock();
        if (files && !due.empty()) {
            files->save(inner.fired, horizon_ms(inner, now));
            FiredStore::save_date_only(files->date_only, inner.date_only_rows);
        }
        if (unchanged() && !hold_running(inner, now)) {
            inner.seen = now;
            inner.hold_start.reset();
            inner.imports.clear();
            inner.late_count = 0;
            if (files && (!due.empty() || !inner.seen_written || now < *inner.seen_written ||
                          now >= *shifted(*inner.seen_written, std::chrono::nanoseconds(600s)))) {
                files->save_seen(now);
                inner.seen_written = now;
            }
        }
        lock.unlock();
    }

    lock.lock();
    if (hold_running(inner, now)) outcome.next = *shifted(*inner.hold_start, kHold);
    for (const auto& alert : plan.planned)
        if (alert.fire > now && (!outcome.next || alert.fire < *outcome.next))
            outcome.next = alert.fire;
    return outcome;
}

}  // namespace quorvane::notifications
