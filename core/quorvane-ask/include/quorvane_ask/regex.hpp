// A compiled pattern of the ask documents: PCRE2 with UTF and Unicode
// properties (so \w, \d, \s and \b know every script), JIT-compiled where
// the machine allows. Matching is safe from any thread.
//
// Every search runs under a match limit, so that no stored pattern can run
// away on a long question: a search that reaches it counts as no match.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quorvane_support/result.hpp"

namespace quorvane_ask {

class Regex {
public:
    // The compile error's text ("missing closing parenthesis at offset 3")
    // on failure.
    static quorvane_support::Result<Regex, std::string> compile(std::string_view pattern);

    struct Match {
        std::string_view subject;
        // Byte spans of group 0 (the whole match) and each capture group;
        // none for a group that took no part.
        std::vector<std::optional<std::pair<std::size_t, std::size_t>>> spans;
        // The text of group `i`, empty when it took no part.
        std::string_view group(std::size_t i) const;
    };

    // The first match at or after byte `from`, if any.
    std::optional<Match> find(std::string_view subject, std::size_t from = 0) const;

    enum class Outcome { Match, NoMatch, LimitHit };
    // Whether the pattern matches, telling a search cut short by the match
    // limit from a plain miss (which `find` does not).
    Outcome test(std::string_view subject) const;

    // Every match, leftmost first and without overlap, replaced by
    // `replacement` ("$1" and "${name}" name groups, "$$" is a dollar). A
    // search cut short by the match limit leaves the subject as it was.
    std::string replace_all(std::string_view subject, std::string_view replacement) const;

    // `text` as a pattern that matches exactly it: every ASCII character
    // that is neither a letter, a digit nor a space gets a backslash.
    static std::string escape(std::string_view text);

    // The most backtracking steps one search may take.
    static constexpr std::uint32_t match_limit = 200000;
    const std::string& pattern() const { return pattern_; }
    // The number of the group named `name` ("(?P<topic>...)"), if any.
    std::optional<std::size_t> group_number(std::string_view name) const;

private:
    struct Code;
    std::shared_ptr<const Code> code_;
    std::string pattern_;
};

}  // namespace quorvane_ask
