// Removing filler words, carrying their punctuation to the word before and
// their capital to the word after, and ending a sentence the speaker trailed
// off from when the next word opens a new one.
#include <string>

#include "dictation/rules/helpers.hpp"
#include "dictation/rules/passes.hpp"
#include "dictation/rules/unicode.hpp"
#include "dictation/rules/word_lists.hpp"

namespace quorvane::dictation::rules {

namespace {

// Two dots are enough, so "..." counts and a single full stop does not.
bool trails_off(std::string_view text) {
    return text.find("..") != std::string_view::npos || text.find("…") != std::string_view::npos;
}

// UM and ERM are shouted words, not hesitations.
bool all_capitals(std::string_view core) {
    std::size_t count = 0;
    bool upper = false;
    for (std::size_t at = 0; at < core.size();) {
        const auto s = unicode::scalar_at(core, at);
        if (unicode::is_lower(s.value)) return false;
        upper = upper || unicode::is_upper(s.value);
        ++count;
        at += s.length;
    }
    // A lone capital letter does not count as shouting, so a one-letter filler that opens a
    // sentence can still be dropped.
    return count >= 2 && upper;
}

// A word with an opening mark in front is kept, since dropping it would lose that mark. A trail is
// no obstacle, because drop_filler hands on what matters from it.
bool is_filler_word(const Toks& toks, std::size_t i, const Word& w, std::optional<Lang> lang) {
    if (!w.lead.empty() || w.folded().empty()) return false;
    if (!lists::is_filler(w.folded(), lang)) return false;
    if (all_capitals(w.core())) return false;
    // "uh oh" and "uh huh" say something.
    static const Pattern kUh("u+h+");
    // Punctuation after "uh" breaks the pair, so in "uh, oh" the "uh" can still go.
    if (kUh.matches(w.folded()) && w.trail.empty()) {
        if (const auto next = bare_at(toks, i + 1); next && (*next == "oh" || *next == "huh")) return false;
    }
    return true;
}

bool is_clause_punctuation(char32_t c) {
    switch (c) {
        case U'!': case U',': case U'.': case U':': case U';': case U'?': case U'…': case U'、':
        case U'，': case U'。': case U'！': case U'：': case U'；': case U'？': case U'～':
            return true;
        default:
            return false;
    }
}

// A run of text and the punctuation right after it. The text is empty when the input opens with
// punctuation.
struct Clause {
    std::string text;
    std::string punct;
};

// Punctuation that only pauses, which a dropped filler's sentence end replaces.
bool only_pauses(std::string_view punct) {
    for (std::size_t at = 0; at < punct.size();) {
        const auto s = unicode::scalar_at(punct, at);
        if (s.value != U',' && s.value != U'…' && s.value != U'，' && s.value != U'、') return false;
        at += s.length;
    }
    // Empty punctuation also gets here, so a clause with no mark can take over a sentence end.
    return true;
}

// What dropped fillers owe to the text around them. It builds up over several fillers in a row and
// is settled by the next kept word.
struct Carry {
    bool capitalize = false;
    bool trailing_off = false;
};

void keep_word(Toks& out, Word w, Carry& carry, std::optional<Lang> lang) {
    if (carry.trailing_off && lang && !out.empty()) {
        const WordSet* openers = lists::openers_of(*lang);
        // A capital alone could be a name, so the word must also be a listed sentence opener
        // before the previous sentence is closed.
        if (openers && unicode::is_upper(unicode::first_scalar(w.core())) && openers->listed(w.folded())) {
            if (Word* last = word_in(out.back())) end_sentence(last->trail, ".");
        }
    }
    if (carry.capitalize) capitalize(w);
    out.emplace_back(std::move(w));
    // Cleared even when nothing was applied, so a debt never reaches past one kept word.
    carry = Carry{};
}

void drop_filler(Toks& out, const Word& filler, Carry& carry) {
    if (unicode::is_upper(unicode::first_scalar(filler.core()))) {
        // The capital is passed on only where a sentence starts: at the beginning, after a line
        // break or after a sentence end. Elsewhere the next word keeps its own case.
        if (out.empty() || std::holds_alternative<Break>(out.back()) ||
            ends_sentence(std::get<Word>(out.back()).text())) {
            carry.capitalize = true;
        }
    }
    if (!out.empty()) {
        if (Word* last = word_in(out.back())) {
            // The mark goes in before the closers, because end_sentence would leave a trail that
            // already holds a quote alone. With a dropped "um.\"", "home" becomes "home.\"".
            if (const auto mark = sentence_end_in(filler.trail)) end_sentence(last->trail, *mark);
            last->trail += closers(filler.trail);
        }
    }
    if (trails_off(filler.trail)) carry.trailing_off = true;
}

}  // namespace

// Text in these scripts may have no spaces, so one token can hold whole sentences. It is cut into
// clauses at punctuation, and a clause is dropped only if all of its text is a filler. With B a
// filler, "A，B。" becomes "A。".
std::string drop_cjk_fillers(std::string_view text, std::optional<Lang> lang) {
    std::vector<Clause> clauses;
    for (std::size_t at = 0; at < text.size();) {
        const auto s = unicode::scalar_at(text, at);
        const std::string_view piece = text.substr(at, s.length);
        if (is_clause_punctuation(s.value)) {
            if (clauses.empty()) clauses.emplace_back();
            clauses.back().punct.append(piece);
        } else {
            // Text that follows punctuation starts a new clause.
            if (clauses.empty() || !clauses.back().punct.empty()) clauses.emplace_back();
            clauses.back().text.append(piece);
        }
        at += s.length;
    }
    std::vector<Clause> kept;
    for (std::size_t i = 0; i < clauses.size(); ++i) {
        const Clause& c = clauses[i];
        if (!lists::is_filler(fold(c.text), lang)) {
            kept.push_back(c);
            continue;
        }
        std::optional<std::string_view> mark = sentence_end_in(c.punct);
        // Trailing off becomes a full stop only in the last clause; earlier on, more text follows
        // and the dots simply go.
        if (!mark && i + 1 == clauses.size() && trails_off(c.punct)) mark = "。";
        if (mark && !kept.empty() && only_pauses(kept.back().punct)) kept.back().punct = std::string(*mark);
    }
    std::string out;
    for (const Clause& c : kept) out.append(c.text).append(c.punct);
    return out;
}

Toks drop_fillers(Toks toks, std::optional<Lang> lang) {
    Toks out;
    out.reserve(toks.size());
    Carry carry;
    for (std::size_t i = 0; i < toks.size(); ++i) {
        if (const Break* b = std::get_if<Break>(&toks[i])) {
            // A line break ends the trailed-off sentence whatever the next word is. An owed
            // capital is kept for the first word after the break.
            if (carry.trailing_off && !out.empty()) {
                if (Word* last = word_in(out.back())) end_sentence(last->trail, ".");
            }
            out.emplace_back(*b);
            carry.trailing_off = false;
            continue;
        }
        Word& w = std::get<Word>(toks[i]);
        if (has_kana_or_ideograph(w.core())) {
            std::string rest = drop_cjk_fillers(w.text(), lang);
            // The whole token was filler, so nothing is added and the carry waits for the next
            // word.
            if (rest.empty()) continue;
            keep_word(out, Word::parse(rest), carry, lang);
            continue;
        }
        if (is_filler_word(toks, i, w, lang)) {
            drop_filler(out, w, carry);
            continue;
        }
        // Moving the word out is fine here, because is_filler_word looks only at the current token
        // and the one after it.
        keep_word(out, std::move(w), carry, lang);
    }
    // No next word will settle the debt, so the sentence is closed here: "home um..." gives
    // "home.".
    if (carry.trailing_off && !out.empty()) {
        if (Word* last = word_in(out.back())) end_sentence(last->trail, ".");
    }
    return out;
}

}  // namespace quorvane::dictation::rules
