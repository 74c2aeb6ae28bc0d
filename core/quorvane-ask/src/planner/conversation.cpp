/*
 * Tests whether a question leans on earlier turns, and builds the recap patterns and the recap
 * word set from the phrase and vocabulary tables. The question test compares tokens and a prefix.
 * The pattern sets share one compile step, and each derived table sits in its own lazy cell and is
 * handed out by reference.
 */
#include "planner/conversation.hpp"

#include "document/lazy.hpp"
#include "localization/text.hpp"
#include "panic.hpp"
#include "planner/normalize.hpp"
#include "planner/phrases.hpp"
#include "planner/vocab.hpp"
#include "quorvane_support/utf8.hpp"

namespace quorvane_ask::planner {

namespace {

constexpr std::string_view kPhrases = "data/planner-phrases.json";

// Setting bit 0x20 folds ASCII capitals, so 'A' (0x41) is tested as 'a' (0x61). U+00AA is the
// first letter above ASCII, so U+0080 to U+00A9 are refused without a lookup.
bool is_letter(char32_t c) {
    if (c < 0x80) return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
    return c >= 0xAA && localization::text::is_alphabetic(c);
}

// The last byte may sit inside a multi-byte character, so the offset is floored first: for a
// two-byte "é", 1 becomes 0.
std::optional<char32_t> last_char(std::string_view s) {
    if (s.empty()) return std::nullopt;
    return quorvane_support::utf8::decode(s,
                                          quorvane_support::utf8::floor_boundary(s, s.size() - 1))
        .scalar;
}

}  // namespace

bool points_back_at_conversation(std::string_view text) {
    const ConversationTables& conversation = phrases().conversation;
    for (const std::string& word : normalize::tokens(text)) {
        if (conversation.deixis_words.count(word)) return true;
    }
    // A lead is a plain byte prefix with no word boundary after it, so one that must end at a word
    // carries its own trailing space.
    for (const std::string& lead : conversation.follow_up_leads) {
        if (text.substr(0, lead.size()) == lead) return true;
    }
    return false;
}

const std::set<std::string>& noted_recap_excluded_tokens() {
    static document::Lazy<std::set<std::string>> cell("noted-recap-excluded", kPhrases, [] {
        std::set<std::string> out = vocab().period_vocabulary_tokens;
        for (const std::string& phrase : phrases().noted_recap_phrases.values) {
            const auto words = normalize::tokens(phrase);
            out.insert(words.begin(), words.end());
        }
        return out;
    });
    return cell.get();
}

std::vector<Regex> strippers(const std::vector<std::string>& list, StripperForm form) {
    const std::string tail =
        "\\p{L}{0," + std::to_string(phrases().bare_window.period_scoped_recap_tail_letters) + "}";
    std::vector<Regex> out;
    out.reserve(list.size());
    for (const std::string& phrase : list) {
        std::string source = Regex::escape(phrase);
        const auto last = last_char(phrase);
        // The tail lets an inflected ending go with its phrase. In an unspaced script the letters
        // that follow can be the next word, which a tail would swallow, so the status form leaves
        // it off there.
        if (last && is_letter(*last) &&
            !(form == StripperForm::Status && normalize::in_unspaced_range(*last))) {
            source += tail;
        }
        auto compiled = Regex::compile(source);
        if (!compiled) throw Panic("an escaped literal is a valid pattern: " + compiled.error());
        out.push_back(std::move(*compiled));
    }
    return out;
}

const std::vector<Regex>& recap_strippers() {
    static document::Lazy<std::vector<Regex>> cell("recap-strippers", kPhrases, [] {
        return strippers(phrases().recap_phrases, StripperForm::Plain);
    });
    return cell.get();
}

const std::vector<Regex>& period_scoped_strippers() {
    static document::Lazy<std::vector<Regex>> cell("period-scoped-strippers", kPhrases, [] {
        return strippers(phrases().period_scoped_recap_phrases, StripperForm::Plain);
    });
    return cell.get();
}

}  // namespace quorvane_ask::planner
