/*
 * Wraps an engine opener with timing and log records, and hands the opener's result back as it
 * came, engine or error.
 */
#include "cleanup/local/engine_open.hpp"

#include <chrono>
#include <cstdint>
#include <limits>

#include "diag/log.hpp"

namespace quorvane::cleanup::local {

namespace {

// Whole milliseconds, fractions cut off: 1999 microseconds give 1. A negative duration gives 0
// instead of wrapping to a huge unsigned number.
std::uint64_t whole_ms(std::chrono::steady_clock::duration took) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(took).count();
    if (ms < 0) return 0;
    if (static_cast<std::uintmax_t>(ms) > std::numeric_limits<std::uint64_t>::max())
        return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(ms);
}

}  // namespace

quorvane_support::Result<EngineBox, CleanupError> open_logged(const Opener& opener,
                                                              const std::filesystem::path& model) {
    diag::info("cleanup", "load");
    // The steady clock keeps a change of the system time during a long load out of the logged
    // figure.
    const auto started = std::chrono::steady_clock::now();
    auto opened = opener(model);
    if (opened) {
        diag::info(
            "cleanup", "loaded",
            {{"ms", diag::Value::count(whole_ms(std::chrono::steady_clock::now() - started))}});
    } else {
        diag::warn("cleanup", "load_failed",
                   {{"error", diag::Value::word(diag::Word::trusted(opened.error().code_word()))}});
    }
    return opened;
}

}  // namespace quorvane::cleanup::local
