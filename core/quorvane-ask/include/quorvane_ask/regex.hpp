// A compiled pattern of the ask documents: PCRE2 with UTF and Unicode
// properties (so \w, \d, \s and \b know every script), JIT-compiled where
// the machine allows. Matching is safe from any thread.
#pragma once

#include <cstddef>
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
    const std::string& pattern() const { return pattern_; }

private:
    struct Code;
    std::shared_ptr<const Code> code_;
    std::string pattern_;
};

}  // namespace quorvane_ask
