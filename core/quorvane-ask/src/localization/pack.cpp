/*
 * Gives callers one shared Pack by const reference, kept in a function-local static cell
 * constructed with the strings file's path and a parsing callback.
 */
#include "quorvane_ask/localization/pack.hpp"

#include "document/lazy.hpp"
#include "document/load.hpp"
#include "localization/shapes.hpp"

namespace quorvane_ask::localization {

const Pack& pack() {
    static document::Lazy<Pack> cell("strings", "data/strings.json", [] {
        return document::parse_or_panic<Pack>("data/strings.json",
                                              "data/strings.json is malformed or incomplete");
    });
    return cell.get();
}

}  // namespace quorvane_ask::localization
