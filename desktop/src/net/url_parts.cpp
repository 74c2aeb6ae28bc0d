#include "net/url_parts.hpp"

#include <curl/curl.h>

#include <memory>

namespace quorvane::net {

namespace {

struct UrlDeleter {
    void operator()(CURLU* url) const noexcept { curl_url_cleanup(url); }
};
using Url = std::unique_ptr<CURLU, UrlDeleter>;

std::optional<std::string> part(CURLU* url, CURLUPart which) {
    char* text = nullptr;
    if (curl_url_get(url, which, &text, 0) != CURLUE_OK || text == nullptr) return std::nullopt;
    std::string out(text);
    curl_free(text);
    return out;
}

}  // namespace

std::optional<UrlParts> url_parts(const std::string& text) {
    Url url(curl_url());
    if (!url || curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return std::nullopt;
    CURLU* u = url.get();
    return UrlParts{part(u, CURLUPART_SCHEME), part(u, CURLUPART_USER),   part(u, CURLUPART_PASSWORD),
                    part(u, CURLUPART_HOST),   part(u, CURLUPART_ZONEID), part(u, CURLUPART_PORT),
                    part(u, CURLUPART_PATH),   part(u, CURLUPART_QUERY),  part(u, CURLUPART_FRAGMENT)};
}

}  // namespace quorvane::net
