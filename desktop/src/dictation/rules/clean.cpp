/*
 * Turns raw text into words and line breaks, sends that list through the cleaning passes by value,
 * and joins it again. The order of the passes matters, since a later one sees the tokens an
 * earlier one left.
 */
#include "dictation/rules/clean.hpp"

#include "dictation/rules/passes.hpp"
#include "dictation/rules/unicode.hpp"

namespace quorvane::dictation::rules {

Toks tokenize(std::string_view text) {
    Toks toks;
    toks.reserve(text.size() / 5 + 1);
    int line_feeds = 0;
    std::size_t start = std::string_view::npos;
    auto end_word = [&](std::size_t at) {
        if (start == std::string_view::npos) return;
        // A break is added only between two words, so line feeds at either end vanish: "a\n\nb"
        // gives a, Break{2}, b.
        if (line_feeds > 0 && !toks.empty()) toks.emplace_back(Break{line_feeds});
        toks.emplace_back(Word::parse(text.substr(start, at - start)));
        start = std::string_view::npos;
        line_feeds = 0;
    };
    for (std::size_t at = 0; at < text.size();) {
        const auto s = unicode::scalar_at(text, at);
        if (unicode::is_white_space(s.value)) {
            end_word(at);
            if (s.value == U'\n') ++line_feeds;
        } else if (start == std::string_view::npos) {
            start = at;
        }
        at += s.length;
    }
    // The last word has no white space after it to close it.
    end_word(text.size());
    return toks;
}

std::string render(const Toks& toks) {
    std::string out;
    bool after_word = false;
    for (const Tok& tok : toks) {
        if (const Word* w = word_in(tok)) {
            if (after_word) out.push_back(' ');
            out.append(w->lead).append(w->core()).append(w->trail);
            after_word = true;
        } else {
            // A pass may leave a break in front, so it is skipped while nothing has been written.
            if (!out.empty()) out.append(static_cast<std::size_t>(std::get<Break>(tok).n), '\n');
            after_word = false;
        }
    }
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

Cleaned clean(std::string_view raw, std::optional<std::string_view> language) {
    const std::optional<Lang> lang = Lang::of(language);
    Toks toks = tokenize(raw);
    // Fillers go first, so that equal words with a filler between them are neighbours when
    // stutters are collapsed.
    toks = drop_fillers(std::move(toks), lang);
    toks = collapse_stutters(std::move(toks), lang);
    if (lang) {
        if (lang->id == Lang::en) toks = write_numbers(std::move(toks));
        toks = spoken_commands(std::move(toks), *lang);
    }
    toks = collapse_stutters(std::move(toks), lang);
    return Cleaned{render(toks)};
}

}  // namespace quorvane::dictation::rules
