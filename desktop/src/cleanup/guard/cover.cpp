#include "cleanup/guard/cover.hpp"

#include <algorithm>

namespace quorvane::cleanup::guard {

// Every occurrence counts whatever the order the phrases are tried in, so
// the longest-first order needs no sort here.
Flags cover(std::span<const std::string> words, std::span<const Words> phrases,
            const Flags* restrict_to) {
    Flags out(words.size(), false);
    for (const Words& phrase : phrases) {
        const std::size_t len = phrase.size();
        if (len == 0 || len > words.size()) continue;
        for (std::size_t start = 0; start + len <= words.size(); ++start) {
            if (restrict_to && !(*restrict_to)[start + len - 1]) continue;
            if (!std::equal(phrase.begin(), phrase.end(), words.begin() + start)) continue;
            std::fill(out.begin() + start, out.begin() + start + len, true);
        }
    }
    return out;
}

}  // namespace quorvane::cleanup::guard
