// The search loop that the holiday and weekend stages share: each row's
// respelled spelling is looked for in the respelled text, mapped back to the
// source, checked against the shields and the stage's own test, and the
// earliest (then longest) accepted row wins.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "phrases.hpp"
#include "quotes.hpp"
#include "sources.hpp"
#include "spelling.hpp"
#include "text_cursor.hpp"

namespace quorvane_parser::detail {

struct FoundRow {
    std::size_t row;
    std::size_t start;  // source offsets
    std::size_t end;
};

enum class Rejected { Retry_after_start, Retry_after_end };

// `accept(row, match)` returns nothing to accept the respelled match, or how
// to go on searching. `cjk_aware(row)` chooses the matching mode. `line` is
// the respelled text folded, for the pre-check that passes over rows whose
// parts it lacks (`by_pair` the rows' index for it); without it every row is
// searched.
template <class SpellingRow, class CjkAware, class Accept>
std::optional<FoundRow> search_rows(const spelling::Respelled& text, const std::vector<SpellingRow>& rows,
                                    const phrases::RowsByPair& by_pair, std::span<const quotes::Span> shields,
                                    const phrases::FoldedLine* line, CjkAware cjk_aware, Accept accept) {
    const std::string_view respelled = text.text();
    // The rows to search, as bits, in ascending order.
    std::vector<std::uint64_t> chosen;
    if (line) {
        by_pair.candidates(line->pairs(), chosen);
    } else {
        chosen.assign((rows.size() + 63) / 64, ~std::uint64_t{0});
    }
    std::optional<FoundRow> best;
    for (std::size_t word = 0; word < chosen.size(); ++word) {
        for (std::uint64_t bits = chosen[word]; bits != 0; bits &= bits - 1) {
            const std::size_t r = word * 64 + static_cast<std::size_t>(std::countr_zero(bits));
            if (r >= rows.size()) break;
            if (line && (!line->pairs().has_all(rows[r].part_pairs) ||
                         !phrases::may_occur(rows[r].folded_parts, line->folded())))
                continue;
            std::size_t from = 0;
            while (from <= respelled.size()) {
                const auto m = phrases::find_folded(respelled, rows[r].folded, cjk_aware(r), from);
                if (!m) break;
                const std::size_t start = text.to_source(m->start);
                const std::size_t end = text.to_source(m->end);
                std::optional<Rejected> rejected;
                if (quotes::overlaps_any(shields, start, end)) {
                    rejected = Rejected::Retry_after_start;
                } else {
                    rejected = accept(r, *m, start, end);
                }
                if (!rejected) {
                    if (!best || start < best->start || (start == best->start && end - start > best->end - best->start))
                        best = FoundRow{r, start, end};
                    break;
                }
                const std::size_t next = *rejected == Rejected::Retry_after_start ? next_char(respelled, m->start)
                                                                                    : std::max(m->end, next_char(respelled, m->start));
                if (next <= m->start) break;
                from = next;
            }
        }
    }
    return best;
}

// The pair index of a stage's rows, built once from `Rows()`.
template <auto Rows>
const phrases::RowsByPair& rows_by_pair() {
    static const phrases::RowsByPair index(Rows());
    return index;
}

// A stage's `find_in` over `text`, with the line folded here for the
// pre-check unless `scanning`.
template <class FindIn>
std::optional<sources::Match> fold_and_find(FindIn find_in, const spelling::Respelled& text,
                                            const calendar::ZonedDateTime& now, bool prefer_future,
                                            sources::Protected shields, bool scanning) {
    if (scanning) return find_in(text, now, prefer_future, shields, nullptr);
    const phrases::FoldedLine line(text.text());
    return find_in(text, now, prefer_future, shields, &line);
}

}  // namespace quorvane_parser::detail
