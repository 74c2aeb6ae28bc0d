// The note texts of the sync benches: from 300 B to 50 KB, most of them short
// (the median near 400 B, one in a hundred above 40 KB), the same on every
// machine for the same seed.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

namespace quorvane::bench {

// A small linear congruential generator: the same notes on every machine.
struct NoteRng {
    std::uint64_t state;
    std::uint32_t next() {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<std::uint32_t>(state >> 33);
    }
    double unit() { return (next() % 1'000'000) / 1'000'000.0; }
};

inline std::size_t note_text_length(NoteRng& rng) {
    const double u = rng.unit();
    return static_cast<std::size_t>(300.0 * std::pow(50'000.0 / 300.0, u * u * u * u));
}

// "note n" and then words until the drawn length is reached.
inline std::string note_text(NoteRng& rng, std::size_t n) {
    static const std::array<const char*, 16> words = {"meeting", "tomorrow", "project", "review",  "groceries", "report",
                                                      "deadline", "friday",  "trip",    "invoice", "birthday",  "garden",
                                                      "budget",   "reunión", "Straße",  "встреча"};
    const std::size_t length = note_text_length(rng);
    std::string text = "note " + std::to_string(n);
    while (text.size() < length) {
        text += ' ';
        text += words[rng.next() % words.size()];
    }
    return text;
}

}  // namespace quorvane::bench
