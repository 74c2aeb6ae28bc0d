// One scheduling pass: read what can ring, work out every alert instant,
// post the due ones not posted before, keep the bookkeeping that stops an
// alert ringing twice (also across restarts), and say when the next is due.
//
// An alert is named by its fire key; the fired set holds the keys already
// posted or consumed. Alerts more than a day old ("late") exist only after
// an absence: one per entry, at most 10 per advance of the seen mark, newest
// first. After an absence of more than a day a two-minute catch-up hold lets
// sync bring other devices' changes before the late alerts are weighed.
#pragma once

#include <date/tz.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <quorvane_storage/repository.hpp>
#include <quorvane_storage/windows.hpp>
#include <vector>

#include "notifications/alert_door.hpp"
#include "notifications/candidate.hpp"
#include "notifications/config.hpp"
#include "notifications/date_only.hpp"
#include "notifications/scheduler.hpp"

namespace quorvane::notifications {

// The due entries of a window (start included, end excluded), at most
// `limit`, reminders and to-dos only; none when the read failed.
using CandidateReader =
    std::function<std::optional<std::vector<quorvane_storage::repository::Entry>>(
        quorvane_storage::windows::Window, std::int64_t limit)>;

struct CandidateCache {
    std::vector<Candidate> candidates;
    std::uint64_t generation = 0;
    Instant fetched;
};

// Kept by the reminder thread from one pass to the next; no other thread sees it.
struct PassMemory {
    std::optional<CandidateCache> cache;
    bool loaded = false;
};

struct PassDoors {
    CandidateReader read;
    AlertDoor* door = nullptr;
    DeliveryCounter* counter = nullptr;  // absent: nothing is counted
    std::function<void()> nudge;         // the sync nudge
    std::function<std::int64_t()> wall_ms;
};

struct PassOutcome {
    std::uint64_t generation = 0;  // the counter at the pass's start
    std::optional<Instant> next;
};

struct Plan {
    std::vector<Planned> planned;
    std::optional<date_only::Settled> settled;
};

// The earliest fire instant a pass may still post.
Instant post_from(const Inner& inner, Instant now);

std::vector<Instant> timed_fires(const Candidate& candidate,
                                 const std::vector<AlertOffset>& offsets);

Plan plan_all(const std::vector<Candidate>& candidates, const RememberedConfig& config,
              const date::time_zone* zone, Instant now, const date_only::Rows& rows,
              std::optional<Instant> seen, const KeySet& fired, const KeySet& armed);

std::vector<Planned> select_due(const std::vector<Planned>& plan, Instant now, Instant from,
                                const KeySet& fired);

// The recent alerts, then the kept late ones: each entry's latest alert at
// or before now, not imported, newest first (ties by entry id), at most `budget`.
std::vector<Planned> sort_out_late(const std::vector<Planned>& due,
                                   const std::vector<Planned>& plan, Instant now,
                                   std::size_t budget, const std::set<std::string>& imports);

KeySet armed_after(const std::vector<Candidate>& candidates,
                   const std::vector<AlertOffset>& offsets, Instant now, const KeySet& current);

PassOutcome one_pass(Shared& shared, PassMemory& memory, const std::optional<FiredStore>& files,
                     Instant now, const date::time_zone* zone, const PassDoors& doors);

}  // namespace quorvane::notifications
