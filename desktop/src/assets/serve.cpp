/*
 * Answers a request from the embedded table, trying the exact path first and choosing between a
 * 404 and the index page on a miss.
 */
#include "assets/serve.hpp"

#include "assets/table.hpp"

namespace quorvane::assets {
namespace {

constexpr std::string_view kIndex = "/index.html";

Response answer(const Asset& asset) {
    // Only the first nine characters count, so a charset after the type does not matter.
    bool html = asset.content_type.substr(0, 9) == "text/html";
    return {200, asset.content_type, asset.bytes, html};
}

Response not_found() { return {404, "text/plain; charset=utf-8", "Not found", false}; }

}  // namespace

Response serve(std::string_view request_target) noexcept {
    // Without "?" or "#" the search gives npos and substr keeps the whole target; "/?token=abc" is
    // cut to "/".
    std::string_view path = request_target.substr(0, request_target.find_first_of("?#"));
    if (path.empty() || path == "/") path = kIndex;
    if (const Asset* asset = find(path)) return answer(*asset);
    if (path.substr(0, 8) == "/assets/") return not_found();
    if (const Asset* index = find(kIndex)) return answer(*index);
    return not_found();
}

}  // namespace quorvane::assets
