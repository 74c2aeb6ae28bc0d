// news/: the service's news feed.
// The news document, fetched as text and handed to the page unparsed. No
// failure reaches the page: when the news cannot be had there is no text.
#pragma once

#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace quorvane::news {

inline constexpr std::size_t kBodyLimit = 1 << 20;

struct Limits {
    std::chrono::milliseconds connect{5'000};
    std::chrono::milliseconds total{15'000};
};

// The service base the news comes from, registered by the set-up step.
struct NewsSource {
    std::string base;  // empty: no service is reached
    Limits limits;
};

// "user-agent" for the news request: "QuorvaneDesktop/<version> (linux)".
std::string user_agent();

// GET <base without trailing "/">/v1/news: the body of a 200 answer of at
// most 1 MiB that is UTF-8; none on any other outcome. Blocking.
std::optional<std::string> read_from(std::string_view base, Limits limits = {});

// The answer of "news_read": {"body": text or null, "appVersion": …}.
nlohmann::ordered_json news_read_answer(const std::optional<std::string>& body);

}  // namespace quorvane::news
