/*
 * Looks for a later entry outside the leading band that seems to update one inside it.
 * assertion_gate pairs the two sides by date and by a shared distinctive word, then asks for a
 * change cue or a new number. For the number test, number_mentions splits each text into runs of
 * numbers with the words around them, and has_new_number compares the runs of both texts.
 */
#include "rerank/assertion_gate.hpp"

#include <unicode/uchar.h>

#include <algorithm>

#include "localization/text.hpp"
#include "quorvane_ask/rerank/guards.hpp"
#include "quorvane_support/utf8.hpp"
#include "rerank/change_cues.hpp"

namespace quorvane_ask::rerank::select {
namespace {

namespace utf8 = quorvane_support::utf8;

// Tokens looked at on each side of a run of numbers. Tokens that context_word rejects still use up
// a place.
constexpr std::size_t kContextReach = 3;

bool is_numeric(char32_t c) {
    const auto type = u_charType(static_cast<UChar32>(c));
    // Takes in signs such as "½" and "Ⅳ" besides decimal digits. Chinese numerals such as "三" are
    // letters in Unicode and don't count.
    return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

bool number_bearing(std::string_view token) {
    for (std::size_t at = 0; at < token.size();) {
        const auto d = utf8::decode(token, at);
        if (is_numeric(d.scalar)) return true;
        at += d.length;
    }
    return false;
}

// Long enough to say what a number is about: more than two characters, or
// two whose first is a Hangul syllable; no number and no common word.
bool context_word(std::string_view token) {
    if (number_bearing(token) || guards::common_word(token)) return false;
    // Characters are counted, not bytes: "체중" is two characters in six bytes and passes by its
    // first syllable, while "kg" fails.
    const std::size_t length = utf8::scalar_count(token);
    if (length > 2) return true;
    if (length != 2) return false;
    const char32_t first = utf8::decode(token, 0).scalar;
    return first >= 0xAC00 && first <= 0xD7AF;
}

}  // namespace

std::vector<NumberMention> number_mentions(std::string_view text) {
    const std::vector<std::string> tokens = note_tokens(localization::text::lower(text));
    std::vector<NumberMention> out;
    for (std::size_t i = 0; i < tokens.size();) {
        if (!number_bearing(tokens[i])) {
            ++i;
            continue;
        }
        // Adjacent number tokens form one mention. A run at tokens 5 and 6 gives end = 7, and its
        // context comes from tokens 2 to 4 and 7 to 9.
        std::size_t end = i;
        while (end < tokens.size() && number_bearing(tokens[end])) ++end;
        NumberMention mention;
        mention.numbers.assign(tokens.begin() + static_cast<std::ptrdiff_t>(i),
                               tokens.begin() + static_cast<std::ptrdiff_t>(end));
        // Near the start the window is cut to begin at 0, since i - kContextReach would wrap for
        // an unsigned i below 3.
        for (std::size_t k = i >= kContextReach ? i - kContextReach : 0; k < i; ++k) {
            if (context_word(tokens[k])) mention.context.push_back(tokens[k]);
        }
        for (std::size_t k = end; k < tokens.size() && k < end + kContextReach; ++k) {
            if (context_word(tokens[k])) mention.context.push_back(tokens[k]);
        }
        out.push_back(std::move(mention));
        i = end;
    }
    return out;
}

bool has_new_number(std::string_view confident, std::string_view newer) {
    const auto held = number_mentions(confident);
    const auto stated = number_mentions(newer);
    if (held.empty() || stated.empty()) return false;
    std::vector<std::string> known;
    // Numbers are pooled over the whole confident text, so one it gives in another context still
    // counts as known.
    for (const auto& m : held) known.insert(known.end(), m.numbers.begin(), m.numbers.end());
    const auto is_known = [&](const std::string& n) {
        return std::find(known.begin(), known.end(), n) != known.end();
    };
    const auto about_same = [&](const NumberMention& m) {
        return std::any_of(m.context.begin(), m.context.end(), [&](const std::string& word) {
            return std::any_of(held.begin(), held.end(), [&](const NumberMention& h) {
                return std::any_of(
                    h.context.begin(), h.context.end(),
                    [&](const std::string& other) { return guards::words_match(word, other); });
            });
        });
    };
    return std::any_of(stated.begin(), stated.end(), [&](const NumberMention& m) {
        // One unknown number in the run is enough, but the run must also share a context word with
        // some mention in the confident text. With "80" held and "85" stated, a matching word
        // beside both makes it new; a run without context never is.
        return !std::all_of(m.numbers.begin(), m.numbers.end(), is_known) && about_same(m);
    });
}

std::optional<StalePair> assertion_gate(std::size_t band, std::span<const ClusterKey> keys) {
    const std::size_t n = keys.size();
    // Both sides need at least one entry: the first `band` keys are compared with those after
    // them.
    if (band == 0 || band >= n) return std::nullopt;
    std::vector<bool> cued(n, false);
    // Worked out once per later key, so the pair loops don't scan the same text again for each p.
    for (std::size_t q = band; q < n; ++q) cued[q] = has_change_cue(keys[q].text);
    for (std::size_t p = 0; p < band; ++p) {
        for (std::size_t q = band; q < n; ++q) {
            // Equal days don't count, as neither entry is then known to be the later one.
            if (keys[q].day <= keys[p].day) continue;
            if (!guards::shares_distinctive_word(keys[p].text, keys[q].text)) continue;
            // The first pair found is returned, so the lowest p wins, then the lowest q for it. A
            // cue spares the number comparison.
            if (cued[q] || has_new_number(keys[p].text, keys[q].text)) return StalePair{p, q};
        }
    }
    return std::nullopt;
}

}  // namespace quorvane_ask::rerank::select
