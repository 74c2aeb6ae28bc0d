// What the device campaigns share besides their devices: a knob read from
// the environment (a by-hand run sets a longer churn or another seed) and
// the wall clock written as the commands' ISO dates.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

namespace quorvane::testing {

// A positive number from the environment, else the fallback.
inline long env_number(const char* name, long fallback) {
    if (const char* text = std::getenv(name)) {
        const long n = std::atol(text);
        if (n > 0) return n;
    }
    return fallback;
}

inline std::int64_t wall_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Milliseconds since the epoch as "2026-12-28T18:53:08.123Z".
inline std::string iso_of_ms(std::int64_t ms) {
    const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    std::tm parts{};
    ::gmtime_r(&seconds, &parts);
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", parts.tm_year + 1900, parts.tm_mon + 1,
                  parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec, static_cast<int>(ms % 1000));
    return text;
}

}  // namespace quorvane::testing
