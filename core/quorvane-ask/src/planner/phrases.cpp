/*
 * Holds the parsed phrase document in a function-local static cell, so the reference it returns,
 * and pointers into its lists, outlive the call.
 */
#include "planner/phrases.hpp"

#include "document/lazy.hpp"
#include "document/load.hpp"
#include "planner/shapes.hpp"

namespace quorvane_ask::planner {

const Phrases& phrases() {
    static document::Lazy<Phrases> cell("planner-phrases", "data/planner-phrases.json", [] {
        return document::parse_or_panic<Phrases>("data/planner-phrases.json",
                                                 "data/planner-phrases.json matches Phrases");
    });
    return cell.get();
}

}  // namespace quorvane_ask::planner
