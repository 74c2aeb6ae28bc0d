// Seeded mutations of well-formed encodings for the decoders' robustness
// tests: every mutated input must give a value or an error, never a crash.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace quorvane_sync::testing {

// QUORVANE_FUZZ_INPUTS, or 20,000.
inline std::size_t fuzz_input_count() {
    if (const char* text = std::getenv("QUORVANE_FUZZ_INPUTS")) {
        const long long n = std::atoll(text);
        if (n > 0) return static_cast<std::size_t>(n);
    }
    return 20'000;
}

// One mutation of `seed_bytes`: bit flips, a truncation, a spliced length or a
// count set to its maximum, chosen by `rng`.
inline std::vector<std::uint8_t> mutate(const std::vector<std::uint8_t>& seed_bytes,
                                        std::mt19937_64& rng) {
    std::vector<std::uint8_t> out = seed_bytes;
    const auto pick = [&](std::size_t bound) {
        return bound == 0 ? std::size_t{0}
                          : std::uniform_int_distribution<std::size_t>(0, bound - 1)(rng);
    };
    switch (pick(5)) {
        case 0: {  // a few bit flips
            const std::size_t flips = 1 + pick(4);
            for (std::size_t i = 0; i < flips && !out.empty(); ++i) {
                out[pick(out.size())] ^= static_cast<std::uint8_t>(1u << pick(8));
            }
            break;
        }
        case 1: out.resize(pick(out.size() + 1)); break;  // truncation
        case 2: {  // a spliced 32-bit length
            if (out.size() < 4) break;
            const std::size_t at = pick(out.size() - 3);
            const std::uint32_t lengths[] = {0, 1, 0x7FFFFFFF, 0xFFFFFFFF,
                                             static_cast<std::uint32_t>(pick(1u << 16))};
            const std::uint32_t v = lengths[pick(5)];
            for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
            break;
        }
        case 3: {  // a 16-bit count set to its maximum
            if (out.size() < 2) break;
            const std::size_t at = pick(out.size() - 1);
            out[at] = 0xFF;
            out[at + 1] = 0xFF;
            break;
        }
        default: {  // a splice of another part of the input, or random bytes
            if (out.empty()) break;
            const std::size_t from = pick(out.size());
            const std::size_t to = pick(out.size());
            const std::size_t len = 1 + pick(16);
            for (std::size_t i = 0; i < len && from + i < out.size() && to + i < out.size(); ++i) {
                out[to + i] = out[from + i];
            }
            if (pick(2) == 0) out.push_back(static_cast<std::uint8_t>(pick(256)));
            break;
        }
    }
    return out;
}

}  // namespace quorvane_sync::testing
