/*
 * Finds which of the user's categories a question refers to, which kind of item it wants, and what
 * is left to search for once those words are removed. A category counts when its name stands in
 * the question together with a strong, weak or recap cue; about_scope_match instead compares the
 * question with the category descriptions. category_reference and category_plan expect a
 * normalized question, while category_filter and kind_filter normalize it themselves. The cues
 * that without_scope_words deletes are built from the same tables that recognized them.
 */
#include "quorvane_ask/planner/category.hpp"

#include <algorithm>
#include <map>

#include "localization/text.hpp"
#include "planner/normalize.hpp"
#include "planner/period_reader.hpp"
#include "planner/phrases.hpp"
#include "planner/words.hpp"
#include "quorvane_support/utf8.hpp"

namespace quorvane_ask::planner::category {

namespace {

namespace utf8 = quorvane_support::utf8;
using localization::text::is_white_space;

// The search resumes behind the inserted value, so a value that contains the slot text is not
// expanded again. The slot must not be empty, or the search would match everywhere.
std::string filled(std::string_view pattern, std::string_view slot, std::string_view value) {
    std::string out(pattern);
    for (std::size_t at = out.find(slot); at != std::string::npos;
         at = out.find(slot, at + value.size())) {
        out.replace(at, slot.size(), value);
    }
    return out;
}

bool whole(std::string_view question, std::string_view phrase) {
    return normalize::contains_whole_phrase(phrase, question);
}

// The name is looked up as given, so callers pass the normalized form.
const std::vector<std::string>& strong_templates(const std::string& name) {
    const CategoryTables& t = phrases().category;
    return t.reserved_category_names.count(name) ? t.strong_cue_templates.reserved
                                                 : t.strong_cue_templates.normal;
}

// Builds one cue for each container noun. A template "{name} {containerNoun}" with the name "work"
// and the noun "folder" would give "work folder".
std::vector<std::string> weak_cues(const std::string& name) {
    const CategoryTables& t = phrases().category;
    std::vector<std::string> out;
    for (const std::string& noun : t.container_nouns) {
        out.push_back(filled(filled(t.weak_cue_template, "{name}", name), "{containerNoun}", noun));
    }
    return out;
}

// Returns owning strings because the pieces are views into content, which ends with this function.
std::vector<std::string> content_pieces(std::string_view text) {
    const std::string content = normalize::content_words(text);
    const auto pieces = words::spaced(content);
    return {pieces.begin(), pieces.end()};
}

bool starts_with_spaced_letter(std::string_view token) {
    const auto c = normalize::first_char(token);
    if (!c) return false;
    // Setting bit 0x20 folds ASCII case, so 'A' (0x41) is tested as 'a' (0x61). Above ASCII, code
    // points below 0xAA are turned away without a lookup.
    const bool letter = *c < 0x80 ? ((*c | 0x20) >= 'a' && (*c | 0x20) <= 'z')
                                  : *c >= 0xAA && localization::text::is_alphabetic(*c);
    return letter && !normalize::in_unspaced_range(*c);
}

}  // namespace

std::optional<CategoryReference> category_reference(std::string_view question,
                                                    const std::vector<AskCategoryRef>& categories) {
    const AskCategoryRef* winner = nullptr;
    std::size_t longest = 0;
    for (const AskCategoryRef& c : categories) {
        const std::string name = normalize::normalized_name(c.name);
        if (name.empty() || !whole(question, name)) continue;
        const std::size_t length = normalize::grapheme_count(c.name);
        // The longest name wins, so in "work travel notes" a category "work travel" beats "work".
        // The comparison is strict, so among equal lengths the first in the list stays.
        if (!winner || length > longest) {
            winner = &c;
            longest = length;
        }
    }
    if (!winner) return std::nullopt;
    const Phrases& p = phrases();
    const std::string name = normalize::normalized_name(winner->name);
    CategoryReference out{*winner, false, false};
    out.recap = std::any_of(p.recap_phrases.begin(), p.recap_phrases.end(),
                            [question](const std::string& r) {
                                return !r.empty() && question.find(r) != std::string_view::npos;
                            });
    for (const std::string& cue : strong_templates(name))
        out.strong = out.strong || whole(question, filled(cue, "{name}", name));
    bool weak = false;
    // A reserved name gets no weak cues; it needs one of its own strong cues or a recap phrase.
    if (!p.category.reserved_category_names.count(name)) {
        for (const std::string& cue : weak_cues(name)) weak = weak || whole(question, cue);
    }
    // The name alone is no reference. A weak cue is enough to get past this point, which serves
    // category_filter, but category_plan still refuses it.
    if (!out.strong && !weak && !out.recap) return std::nullopt;
    return out;
}

std::optional<plan::Category> category_plan(std::string_view question,
                                            const std::vector<AskCategoryRef>& categories) {
    const auto reference = category_reference(question, categories);
    if (!reference || (!reference->strong && !reference->recap)) return std::nullopt;
    // A recap phrase with an explicit period and no strong cue is left to the planner's period
    // routes, which can honour the dates.
    if (reference->recap && !reference->strong && periods::mentions_explicit_period(question))
        return std::nullopt;
    // The category's own words are excluded from this test. Any other content word means the
    // question seeks something inside the category, so listing the category would miss the point.
    if (reference->strong && !reference->recap &&
        normalize::has_content_words(
            question, normalize::tokens(localization::text::lower(reference->category.name)))) {
        return std::nullopt;
    }
    return plan::Category{reference->category.id, reference->category.name, reference->recap};
}

std::optional<std::string> category_filter(std::string_view question,
                                           const std::vector<AskCategoryRef>& categories) {
    const auto reference = category_reference(normalize::normalized(question), categories);
    if (!reference) return std::nullopt;
    return reference->category.id;
}

std::optional<std::string> about_scope_match(std::string_view question,
                                             const std::vector<AskCategoryRef>& categories) {
    const CategoryTables& t = phrases().category;
    // Words that cannot tell categories apart are dropped: reserved names, generic words,
    // container nouns and the words of every category's name, not just of the one being scored.
    std::set<std::string> excluded = t.reserved_category_names;
    excluded.insert(t.category_generic_words.begin(), t.category_generic_words.end());
    excluded.insert(t.container_nouns.begin(), t.container_nouns.end());
    for (const AskCategoryRef& c : categories) {
        const auto words = normalize::tokens(localization::text::lower(c.name));
        excluded.insert(words.begin(), words.end());
    }
    std::vector<std::pair<const AskCategoryRef*, std::set<std::string>>> taking_part;
    std::map<std::string, std::size_t> spread;
    for (const AskCategoryRef& c : categories) {
        if (c.about.empty()) continue;
        std::set<std::string> distinctive;
        for (const std::string& token : content_pieces(c.about)) {
            // The minimum length depends on the script and is counted in graphemes, not bytes. A
            // token of exactly that length is kept.
            const std::size_t floor = normalize::is_unspaced_token(token)
                                          ? t.about_token.min_unspaced_chars
                                          : t.about_token.min_latin_chars;
            if (normalize::grapheme_count(token) >= floor && !excluded.count(token))
                distinctive.insert(token);
        }
        // Each set holds a token once, so spread counts the categories that use it and not how
        // often it occurs.
        for (const std::string& token : distinctive) ++spread[token];
        taking_part.emplace_back(&c, std::move(distinctive));
    }
    if (taking_part.empty()) return std::nullopt;
    const std::vector<std::string> asked = content_pieces(question);
    const AskCategoryRef* best = nullptr;
    std::size_t best_score = 0;
    bool tie = false;
    for (const auto& [c, tokens] : taking_part) {
        std::size_t score = 0;
        for (const std::string& token : tokens) {
            // A token shared by two or more descriptions points to none of them and scores
            // nothing.
            if (spread[token] != 1) continue;
            // A token that begins with a letter of a spaced script is searched for in the question
            // as a whole phrase. Others are compared with the question's own content pieces.
            const bool found = starts_with_spaced_letter(token)
                                   ? whole(question, token)
                                   : std::find(asked.begin(), asked.end(), token) != asked.end();
            score += found;
        }
        if (score == 0) continue;
        // A higher score clears an earlier tie: scores 1, 1, 2 choose the third category, while 2,
        // 2, 1 choose none.
        if (score > best_score) {
            best = c;
            best_score = score;
            tie = false;
        } else if (score == best_score) {
            tie = true;
        }
    }
    if (tie || !best) return std::nullopt;
    return best->id;
}

std::optional<KindFilter> kind_filter(std::string_view question) {
    const std::string n = normalize::normalized(question);
    const KindFilterTables& t = phrases().kind_filter;
    const auto any_whole = [&n](const std::vector<std::string>& cues) {
        return std::any_of(cues.begin(), cues.end(),
                           [&n](const std::string& cue) { return whole(n, cue); });
    };
    if (any_whole(t.note_words)) return std::nullopt;
    if (any_whole(t.reminder_cues)) return KindFilter::Reminder;
    if (any_whole(t.todo_cues)) return KindFilter::Todo;
    return std::nullopt;
}

std::string without_scope_words(std::string_view text, std::optional<KindFilter> kind,
                                const std::optional<AskCategoryRef>& category) {
    const KindFilterTables& kinds = phrases().kind_filter;
    std::vector<std::string> cues;
    if (kind) cues = *kind == KindFilter::Reminder ? kinds.reminder_cues : kinds.todo_cues;
    if (category) {
        const std::string name = normalize::normalized_name(category->name);
        for (const std::string& cue : strong_templates(name))
            cues.push_back(filled(cue, "{name}", name));
        const auto weak = weak_cues(name);
        cues.insert(cues.end(), weak.begin(), weak.end());
    }

    // The lowered text, each of its bytes mapped to where its character
    // starts in `text`.
    std::string lowered;
    // Lowering can change a character's length in bytes, so offsets in one text do not fit the
    // other. If a two-byte character at offset 5 becomes three bytes, this gains 5, 5, 5.
    std::vector<std::size_t> origin;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = utf8::decode(text, at).length;
        const std::string piece = normalize::normalized_name(text.substr(at, length));
        lowered += piece;
        origin.insert(origin.end(), piece.size(), at);
        at += length;
    }
    std::vector<bool> marked(text.size(), false);
    bool any = false;
    for (const std::string& cue : cues) {
        for (const auto& [start, end] : normalize::whole_phrase_spans(cue, lowered)) {
            const std::size_t from = origin[start];
            // The span's end is exclusive, so its last byte is at end - 1. Adding the full length
            // of the character there keeps the cut on a character boundary: a three-byte character
            // at 10 gives 13.
            const std::size_t last = origin[end - 1];
            const std::size_t to = last + utf8::decode(text, last).length;
            std::fill(marked.begin() + std::ptrdiff_t(from), marked.begin() + std::ptrdiff_t(to),
                      true);
            any = true;
        }
    }
    // With nothing marked, the text goes back unchanged, its spacing included.
    if (!any) return std::string(text);

    std::string kept;
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (!marked[at]) kept += text[at];
    }
    std::string cleaned;
    std::size_t start = 0;
    // Adds one word, with a single space before it unless it is the first. An empty range adds
    // nothing, so runs of white space shrink to one space and none is left at either end.
    const auto flush = [&](std::size_t end) {
        if (end > start) {
            if (!cleaned.empty()) cleaned += ' ';
            cleaned.append(kept, start, end - start);
        }
    };
    for (std::size_t at = 0; at < kept.size();) {
        const auto d = utf8::decode(kept, at);
        if (is_white_space(d.scalar)) {
            flush(at);
            start = at + d.length;
        }
        at += d.length;
    }
    flush(kept.size());
    // A removed cue can leave a space before the question mark: "milk ?" becomes "milk?". After
    // the erase, at already points to the next character to look at.
    for (std::size_t at = cleaned.find(" ?"); at != std::string::npos;
         at = cleaned.find(" ?", at)) {
        cleaned.erase(at, 1);
    }
    // If only commas and spaces are left, find_first_not_of returns npos and the whole string is
    // erased.
    cleaned.erase(0, cleaned.find_first_not_of(", "));
    // When the cues were all the question had, the original text is returned, so the caller still
    // has words to search with.
    if (normalize::has_content_words(cleaned)) return cleaned;
    return std::string(text);
}

}  // namespace quorvane_ask::planner::category
