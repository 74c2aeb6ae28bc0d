/*
 * Parses an address with libcurl, reached through the function table that curl_library returns,
 * and copies out each part before the parser's handle is freed.
 */
#include "net/url_parts.hpp"

#include <memory>

#include "net/curl_library.hpp"

namespace quorvane::net {

namespace {

struct UrlDeleter {
    const CurlLibrary* c;
    void operator()(CURLU* url) const noexcept { c->url_cleanup(url); }
};
using Url = std::unique_ptr<CURLU, UrlDeleter>;

// url_get hands over memory that libcurl allocated, so it is copied and then released with
// libcurl's own free. A failed read counts as an absent part.
std::optional<std::string> part(const CurlLibrary& c, CURLU* url, CURLUPart which) {
    char* text = nullptr;
    if (c.url_get(url, which, &text, 0) != CURLUE_OK || text == nullptr) return std::nullopt;
    std::string out(text);
    c.free(text);
    return out;
}

}  // namespace

std::optional<UrlParts> url_parts(const std::string& text) {
    // Without libcurl no address can be read as the exchange would send to it.
    const CurlLibrary* c = curl_library();
    if (!c) return std::nullopt;
    Url url(c->url(), UrlDeleter{c});
    // With no flags set the parser guesses no scheme, so "example.com" alone is refused.
    if (!url || c->url_set(url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return std::nullopt;
    CURLU* u = url.get();
    return UrlParts{part(*c, u, CURLUPART_SCHEME), part(*c, u, CURLUPART_USER),   part(*c, u, CURLUPART_PASSWORD),
                    part(*c, u, CURLUPART_HOST),   part(*c, u, CURLUPART_ZONEID), part(*c, u, CURLUPART_PORT),
                    part(*c, u, CURLUPART_PATH),   part(*c, u, CURLUPART_QUERY),  part(*c, u, CURLUPART_FRAGMENT)};
}

}  // namespace quorvane::net
