/*
 * Keeps the parsed phrase document in a function-local static, so the detectors and the tables
 * derived from it all read one shared object.
 */
#include "planner/v2.hpp"

#include "document/lazy.hpp"
#include "document/load.hpp"
#include "planner/v2_shapes.hpp"

namespace quorvane_ask::planner::v2 {

const V2Phrases& v2_phrases() {
    static document::Lazy<V2Phrases> cell("planner-v2", "data/planner-v2.json", [] {
        return document::parse_or_panic<V2Phrases>("data/planner-v2.json",
                                                   "data/planner-v2.json matches V2Phrases");
    });
    return cell.get();
}

}  // namespace quorvane_ask::planner::v2
