/*
 * Tests whether a text is phrased as a report of something past, using word tables for its
 * language. Fixed frames are tried first, then an auxiliary cue with a later participle, then
 * past-tense endings. Endings are matched per word where words can be split into spans, and by the
 * script of the next character for Japanese and Korean.
 */
#include <algorithm>
#include <array>

#include "quorvane_support/utf8.hpp"
#include "readall/window.hpp"
#include "search/script.hpp"

namespace quorvane_ask::readall::plan {

namespace {

namespace utf8 = quorvane_support::utf8;
using search::script::Script;

Script script_of(char32_t c) {
    return Script::dominant(utf8::encode(c));
}

// An ending stands at the end of a Japanese or Korean word: the text ends,
// a character of another script follows, or one of `followers` does.
template <class OwnScript, std::size_t N>
bool ending_closes_word(std::string_view text, const Rows& endings, OwnScript own,
                        const std::array<char32_t, N>& followers) {
    for (const auto& ending : endings) {
        // An empty ending would be found at every position, so it is skipped.
        if (ending.empty()) continue;
        for (std::size_t at = text.find(ending); at != std::string_view::npos;
             at = text.find(ending, at + 1)) {
            const std::size_t end = at + ending.size();
            if (end >= text.size()) return true;
            const char32_t next = utf8::decode(text, end).scalar;
            // The script is checked before the followers, because those matter only for a
            // character of the word's own script.
            if (!own(script_of(next))) return true;
            if (std::find(followers.begin(), followers.end(), next) != followers.end()) return true;
        }
    }
    return false;
}

}  // namespace

bool has_past_ending(std::string_view text, const LangTables& tables, AskLanguage language) {
    // Length is counted in characters, not bytes, since a Cyrillic letter takes two bytes. Very
    // short words are left out, as they could match an ending by chance.
    const std::size_t floor = language == AskLanguage::Ru ? 3 : 4;
    for (const auto& [s, e] : word_spans(text)) {
        const std::string word(text.substr(s, e - s));
        // Words listed as exceptions are passed over even when they carry a past ending.
        if (utf8::scalar_count(word) < floor || tables.not_frames.count(word)) continue;
        for (const auto& ending : tables.past_endings) {
            if (!ending.empty() && word.ends_with(ending)) return true;
        }
    }
    return false;
}

bool has_frame(std::string_view text, const LangTables& tables, AskLanguage language) {
    if (any_occurs(text, tables.frames)) return true;
    if (!tables.aux_frames.empty()) {
        const Spans words = word_spans(text);
        for (const Cue& cue : tables.aux_frames) {
            for (const auto& [start, end] : occurrences(text, cue)) {
                for (const auto& [s, e] : words) {
                    // The participle may stand anywhere after the cue, not just next to it, so
                    // words in between do not break the frame.
                    if (s >= end && is_participle(text.substr(s, e - s), language)) return true;
                }
            }
        }
    }
    if (tables.past_endings.empty()) return false;
    switch (language) {
        case AskLanguage::Es:
        case AskLanguage::Pt:
        case AskLanguage::Ru:
            return has_past_ending(text, tables, language);
        case AskLanguage::Ja: {
            // These may follow an ending without changing it. With した as the ending, したの closes
            // the word, while したら does not, because ら is kana and not listed.
            static constexpr std::array<char32_t, 7> kFollowers = {U'の', U'か', U'っ', U'よ',
                                                                   U'ね', U'ん', U'と'};
            return ending_closes_word(
                text, tables.past_endings,
                [](Script s) { return s == Script::Han || s == Script::Kana; }, kFollowers);
        }
        case AskLanguage::Ko: {
            static constexpr std::array<char32_t, 17> kFollowers = {
                U'어', U'다', U'지', U'나', U'니', U'냐', U'는', U'던', U'습',
                U'죠', U'네', U'으', U'을', U'고', U'요', U'서', U'도'};
            return ending_closes_word(
                text, tables.past_endings, [](Script s) { return s == Script::Hangul; },
                kFollowers);
        }
        default:
            return false;
    }
}

}  // namespace quorvane_ask::readall::plan
