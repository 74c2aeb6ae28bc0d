/*
 * Pins two rules: which QUORVANE_API_BASE values may replace the default server, and how a 429
 * reply turns into a wait. The tables call the functions directly, while the last part of the
 * address tests goes through the real environment variable and standard error. An accepted address
 * gives no notice; a refused one falls back to the default and says so.
 */
#include "net/api_base.hpp"
#include "net/rate_limit.hpp"

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

namespace quorvane::net {
namespace {

const std::string kDomain(kServiceDomain);

TEST(ApiBase, accepts_https_hosts_under_the_service_domain_exactly_as_written) {
    const std::string accepted[] = {
        "https://" + kDomain,
        "https://api." + kDomain,
        "https://a.b." + kDomain + "/",
        "https://X." + kDomain + ":8443/p",
        "https://STAGING." + kDomain,
        "https://." + kDomain,
    };
    // The value must come back byte for byte, with its upper case, trailing slash and port kept.
    for (const auto& v : accepted) {
        BaseChoice c = choose_api_base(v);
        EXPECT_EQ(c.base, v);
        EXPECT_FALSE(c.notice) << v;
    }
}

TEST(ApiBase, refuses_everything_else_with_the_notice) {
    // Near misses of the accepted form: "evil" joined to the domain lacks the dot that makes a
    // subdomain, and a user part, a query, a fragment or an empty or non-numeric port is refused
    // even under the right domain.
    const std::string refused[] = {
        "http://api." + kDomain,
        "http://127.0.0.1:8080",
        "https://evil" + kDomain,
        "https://" + kDomain + ".evil.com",
        "https://user@api." + kDomain,
        "https://api." + kDomain + "?x=1",
        "https://api." + kDomain + "/p#f",
        "https://api." + kDomain + ":84a3",
        "https://api." + kDomain + ":",
        "https://[::1",
        "https://[::1]:443",
        "https://",
        "ftp://api." + kDomain,
    };
    for (const auto& v : refused) {
        BaseChoice c = choose_api_base(v);
        EXPECT_EQ(c.base, kDefaultApiBase) << v;
        ASSERT_TRUE(c.notice) << v;
    }
    // A quote inside the value is escaped in the notice, so the printed value stays one quoted
    // text.
    EXPECT_EQ(*choose_api_base("http://x\"y").notice,
              "quorvane: ignoring QUORVANE_API_BASE=\"http://x\\\"y\" \u2014 not an allowed server for "
              "this build");
}

TEST(ApiBase, unset_empty_and_non_utf8_give_the_default_silently) {
    EXPECT_EQ(choose_api_base(std::nullopt).base, kDefaultApiBase);
    EXPECT_FALSE(choose_api_base("").notice);
    EXPECT_EQ(choose_api_base("").base, kDefaultApiBase);

    ::setenv("QUORVANE_API_BASE", "\xff\xfe", 1);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(api_base(), kDefaultApiBase);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

    ::setenv("QUORVANE_API_BASE", "http://evil", 1);
    ::testing::internal::CaptureStderr();
    // The variable has changed since the call above and the notice is now expected, so api_base
    // must not keep its first answer.
    EXPECT_EQ(api_base(), kDefaultApiBase);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("ignoring QUORVANE_API_BASE="), std::string::npos);
    ::unsetenv("QUORVANE_API_BASE");
}

TEST(UpstreamRateLimit, reads_the_wait_from_the_body_before_the_header) {
    using K = UpstreamRateLimit::Kind;
    struct Case {
        std::uint16_t status;
        const char* body;
        std::optional<std::uint64_t> header;
        UpstreamRateLimit expected;
    };
    // With 0, -3 and 4294967296 the body holds an integer out of range, so the header's 10 is not
    // consulted; with 2.5 it holds no integer and the header's 12 is used. The last four rows fail
    // on the code, the body's form or the status and count as not rate limited.
    const Case cases[] = {
        {429, R"({"code":"upstream_rate_limited","retry_after":30})", 5, {K::Wait, 30}},
        {429, R"({"code":"upstream_rate_limited","retry_after":" 45 "})", std::nullopt, {K::Wait, 45}},
        {429, R"({"code":"upstream_rate_limited","retry_after":"+7"})", std::nullopt, {K::Wait, 7}},
        {429, R"({"code":"upstream_rate_limited","retry_after":0})", 10, {K::NoUsableWait, 0}},
        {429, R"({"code":"upstream_rate_limited","retry_after":-3})", 10, {K::NoUsableWait, 0}},
        {429, R"({"code":"upstream_rate_limited","retry_after":4294967296})", 10, {K::NoUsableWait, 0}},
        {429, R"({"code":"upstream_rate_limited","retry_after":4294967295})", 1, {K::Wait, 4294967295u}},
        {429, R"({"code":"upstream_rate_limited","retry_after":2.5})", 12, {K::Wait, 12}},
        {429, R"({"code":"upstream_rate_limited","retry_after":"soon"})", std::nullopt, {K::NoUsableWait, 0}},
        {429, R"({"code":"upstream_rate_limited"})", 9, {K::Wait, 9}},
        {429, R"({"code":"rate_limited","retry_after":30})", 9, {}},
        {429, R"({"retry_after":30})", 9, {}},
        {429, "Too Many Requests", 9, {}},
        {503, R"({"code":"upstream_rate_limited","retry_after":" 45 "})", 9, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(upstream_rate_limit(c.status, c.body, c.header), c.expected) << c.body;
    }
}

// The reply is read without walking below its top level, so a deeply nested
// value beside the fields is skipped rather than recursed through.
TEST(UpstreamRateLimit, a_deeply_nested_reply_is_read_without_recursing_through_it) {
    using K = UpstreamRateLimit::Kind;
    // A million levels would overflow the stack of code that recursed once per level.
    const std::string deep = std::string(1000000, '[') + std::string(1000000, ']');
    const std::string head = R"({"code":"upstream_rate_limited",)";
    for (const std::string field : {"retry_after", "detail"}) {
        // Under retry_after the array is neither number nor string, so the header's 9 stands in;
        // under detail it is passed over and retry_after is absent.
        const std::string body = head + "\"" + field + "\":" + deep + "}";
        EXPECT_EQ(upstream_rate_limit(429, body, 9), (UpstreamRateLimit{K::Wait, 9})) << field;
    }
    // Here the array is the whole document, so there is no object to hold a code.
    EXPECT_EQ(upstream_rate_limit(429, deep, 9), UpstreamRateLimit{});
}

}  // namespace
}  // namespace quorvane::net
