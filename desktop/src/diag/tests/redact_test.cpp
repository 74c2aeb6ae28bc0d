/*
 * Tests the text rules that keep private details out of the log. redact replaces paths, addresses,
 * long tokens and quoted text and bounds the length; home_only, cut, plain, is_ipv4 and panic_kind
 * are checked on their own. Most checks pair an input with its exact output, so a changed rule
 * shows up as a changed string.
 */
#include "diag/redact.hpp"

#include <gtest/gtest.h>

#include "quorvane_support/utf8.hpp"

namespace r = quorvane::diag::redact;

TEST(Redact, scrubs_paths_urls_hosts_addresses_tokens_and_quotes) {
    struct Case {
        const char* in;
        const char* out;
    };
    // Several cases sit on either side of a limit. A token needs 20 characters and a digit: 19
    // characters stay, as do 26 letters. A path may contain spaces and so takes the rest of the
    // text, but a comma ends it unless another slash follows. The bare word localhost stays until
    // a port is added.
    const Case cases[] = {
        {"open /Users/x/a b.txt failed", "open <path>"},
        {"see https://example.com/x).", "see <url>)."},
        {"wrote diagnostic.log and notes.sqlite", "wrote diagnostic.log and notes.sqlite"},
        {"cannot reach foo.bar", "cannot reach <url>"},
        {"connect localhost:8080 refused", "connect <url> refused"},
        {"connect localhost refused", "connect localhost refused"},
        {"peer 10.0.0.7:443 and 192.168.1.20", "peer <url> and <url>"},
        {"mail me@example.org now", "mail <url> now"},
        {"token abcdefghij0123456789 end", "token <token> end"},
        {"token abcdefghij012345678 end", "token abcdefghij012345678 end"},
        {"letters abcdefghijklmnopqrstuvwxyz", "letters abcdefghijklmnopqrstuvwxyz"},
        {"said \"secret words\" twice", "said \"\xE2\x80\xA6\" twice"},
        {"don't drop this", "don't drop this"},
        {"unclosed \"quote goes on", "unclosed \"\xE2\x80\xA6"},
        {"error of `thing` here", "error of `\xE2\x80\xA6"},
        {"at (/tmp/a/b.txt) done", "at (<path>) done"},
        {"file /a/b, then more words", "file <path>, then more words"},
        {"file /a/b, c/d", "file <path>"},
        {"see https://downloads.quorvane.app/m.bin", "see https://downloads.quorvane.app/m.bin"},
    };
    for (const Case& c : cases) EXPECT_EQ(r::redact(c.in, "/home/ann"), c.out) << c.in;
}

TEST(Redact, home_folder_never_survives) {
    EXPECT_EQ(r::redact("bad /home/ann/notes.db", "/home/ann/"), "bad <path>");
    // The home folder is given with a closing slash, which must not swallow the one after the
    // tilde.
    EXPECT_EQ(r::home_only("in /home/ann/x", "/home/ann/"), "in ~/x");
    // With "/" as home, a plain replacement would turn the start of every absolute path into a
    // tilde, so nothing is replaced.
    EXPECT_EQ(r::home_only("in /x", "/"), "in /x");
}

TEST(Redact, bounds_length_to_200_with_an_ellipsis) {
    const std::string long_text(500, 'a');
    const std::string out = r::redact(std::string("x ") + std::string(300, 'b'), "");
    // Length is counted in characters, not bytes: 199 from the text and one ellipsis, which itself
    // takes three bytes.
    EXPECT_EQ(quorvane_support::utf8::scalar_count(out), 200u);
    EXPECT_EQ(out.substr(out.size() - 3), "\xE2\x80\xA6");
    EXPECT_EQ(r::cut("abc", 3), "abc");
    // The ellipsis counts towards the limit, so only two of the four letters remain.
    EXPECT_EQ(r::cut("abcd", 3), "ab\xE2\x80\xA6");
}

TEST(Redact, plain_keeps_a_safe_ascii_set_and_at_most_n) {
    EXPECT_EQ(r::plain("  Intel(R) Core\xE2\x84\xA2 i7 \n", 64), "Intel(R) Core i7");
    // Nothing is left when no character is in the set, the case in which sys::text gives
    // "unknown".
    EXPECT_EQ(r::plain("\xE6\x97\xA5\xE6\x9C\xAC", 10), "");
    EXPECT_EQ(r::plain("abcdef", 3), "abc");
}

TEST(Redact, ipv4_form_and_panic_kinds) {
    // Only the form counts, four groups of one to three digits, so 999 passes though no address
    // has it.
    EXPECT_TRUE(r::is_ipv4("999.1.2.3"));
    EXPECT_FALSE(r::is_ipv4("1.2.3"));
    EXPECT_FALSE(r::is_ipv4("1.2.3.4444"));
    EXPECT_EQ(r::panic_kind("vector::_M_range_check: __n (which is 5) >= this->size()"),
              "index_out_of_bounds");
    EXPECT_EQ(r::panic_kind("bad optional access"), "unwrap_none");
    EXPECT_EQ(r::panic_kind("assertion failed: x"), "assertion");
    EXPECT_EQ(r::panic_kind("attempt to add with overflow"), "overflow");
    // Text that matches no known kind, empty text included, is "other".
    EXPECT_EQ(r::panic_kind(""), "other");
}
