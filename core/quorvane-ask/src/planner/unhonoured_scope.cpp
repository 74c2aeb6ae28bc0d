/*
 * Looks for a scope in the question that the answer will have to disclose, and reports the first
 * kind found: a tag, then an unresolved window, then a container whose word resembles a category
 * name. unhonoured_scope normalises the question once and runs the pattern cues over that text,
 * while unresolved_window can also be called by itself.
 */
#include "planner/unhonoured_scope.hpp"

#include <algorithm>

#include "localization/text.hpp"
#include "planner/normalize.hpp"
#include "planner/period_reader.hpp"
#include "planner/trim.hpp"
#include "planner/v2.hpp"
#include "planner/v2_patterns.hpp"
#include "quorvane_support/utf8.hpp"

namespace quorvane_ask::planner::v2 {

namespace {

std::size_t common_prefix_scalars(const std::u32string& a, const std::u32string& b) {
    const auto [end, unused] = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
    return static_cast<std::size_t>(end - a.begin());
}

// A name that one of the two starts with the other, over enough scalars.
bool resembles(const std::string& name, std::string_view word, std::uint64_t least) {
    const std::u32string a = quorvane_support::utf8::to_utf32(name);
    const std::u32string b = quorvane_support::utf8::to_utf32(word);
    const std::size_t shared = common_prefix_scalars(a, b);
    // The shorter text must be a full prefix of the other. "recipe" and "recipes" share 6 scalars,
    // all of the shorter one, and match if the minimum is 6 or less; "recital" shares only 3 and
    // fails.
    return shared >= least && shared >= std::min(a.size(), b.size());
}

}  // namespace

std::optional<std::string> unresolved_window(std::string_view text) {
    // One explicit period anywhere in the text settles the matter, even if another window phrase
    // stands beside it.
    if (periods::mentions_explicit_period(text)) return std::nullopt;
    std::optional<std::string> kept;
    std::size_t kept_length = 0;
    for (const Regex& cue : window_cues()) {
        const auto match = cue.find(text);
        if (!match) continue;
        const std::string_view candidate =
            trim::both_if(match->group(1), localization::text::is_white_space);
        const std::size_t length = quorvane_support::utf8::scalar_count(candidate);
        // Only a strictly longer phrase replaces the kept one, so among equals the earlier cue
        // wins.
        if (!kept || length > kept_length) {
            kept = std::string(candidate);
            kept_length = length;
        }
    }
    return kept;
}

std::optional<UnhonouredScope> unhonoured_scope(std::string_view question,
                                                const std::vector<AskCategoryRef>& categories,
                                                bool category_scoped) {
    const std::string t = normalize::normalized(question);
    if (const auto tag = tag_cue().find(t)) return unhonoured::Tag{std::string(tag->group(1))};
    if (auto window = unresolved_window(t)) return unhonoured::Window{std::move(*window)};
    if (category_scoped) return std::nullopt;

    std::vector<std::string> names;
    for (const auto& ref : categories) names.push_back(normalize::normalized_name(ref.name));
    const std::uint64_t least = v2_phrases().unhonoured_scope.resemblance_min_chars;
    for (const Regex& cue : container_cues()) {
        const auto match = cue.find(t);
        if (!match) continue;
        const std::string_view word = match->group(1);
        // An exact category name is no near miss, so this cue is passed over and the remaining
        // ones are still tried.
        if (std::find(names.begin(), names.end(), word) != names.end()) continue;
        for (const auto& name : names) {
            if (resembles(name, word, least)) return unhonoured::Container{std::string(word)};
        }
    }
    return std::nullopt;
}

}  // namespace quorvane_ask::planner::v2
