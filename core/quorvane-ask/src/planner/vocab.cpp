/*
 * Builds the shared vocabulary table from its JSON file through a lazy static cell that every call
 * of the accessor reuses.
 */
#include "planner/vocab.hpp"

#include "document/lazy.hpp"
#include "document/load.hpp"
#include "planner/shapes.hpp"

namespace quorvane_ask::planner {

const Vocab& vocab() {
    static document::Lazy<Vocab> cell("vocab", "data/vocab.json", [] {
        return document::parse_or_panic<Vocab>("data/vocab.json", "data/vocab.json matches Vocab");
    });
    return cell.get();
}

}  // namespace quorvane_ask::planner
