#include "pipeline_stages.hpp"

#include "anchors.hpp"
#include "holidays.hpp"
#include "phrases.hpp"
#include "sources.hpp"
#include "weekend.hpp"

namespace quorvane_parser::pipeline::detail {

namespace {

// A hit found in the plain respelling, mapped back to the remainder.
StageHit from_plain(const spelling::Respelled& plain, const sources::Match& m) {
    return {m.when, plain.to_source(m.start), plain.to_source(m.end), m.has_time};
}

// The weekend and holiday finders read the hyphen respelling but already
// answer in the remainder's offsets.
StageHit from_remainder(const sources::Match& m) { return {m.when, m.start, m.end, m.has_time}; }

}  // namespace

std::vector<StageHit> date_stage_hits(const StageInput& input) {
    std::vector<StageHit> hits;
    const std::string_view plain = input.plain.text();
    const sources::OpeningWords words(plain);
    if (const auto m = sources::first_date(plain, input.now, input.prefer_future, input.plain_shields, &words)) {
        hits.push_back(from_plain(input.plain, *m));
    }
    if (const auto m = anchors::find(plain, input.now, input.prefer_future, input.plain_shields, &words)) {
        hits.push_back(from_plain(input.plain, *m));
    }
    // Both phrase tables are looked for in the same folded text.
    std::optional<phrases::FoldedLine> line;
    if (!input.scanning) line.emplace(input.hyphens_as_spaces.text());
    const phrases::FoldedLine* folded = line ? &*line : nullptr;
    if (const auto m = weekend::find_in(input.hyphens_as_spaces, input.now, input.prefer_future,
                                        input.remainder_shields, folded)) {
        hits.push_back(from_remainder(*m));
    }
    if (const auto m = holidays::find_in(input.hyphens_as_spaces, input.now, input.prefer_future,
                                         input.remainder_shields, folded)) {
        hits.push_back(from_remainder(*m));
    }
    return hits;
}

}  // namespace quorvane_parser::pipeline::detail
