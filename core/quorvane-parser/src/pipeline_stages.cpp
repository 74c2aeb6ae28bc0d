#include "pipeline_stages.hpp"

#include "quorvane_parser/sources.hpp"

namespace quorvane_parser::pipeline::detail {

namespace {

// A hit found in the plain respelling, mapped back to the remainder.
StageHit from_plain(const spelling::Respelled& plain, const sources::Match& m) {
    return {m.when, plain.to_source(m.start), plain.to_source(m.end), m.has_time};
}

}  // namespace

std::vector<StageHit> date_stage_hits(const StageInput& input) {
    std::vector<StageHit> hits;
    if (const auto m = sources::first_date(input.plain.text(), input.now, input.prefer_future,
                                           input.plain_shields)) {
        hits.push_back(from_plain(input.plain, *m));
    }
    return hits;
}

}  // namespace quorvane_parser::pipeline::detail
