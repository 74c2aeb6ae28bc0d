/*
 * Checks the text handling behind browser sign-in: escaping, query strings, PKCE values,
 * authorization links, provider replies and codes pasted by hand. Most tests are tables of input
 * and exact expected output, so parameter order and error wording are part of what they fix. The
 * pieces build on each other: query pairs feed the callback check, and the state value ties a
 * returned code to the request that was sent. The last test is the exception, sending a real
 * request to a local fake service to look at its headers.
 */
#include <gtest/gtest.h>

#include "auth/apple_client.hpp"
#include "auth/auth_state.hpp"
#include "auth/google_client.hpp"
#include "auth/provider_links.hpp"
#include "auth/url_codecs.hpp"
#include "net/user_agent.hpp"
#include "service_fake.hpp"

namespace {

using namespace quorvane::auth;

TEST(SignInCodecs, PercentDecoding) {
    // A bad escape stays as typed and decoding goes on behind it, so "%zz%41" ends in A. UTF-8 is
    // judged on the decoded bytes together: three escapes make one em dash, while a lone %FF
    // becomes the replacement character.
    const struct {
        std::string in, out;
    } cases[] = {
        {"%4+", "%4 "},           // one digit then a non-digit stays, "+" still a space
        {"%E2%80%94", "\u2014"},  // the three escapes of an em dash
        {"ab%", "ab%"},           // a final "%" stays
        {"%4", "%4"},
        {"%zz%41", "%zzA"},
        {"%2b%2B", "++"},   // either case
        {"%FF", "\uFFFD"},  // invalid UTF-8 replaced
        {"a+b%20c", "a b c"},
    };
    for (const auto& c : cases) EXPECT_EQ(percent_decode(c.in), c.out) << c.in;
}

TEST(SignInCodecs, QueryParamsAndEncoding) {
    // Covers the irregular forms at once: empty pieces around "&" are dropped, a name without "="
    // gets an empty value, only the first "=" splits, and a repeated name is kept in order.
    const QueryPairs pairs = query_params("&code=a%2Fb&&flag&state=x=y&code=second");
    const QueryPairs expected{{"code", "a/b"}, {"flag", ""}, {"state", "x=y"}, {"code", "second"}};
    EXPECT_EQ(pairs, expected);
    // Of the two "code" pairs the first wins. Names are case-sensitive, as the next check shows.
    EXPECT_EQ(param(pairs, "code"), "a/b");
    EXPECT_EQ(param(pairs, "Code"), std::nullopt);

    // A space becomes %20, never "+", while "~-._" pass unchanged. The em dash is escaped as its
    // three UTF-8 bytes.
    EXPECT_EQ(percent_encode("a b+/~-._\u2014"), "a%20b%2B%2F~-._%E2%80%94");
    EXPECT_EQ(urlencode({{"k y", "v&"}, {"z", ""}}), "k%20y=v%26&z=");
}

TEST(SignInCodecs, RandomTextAndPkce) {
    auto pkce = Pkce::make();
    ASSERT_TRUE(pkce);
    // The length of 32 bytes in base64url without padding: 256 bits at 6 per character is 42.7,
    // rounded up. It is also the shortest verifier RFC 7636 permits.
    EXPECT_EQ(pkce->verifier.size(), 43u);
    EXPECT_EQ(pkce->verifier.find_first_not_of(
                  "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
              std::string::npos);
    // The RFC 7636 example pair.
    EXPECT_EQ(Pkce::challenge_of("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
              "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
    // These two bytes split into 62, 63 and 60, which gives both characters that differ from plain
    // base64 and shows that no "=" is added.
    EXPECT_EQ(base64url("\xfb\xff"), "-_8");

    // Replacing the source makes a failure of the system's randomness testable. It has to come
    // back as an error that carries the cause, not as weak or empty text.
    RandomSource broken =
        [](std::span<std::uint8_t>) -> quorvane_support::Result<void, std::string> {
        return quorvane_support::fail(std::string("no entropy"));
    };
    auto failed = random_urlsafe(32, broken);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().text(), "the OS random source failed: no entropy");
    // Large requests are filled in pieces of at most 256 bytes.
    std::size_t largest = 0;
    // Reports success without writing anything, since only the size of each piece matters here.
    RandomSource counting =
        [&](std::span<std::uint8_t> out) -> quorvane_support::Result<void, std::string> {
        largest = std::max(largest, out.size());
        return {};
    };
    ASSERT_TRUE(random_urlsafe(700, counting));
    // 700 bytes are more than two full pieces, so the largest must be exactly 256 and not merely
    // below it.
    EXPECT_EQ(largest, 256u);
}

TEST(SignInCodecs, BrowserLinks) {
    const struct {
        const char* url;
        bool allowed;
    } cases[] = {
        {"https://accounts.example/o?x=1", true},
        {"http://127.0.0.1:4242/cb", true},
        {"http://127.0.0.1/", true},
        {"http://127.0.0.1.example.com/", false},
        {"http://127.0.0.1", false},
        {"http://example.com/", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
    };
    for (const auto& c : cases) EXPECT_EQ(browser_link_allowed(c.url), c.allowed) << c.url;
    // The scheme is https, so the space is what gets this link refused, and the refusal comes back
    // even though the first argument is null.
    auto refused = open_url(nullptr, "https://a.example/x y");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(), "refusing to open a non-web link");
}

TEST(SignInCodecs, GoogleLinkAndExchangeBody) {
    // The space in the client id shows that values are escaped. S256 tells the provider that the
    // challenge is a SHA-256 hash of the verifier.
    const std::string url = google::authorize_url("https://g.example/auth", "id 1",
                                                  "http://127.0.0.1:5000", "CH", "ST");
    EXPECT_EQ(
        url,
        "https://g.example/"
        "auth?client_id=id%201&redirect_uri=http%3A%2F%2F127.0.0.1%3A5000&response_type=code"
        "&scope=openid%20email%20profile&code_challenge=CH&code_challenge_method=S256&state=ST"
        "&prompt=select_account");
    // An empty secret leaves client_secret out altogether instead of sending it with no value; the
    // next call shows it appended at the end.
    EXPECT_EQ(google::exchange_body("c", "", "k", "v", "r"),
              "client_id=c&code=k&code_verifier=v&grant_type=authorization_code&redirect_uri=r");
    EXPECT_EQ(google::exchange_body("c", "s", "k", "v", "r"),
              "client_id=c&code=k&code_verifier=v&grant_type=authorization_code&redirect_uri=r&"
              "client_secret=s");
}

TEST(SignInCodecs, TokenAnswers) {
    const std::string long_reason(150, 'a');
    // Cut to 200 characters, this keeps all 150 a's and the first 50 x's, so a cut at the wrong
    // end would show.
    const std::string wide =
        long_reason + std::string(150 / 2, 'x') + std::string(75, 'y');  // 300 characters
    std::string accented;
    // Each accented letter takes two bytes in UTF-8. Keeping 200 of them means 400 bytes, so the
    // limit counts characters; a limit in bytes would keep only 100.
    for (int i = 0; i < 300; ++i) accented += "\u00e9";
    std::string accented_200;
    for (int i = 0; i < 200; ++i) accented_200 += "\u00e9";
    // The description is preferred to the error code, but a null description hides the code too
    // and gives the general message. "[1]" is valid JSON without a token, while "<html>" does not
    // parse and gets a message of its own.
    const struct {
        std::string body;
        std::string result;  // the token, or the error message
        bool ok;
    } cases[] = {
        {R"({"id_token":"tok","access_token":"a"})", "tok", true},
        {R"({"error":"x","error_description":null})",
         "Google refused the sign-in: no id_token in the reply", false},
        {R"({"error":"invalid_grant"})", "Google refused the sign-in: invalid_grant", false},
        {R"({"error":"e","error_description":"bad code"})", "Google refused the sign-in: bad code",
         false},
        {R"({"id_token":""})", "Google refused the sign-in: no id_token in the reply", false},
        {R"([1])", "Google refused the sign-in: no id_token in the reply", false},
        {"<html>", "Google sent a reply we could not read", false},
        {nlohmann::json{{"error_description", accented}}.dump(),
         "Google refused the sign-in: " + accented_200, false},
        {nlohmann::json{{"error_description", wide}}.dump(),
         "Google refused the sign-in: " + wide.substr(0, 200), false},
    };
    for (const auto& c : cases) {
        auto got = google::id_token_of(c.body);
        // Has to stop the test on a mismatch, because the next line reads either the value or the
        // error according to c.ok.
        ASSERT_EQ(static_cast<bool>(got), c.ok) << c.body;
        EXPECT_EQ(c.ok ? *got : got.error().text(), c.result) << c.body;
    }
}

TEST(SignInCodecs, AppleLinkAndCallbackCheck) {
    // Both trailing slashes are dropped before the path is added, so the address holds no empty
    // path segment.
    EXPECT_EQ(apple::redirect_uri("https://api.example//"),
              "https://api.example/auth/apple/web-callback");
    EXPECT_EQ(apple::authorize_url("https://a.example/auth/authorize", "svc",
                                   "https://r.example/cb", "S", "N"),
              "https://a.example/auth/"
              "authorize?response_type=code%20id_token&response_mode=form_post&client_id=svc"
              "&redirect_uri=https%3A%2F%2Fr.example%2Fcb&scope=name%20email&state=S&nonce=N");
    EXPECT_EQ(apple::loopback_code({{"code", "X"}, {"state", "S"}}, "S").value(), "X");
    // In turn: no state, an empty code, another request's state, and no code. All four give the
    // same message, so the caller cannot tell which check failed.
    for (const QueryPairs& refused :
         {QueryPairs{{"code", "X"}}, QueryPairs{{"code", ""}, {"state", "S"}},
          QueryPairs{{"code", "X"}, {"state", "T"}}, QueryPairs{{"state", "S"}}}) {
        auto got = apple::loopback_code(refused, "S");
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error().text(),
                  "that sign-in did not answer this app's request — try Sign in with Apple again");
    }
    // Two empty states are equal, yet this is refused. Otherwise a caller without a state of its
    // own would accept any callback with an empty one.
    EXPECT_FALSE(apple::loopback_code({{"code", "X"}, {"state", ""}}, ""));
}

TEST(SignInCodecs, PastedCodes) {
    const struct {
        std::string text;
        std::optional<std::string> code;
    } cases[] = {
        {" CODE\n", "CODE"},
        {"\u00a0CODE\u3000", "CODE"},
        {"http://127.0.0.1:5555/?code=X&state=S", "X"},
        {"http://127.0.0.1:5555/?code=X", "X"},  // no state: accepted
        {"quorvane://auth?code=X", "X"},
        {"quorvane://auth?code=X&state=S", "X"},
        {"a b", std::nullopt},
        {"a\u2003b", std::nullopt},
        {"http://127.0.0.1:5555/p?code=X", std::nullopt},
        {"http://127.0.0.1:5555/?code=X&state=T", std::nullopt},
        {"quorvane://auth?code=X&state=T", std::nullopt},
        {"http://127.0.0.1:/?code=X", std::nullopt},
        {"http://127.0.0.1:55?code=X", std::nullopt},
        {"quorvane://authz?code=X", std::nullopt},
        {"quorvane://auth?state=S", std::nullopt},
        {"quorvane://auth", std::nullopt},
        {"https://evil.example/?code=X", std::nullopt},
        {"  \n", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(apple::handoff_code(c.text, "S"), c.code) << c.text;
}

TEST(SignInCodecs, DeviceDescription) {
    const std::array<std::uint8_t, 32> key{1};
    // Blank text counts as unset, but the trimming serves only that test: a label with content
    // keeps its outer spaces, as the last case shows.
    const struct {
        std::optional<std::string> env;
        std::string label;
    } cases[] = {
        {std::nullopt, "Quorvane Desktop (linux)"},
        {" \t\n", "Quorvane Desktop (linux)"},
        {"", "Quorvane Desktop (linux)"},
        {"  Ada's laptop ", "  Ada's laptop "},
    };
    for (const auto& c : cases) {
        const DeviceBlock block = device_block(c.env, key);
        EXPECT_EQ(block.label, c.label);
        EXPECT_EQ(block.platform, "linux");
        EXPECT_EQ(block.client, "desktop");
        EXPECT_EQ(block.device_pubkey, key);
    }
    EXPECT_EQ(wire_word(Confirmation::Confirmed), "confirmed");
    EXPECT_EQ(wire_word(Confirmation::DifferentAccount), "differentAccount");
}

// The code exchange sends the user agent every other client sends.
TEST(SignInCodecs, the_google_exchange_names_the_build_as_every_client_does) {
    quorvane::testing::ServiceFake service;
    // Any POST route that records its requests serves: the answer is not read.
    (void)google::exchange(service.base() + "/telemetry", "c", "", "k", "v", "r");
    const auto seen = service.requests("/telemetry");
    // Stops the test if nothing was recorded, since seen[0] below needs an element.
    ASSERT_EQ(seen.size(), 1u);
    // Compared with the shared function and not a literal, so the test holds when the build's
    // version changes.
    EXPECT_EQ(seen[0].header("user-agent"), quorvane::net::user_agent());
}

}  // namespace
