// Collapsing a stuttered repeat of a short common word ("the the" is "the").
// Only Latin-script words merge: in other scripts a doubled word is often
// grammar, not a stutter.
#include "dictation/rules/helpers.hpp"
#include "dictation/rules/passes.hpp"
#include "dictation/rules/unicode.hpp"
#include "dictation/rules/word_lists.hpp"

namespace quorvane::dictation::rules {

namespace {

bool latin_letters_only(std::string_view core) {
    if (core.empty()) return false;
    for (std::size_t at = 0; at < core.size();) {
        const auto s = unicode::scalar_at(core, at);
        const char32_t c = s.value;
        const bool apostrophe = c == U'\'' || c == U'’';
        if (!apostrophe && !(c < 0x250 && unicode::is_alphabetic(c))) return false;
        at += s.length;
    }
    return true;
}

bool single_capital(std::string_view core) {
    if (core.empty()) return false;
    const auto s = unicode::scalar_at(core, 0);
    return s.length == core.size() && unicode::is_upper(s.value);
}

// Whether out's last token (the previous word) starts a sentence.
bool starts_sentence(const Toks& out) {
    if (out.size() < 2) return true;
    const Tok& before = out[out.size() - 2];
    const Word* w = word_in(before);
    if (w == nullptr) return true;
    if (ends_sentence(w->text())) return true;
    return w->lead == "-" && w->core().empty() && w->trail.empty();
}

}  // namespace

Toks collapse_stutters(Toks toks, std::optional<Lang> lang) {
    Toks out;
    out.reserve(toks.size());
    for (Tok& tok : toks) {
        const Word* cur = word_in(tok);
        Word* prev = out.empty() ? nullptr : word_in(out.back());
        if (cur != nullptr && prev != nullptr && prev->trail.empty() && cur->lead.empty() &&
            latin_letters_only(cur->core()) && prev->folded() == cur->folded() &&
            lists::is_stutter_word(cur->folded(), lang)) {
            // "vitamin A a day": a lone capital inside a sentence is a name.
            const bool keep_both = !starts_sentence(out) && single_capital(prev->core()) &&
                                   unicode::is_lower(unicode::first_scalar(cur->core()));
            if (!keep_both) {
                prev->trail = cur->trail;
                continue;
            }
        }
        out.push_back(std::move(tok));
    }
    return out;
}

}  // namespace quorvane::dictation::rules
