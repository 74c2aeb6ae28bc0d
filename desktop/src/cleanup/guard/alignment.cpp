/*
 * Aligns two lists of word ids by filling a table of longest-common-subsequence lengths for all
 * prefixes, then walking back from the far corner to flag the words that were matched.
 */
#include "cleanup/guard/alignment.hpp"

#include <algorithm>
#include <new>
#include <vector>

namespace quorvane::cleanup::guard {

std::optional<Alignment> align(std::span<const std::uint32_t> a, std::span<const std::uint32_t> b) {
    const std::size_t n = a.size();
    const std::size_t m = b.size();
    // The product is taken in 64 bits and checked before any allocation. Two lists of 4999 words
    // need exactly 25,000,000 cells and are still accepted.
    const std::uint64_t cells = (std::uint64_t{n} + 1) * (std::uint64_t{m} + 1);
    if (cells > max_alignment_cells) return std::nullopt;

    const std::size_t width = m + 1;
    std::vector<std::uint32_t> table;
    try {
        table.assign(cells, 0);
    } catch (const std::bad_alloc&) {
        // Refusing is the safe answer: the rule-cleaned text stays.
        return std::nullopt;
    }
    auto at = [&](std::size_t i, std::size_t j) -> std::uint32_t& { return table[i * width + j]; };
    for (std::size_t i = 1; i <= n; ++i) {
        const std::uint32_t* up = &table[(i - 1) * width];
        std::uint32_t* row = &table[i * width];
        const std::uint32_t word = a[i - 1];
        for (std::size_t j = 1; j <= m; ++j) {
            row[j] = word == b[j - 1] ? up[j - 1] + 1 : std::max(up[j], row[j - 1]);
        }
    }

    Alignment out{Flags(n, false), Flags(m, false)};
    std::size_t i = n;
    std::size_t j = m;
    // For a = {1, 2} and b = {2, 1} the first step is a tie, so i steps back and id 1 is the
    // match; id 2 counts as dropped.
    while (i > 0 && j > 0) {
        if (a[i - 1] == b[j - 1] && at(i, j) == at(i - 1, j - 1) + 1) {
            out.kept_a[i - 1] = true;
            out.kept_b[j - 1] = true;
            --i;
            --j;
        } else if (at(i - 1, j) < at(i, j - 1)) {
            --j;
        } else {
            --i;
        }
    }
    return out;
}

}  // namespace quorvane::cleanup::guard
