// The durations the live stream's supervisor runs by, handed to it when its
// thread starts; the defaults are the product's.
#pragma once

#include <chrono>

namespace quorvane::sync::live {

using Seconds = std::chrono::seconds;

struct LiveTimings {
    // The longest wait of a turn while a reader runs; also the first part of
    // the sleep test.
    Seconds poll{5};
    // A running stream silent for longer is dropped as stalled.
    Seconds silence_limit{65};
    // A wall-clock step of more than poll + sleep_slack between two turns
    // means the machine slept.
    Seconds sleep_slack{30};
    // After a sleep, a connected stream silent for longer is restarted.
    Seconds silence_after_sleep{35};
    // A back-off: backoff_floor + spread × min(backoff_unit × 2^n, backoff_cap).
    Seconds backoff_floor{1};
    Seconds backoff_unit{60};
    Seconds backoff_cap{300};
    // Spread added to a Retry-After.
    Seconds throttle_jitter{30};
    // The wait after the relay said the route is not there; also the
    // longest Retry-After honoured.
    Seconds no_route_wait{3600};
    // The wait after any other refusal.
    Seconds refused_wait{900};
    // A stream connected at least this long resets the back-offs when it ends.
    Seconds steady_after{60};
    // Spread of the reconnect mark after a connected stream ended by itself.
    Seconds reconnect_spread{60};
};

}  // namespace quorvane::sync::live
