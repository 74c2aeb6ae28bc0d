#include "pipeline_stages.hpp"

namespace quorvane_parser::pipeline::detail {

std::vector<StageHit> date_stage_hits(const StageInput& input) {
    std::vector<StageHit> hits;
    (void)input;
    return hits;
}

}  // namespace quorvane_parser::pipeline::detail
