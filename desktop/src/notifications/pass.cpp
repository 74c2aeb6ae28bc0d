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

namespace {

// What a pass plans with, copied under the lock so planning runs without it.
struct PassSnapshot {
    RememberedConfig config;
    KeySet fired;
    date_only::Rows rows;
    KeySet armed;
    std::optional<Instant> seen;
    Instant from;
};

// One pass as its phases. The lock is held on entry and at the end; each
// phase that touches `inner` takes it and lets it go again, and every write
// after planning first checks that no change arrived since the pass began.
class AlertPass {
public:
    AlertPass(Shared& shared, PassMemory& memory, const std::optional<FiredStore>& files,
              Instant now, const date::time_zone* zone, const PassDoors& doors)
        : lock_(shared.mutex),
          inner_(shared.inner),
          memory_(memory),
          files_(files),
          now_(now),
          zone_(zone),
          doors_(doors),
          outcome_{inner_.generation, std::nullopt} {}

    PassOutcome run() {
        load_stored_once();
        start_hold_after_absence();
        const PassSnapshot snap = snapshot();
        plan_from_cache_or_read(snap);
        bool finish = memory_.cache.has_value();
        if (finish && plan_.settled) keep_settled_rows();
        if (finish && memory_.cache->candidates.empty()) finish = false;
        if (finish && memory_.cache->fetched == now_) keep_armed(snap.config);
        AlertPermission permission = AlertPermission::Granted;
        if (finish) finish = permission_settled(permission);
        if (finish) finish = mark_due_fired();
        if (finish) post_and_move_seen(permission);
        return next_wake();
    }

private:
    bool unchanged() const { return inner_.generation == outcome_.generation; }

    // The fired keys, date-only rows and armed alerts kept on disk, read by the first pass.
    void load_stored_once() {
        if (memory_.loaded) return;
        if (files_) files_->load(horizon_ms(inner_, now_), inner_.fired, inner_.date_only_rows,
                                 inner_.armed);
        memory_.loaded = true;
    }

    // After an absence of more than a day the catch-up hold starts, and sync
    // is nudged (outside the lock) to bring the other devices' changes.
    void start_hold_after_absence() {
        if (inner_.hold_start || !inner_.seen || *inner_.seen >= before(now_, kDay)) return;
        inner_.hold_start = now_;
        lock_.unlock();
        if (doors_.nudge) doors_.nudge();
        lock_.lock();
    }

    PassSnapshot snapshot() {
        PassSnapshot snap{inner_.configuration, inner_.fired,  inner_.date_only_rows,
                          inner_.armed,         inner_.seen,   post_from(inner_, now_)};
        lock_.unlock();
        return snap;
    }

    // A fresh cache of this generation plans the pass unless it has alerts
    // due, which are posted only from a new read.
    void plan_from_cache_or_read(const PassSnapshot& snap) {
        bool planned = false;
        auto& cache = memory_.cache;
        if (cache && cache->generation == outcome_.generation && cache->fetched <= now_ &&
            now_ < *shifted(cache->fetched, kCacheAge)) {
            plan_ = plan_all(cache->candidates, snap.config, zone_, now_, snap.rows, snap.seen,
                             snap.fired, snap.armed);
            planned = select_due(plan_.planned, now_, snap.from, snap.fired).empty();
        }
        if (planned) return;
        auto candidates = collect_candidates(doors_.read, now_, snap.seen);
        if (!candidates) {
            cache.reset();
            plan_ = Plan{};
        } else {
            plan_ = plan_all(*candidates, snap.config, zone_, now_, snap.rows, snap.seen,
                             snap.fired, snap.armed);
            cache = CandidateCache{std::move(*candidates), outcome_.generation, now_};
        }
    }

    void keep_settled_rows() {
        lock_.lock();
        if (unchanged() && inner_.config_received && plan_.settled->rows != inner_.date_only_rows) {
            inner_.date_only_rows = plan_.settled->rows;
            if (files_) FiredStore::save_date_only(files_->date_only, inner_.date_only_rows);
        }
        lock_.unlock();
    }

    // The alerts planned while still ahead, from a read of this instant.
    void keep_armed(const RememberedConfig& config) {
        lock_.lock();
        if (unchanged() && inner_.config_received) {
            auto next = armed_after(memory_.cache->candidates, normalize_alerts(config.alertMinutes),
                                    now_, inner_.armed);
            if (next != inner_.armed) {
                inner_.armed = std::move(next);
                if (files_) files_->save_armed(inner_.armed);
            }
        }
        lock_.unlock();
    }

    // With alerts due, the permission to post them; a question not yet
    // answered is asked, and the pass stops there.
    bool permission_settled(AlertPermission& permission) {
        lock_.lock();
        const bool any_due =
            !select_due(plan_.planned, now_, post_from(inner_, now_), inner_.fired).empty();
        lock_.unlock();
        if (!any_due) return true;
        permission = doors_.door->permission();
        if (permission != AlertPermission::NotDetermined) return true;
        doors_.door->request_permission();
        return false;
    }

    // Marks the due alerts fired, prunes the old keys, and picks what to
    // post within the late budget; false when a change arrived meanwhile.
    bool mark_due_fired() {
        lock_.lock();
        if (!unchanged()) {
            lock_.unlock();
            return false;
        }
        due_ = select_due(plan_.planned, now_, post_from(inner_, now_), inner_.fired);
        for (const auto& alert : due_) {
            const Millis ms = millis_of(alert.fire);
            inner_.fired.emplace(alert.id, ms);
            if (auto row = inner_.date_only_rows.find(alert.id);
                row != inner_.date_only_rows.end() && date_only::rings_row(row->second, ms))
                row->second.rang = true;
        }
        const Instant two_days_ago = before(now_, 2 * kDay);
        const Millis prune =
            millis_of(inner_.seen ? std::min(*inner_.seen, two_days_ago) : two_days_ago);
        std::erase_if(inner_.fired, [&](const FireKey& key) { return key.second < prune; });
        const std::uint64_t budget =
            inner_.late_count >= kLateBudget ? 0 : kLateBudget - inner_.late_count;
        to_post_ = sort_out_late(due_, plan_.planned, now_, budget, inner_.imports);
        const Instant day_ago = before(now_, kDay);
        inner_.late_count +=
            std::count_if(to_post_.begin(), to_post_.end(),
                          [&](const Planned& alert) { return alert.fire < day_ago; });
        lock_.unlock();
        return true;
    }

    // Posts outside the lock, then stores the fired keys and, with no hold
    // running, moves the seen mark to now.
    void post_and_move_seen(AlertPermission permission) {
        if (permission != AlertPermission::Denied) {
            for (const auto& alert : to_post_) {
                if (!doors_.door->post(alert) || !doors_.counter) continue;
                const bool missed = now_ > *shifted(alert.fire, std::chrono::nanoseconds(60s));
                doors_.counter->record("reminder_delivery", missed ? "missed" : "notification",
                                       doors_.wall_ms ? doors_.wall_ms() : 0);
            }
        }
        lock_.lock();
        if (files_ && !due_.empty()) {
            files_->save(inner_.fired, horizon_ms(inner_, now_));
            FiredStore::save_date_only(files_->date_only, inner_.date_only_rows);
        }
        if (unchanged() && !hold_running(inner_, now_)) {
            inner_.seen = now_;
            inner_.hold_start.reset();
            inner_.imports.clear();
            inner_.late_count = 0;
            if (files_ && (!due_.empty() || !inner_.seen_written || now_ < *inner_.seen_written ||
                           now_ >= *shifted(*inner_.seen_written, std::chrono::nanoseconds(600s)))) {
                files_->save_seen(now_);
                inner_.seen_written = now_;
            }
        }
        lock_.unlock();
    }

    // The hold's end or the next alert ahead, whichever comes first; the
    // lock stays held until the pass is gone.
    PassOutcome next_wake() {
        lock_.lock();
        if (hold_running(inner_, now_)) outcome_.next = *shifted(*inner_.hold_start, kHold);
        for (const auto& alert : plan_.planned)
            if (alert.fire > now_ && (!outcome_.next || alert.fire < *outcome_.next))
                outcome_.next = alert.fire;
        return outcome_;
    }

    std::unique_lock<std::mutex> lock_;
    Inner& inner_;
    PassMemory& memory_;
    const std::optional<FiredStore>& files_;
    const Instant now_;
    const date::time_zone* const zone_;
    const PassDoors& doors_;
    PassOutcome outcome_;
    Plan plan_;
    std::vector<Planned> due_;
    std::vector<Planned> to_post_;
};

}  // namespace

PassOutcome one_pass(Shared& shared, PassMemory& memory, const std::optional<FiredStore>& files,
                     Instant now, const date::time_zone* zone, const PassDoors& doors) {
    AlertPass pass(shared, memory, files, now, zone, doors);
    return pass.run();
}

}  // namespace quorvane::notifications
