// How a request for a path of the page's origin is answered, the same for the
// desktop web view's scheme and the test host.
#pragma once

#include <string_view>

namespace quorvane::assets {

struct Response {
    int status = 200;               // 200 or 404
    std::string_view content_type;
    std::string_view body;
    bool is_html = false;           // the caller adds the content security policy header
};

// `request_target` is the path of the request, possibly with a query or a
// fragment (ignored). "/" is the index document. A missing file under
// "/assets/" is 404 (a stale hashed name must fail, not load the index as a
// script); any other unknown path is the index, since the page routes itself.
Response serve(std::string_view request_target) noexcept;

}  // namespace quorvane::assets
