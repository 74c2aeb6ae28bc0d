// A URL read into its parts by libcurl's own parser, so that a check of an
// address a person typed reads it exactly as the exchange will send to it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorvane::net {

// Each part as the parser gives it; none when the URL has no such part. An
// empty part that is present ("https://h/?") is an empty text, not none.
struct UrlParts {
    std::optional<std::string> scheme;
    std::optional<std::string> user;
    std::optional<std::string> password;
    std::optional<std::string> host;
    std::optional<std::string> zone_id;
    std::optional<std::string> port;
    std::optional<std::string> path;
    std::optional<std::string> query;
    std::optional<std::string> fragment;
};

// None when the text is not a URL the parser accepts.
std::optional<UrlParts> url_parts(const std::string& text);

}  // namespace quorvane::net
