/*
 * Looks up an embedded file by binary search, which works only while table() stays sorted by path
 * in byte order.
 */
#include <algorithm>

#include "assets/table.hpp"

namespace quorvane::assets {

const Asset* find(std::string_view path) noexcept {
    auto all = table();
    auto it = std::lower_bound(all.begin(), all.end(), path,
                               [](const Asset& a, std::string_view p) { return a.path < p; });
    // lower_bound gives the first path not below the wanted one, so a miss can land on a longer
    // neighbour.
    if (it == all.end() || it->path != path) return nullptr;
    return &*it;
}

}  // namespace quorvane::assets
