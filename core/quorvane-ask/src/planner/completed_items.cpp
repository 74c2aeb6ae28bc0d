/*
 * Judges whether a question about finished work names a particular thing or asks about finished
 * work in general. The cues found in the text select language columns, and prepared then replaces
 * completed and recap phrases with one-character marks. A reader for each kind of script looks for
 * an object around those marks, after period phrases are removed so that a date is not taken for
 * one. The result is true as soon as one column finds an object, and false when there is no cue.
 */
#include "planner/completed_items.hpp"

#include <algorithm>
#include <optional>

#include "document/lazy.hpp"
#include "panic.hpp"
#include "planner/bare_window.hpp"
#include "planner/conversation.hpp"
#include "planner/normalize.hpp"
#include "planner/phrases.hpp"
#include "planner/status_chars.hpp"
#include "planner/status_columns.hpp"
#include "planner/vocab.hpp"
#include "quorvane_ask/ask_language.hpp"
#include "quorvane_ask/localization/detect.hpp"

namespace quorvane_ask::planner::status {

namespace {

constexpr std::string_view kPhrases = "data/planner-phrases.json";

using quorvane_support::utf8::decode;

// Covers the ideographic full stop and the fullwidth question and exclamation marks besides the
// ASCII signs. A comma does not end a clause; it is a phrase break.
bool is_clause_end(char32_t c) {
    return c == U'.' || c == U'!' || c == U'?' || c == U';' || c == U'\u3002' || c == U'\uff1f' ||
           c == U'\uff01';
}

// These signs separate phrases inside a clause. A plain hyphen is not among them, though the en
// and em dashes are.
bool is_phrase_break(char32_t c) {
    return c == U',' || c == U'&' || c == U'(' || c == U')' || c == U'+' || c == U'/' ||
           c == U':' || c == U'\u2013' || c == U'\u2014' || c == U'\u3001' || c == U'\uff0c';
}

bool holds_cue(const Column& column, std::string_view text) {
    const auto& whole = phrases().completed_whole_words.values;
    for (const auto& cue : column.cues) {
        if (cue.empty()) continue;
        // A cue listed as a whole word has to stand by itself, so "done" would not be found inside
        // "abandoned". Any other cue counts as a substring, which scripts without spaces need.
        const bool whole_word = std::find(whole.begin(), whole.end(), cue) != whole.end();
        if (whole_word ? !normalize::whole_phrase_spans(cue, text).empty()
                       : text.find(cue) != std::string_view::npos) {
            return true;
        }
    }
    return false;
}

// The pointers refer to the shared columns and keep their table order.
std::vector<const Column*> cued_columns(std::string_view text) {
    std::vector<const Column*> out;
    for (const Column& column : columns()) {
        if (holds_cue(column, text)) out.push_back(&column);
    }
    return out;
}

std::string prepared(std::string_view normalized) {
    // The order of the three steps decides what a passage becomes. Completed phrases are marked
    // before recap phrases, so words that both could claim end up as a cue mark.
    std::string text = ordinals().replace_all(normalized, " ");
    for (const Regex& stripper : completed_strippers()) {
        text = stripper.replace_all(text, std::string(1, kCueMark));
    }
    for (const Regex& stripper : recap_strippers()) {
        text = stripper.replace_all(text, std::string(1, kRecapMark));
    }
    return text;
}

// True if at least one character is not a lone jamo. A word such as "ㅋㅋ" gives false, as does an
// empty one, and so cannot pass for an object.
bool outside_jamo(std::string_view word) {
    for (std::size_t at = 0; at < word.size();) {
        const auto d = decode(word, at);
        if (!chars::is_compatibility_jamo(d.scalar)) return true;
        at += d.length;
    }
    return false;
}

// The object particle `particle` may follow `syllable`: "을" and "과" after a
// final consonant, "를" and "와" after none, any other after anything.
bool particle_fits(std::string_view particle, char32_t syllable) {
    // The syllable "책" ends in a consonant and takes "을"; "나" ends in a vowel and takes "를". A
    // mismatch suggests that the ending belongs to the word itself.
    if (particle == "을" || particle == "과") return chars::has_final_consonant(syllable);
    if (particle == "를" || particle == "와") return !chars::has_final_consonant(syllable);
    return true;
}

bool reads_hangul(const Reader& reader, std::string_view prepared_text) {
    const std::string text = bare_window::strip_periods(prepared_text);
    const std::string mark(1, kCueMark);
    std::vector<std::string> tokens;
    std::string run;
    for (std::size_t at = 0; at < text.size();) {
        const auto d = decode(text, at);
        // The mark becomes a token of its own, even when it touches a word. Other characters that
        // are not part of a word just end the run and leave no token, so a word and a mark with a
        // comma between them still count as neighbours.
        if (d.scalar == static_cast<char32_t>(kCueMark)) {
            if (!run.empty()) tokens.push_back(std::move(run));
            run.clear();
            tokens.push_back(mark);
        } else if (chars::is_word_char(d.scalar)) {
            run.append(text, at, d.length);
        } else if (!run.empty()) {
            tokens.push_back(std::move(run));
            run.clear();
        }
        at += d.length;
    }
    if (!run.empty()) tokens.push_back(std::move(run));

    const Column& column = reader.column();
    for (std::size_t i = 0; i + 1 < tokens.size(); ++i) {
        const std::string& t = tokens[i];
        // First pattern: a word with an object particle directly before the cue. The loop stops
        // one token short because each step reads the following one.
        if (tokens[i + 1] != mark || t == mark) continue;
        for (const auto& p : column.object_particles) {
            if (p.empty() || t.size() <= p.size() || t.compare(t.size() - p.size(), p.size(), p))
                continue;
            // Steps back from the particle to the start of the character before it. For "책을", 6
            // bytes with a 3-byte particle, this starts at byte 2 and lands on 0, where "책"
            // begins.
            const std::size_t before =
                quorvane_support::utf8::floor_boundary(t, t.size() - p.size() - 1);
            const char32_t s = decode(t, before).scalar;
            if (!chars::is_hangul_syllable(s) || !particle_fits(p, s)) continue;
            if (outside_jamo(t) && !reader.is_hangul_scaffolding(t)) return true;
            // The particle fits but the word is no object, so no further particle is tried on it.
            break;
        }
    }
    for (std::size_t i = 0; i + 1 < tokens.size(); ++i) {
        const std::string& t = tokens[i];
        const std::string& u = tokens[i + 1];
        // Second pattern: a word directly after the cue or after a determiner, with no particle
        // needed.
        if (!(t == mark || column.determiner_set.count(t)) || u == mark) continue;
        if (outside_jamo(u) && !reader.is_hangul_scaffolding(u)) return true;
    }
    return false;
}

bool reads_unspaced(const Reader& reader, std::string_view prepared_text,
                    const std::vector<std::string>& category_words) {
    // Compounds are taken out between the two strip steps, while the question fillers are still in
    // the text.
    const std::string text = bare_window::strip_cjk_fillers(reader.column().without_compounds(
        bare_window::strip_periods(prepared_text), category_words));
    return reader.unspaced_objects(text);
}

// The two vectors run in parallel: breaks[i] belongs to words[i].
struct Segment {
    std::vector<std::string> words;
    std::vector<bool> breaks;  // a phrase break follows the word
};

Segment split_segment(std::string_view text) {
    Segment out;
    std::size_t start = std::string_view::npos;
    for (std::size_t at = 0; at <= text.size();) {
        // The loop runs one step past the end with a made-up character that is no word character,
        // so a word reaching the end of the text is still stored.
        const auto d =
            at < text.size() ? decode(text, at) : quorvane_support::utf8::Decoded{0, 1, true};
        const bool word = at < text.size() && chars::is_word_char(d.scalar);
        if (word && start == std::string_view::npos) start = at;
        if (!word && start != std::string_view::npos) {
            out.words.emplace_back(text.substr(start, at - start));
            out.breaks.push_back(false);
            start = std::string_view::npos;
        }
        // A break is noted on the last stored word, even with a space between them: "milk , eggs"
        // gives breaks {true, false}. A break before the first word is dropped.
        if (!word && at < text.size() && is_phrase_break(d.scalar) && !out.breaks.empty()) {
            out.breaks.back() = true;
        }
        at += d.length;
    }
    return out;
}

// Counts graphemes, so a word of several-byte characters is not taken for longer than it reads.
bool long_enough(std::string_view word) {
    return normalize::grapheme_count(word) >= vocab().has_content_words.min_token_length;
}

bool is_conjunction(const Column& column, const std::string& word) {
    return std::find(column.conjunctions.begin(), column.conjunctions.end(), word) !=
           column.conjunctions.end();
}

// A short phrase headed by a generic noun ("project tasks") names nothing
// by itself; a phrase joined to it by a break or a conjunction may.
bool looks_past(const Reader& reader, const Segment& seg, std::size_t j) {
    const Column& column = reader.column();
    const auto& w = seg.words;
    const std::size_t n = w.size();
    // Generic means one to three words in [from, end), the last of them a listed noun. Without a
    // noun list, no phrase is generic.
    const auto generic = [&](std::size_t from, std::size_t end) {
        return end - from <= 3 && !column.nouns.empty() && end > from &&
               column.nouns.count(w[end - 1]);
    };
    const std::size_t e = reader.phrase_end(w, seg.breaks, j);
    if (!generic(j, e)) return true;
    if (e >= n) return false;
    std::size_t a = e;
    for (;;) {
        std::optional<std::size_t> joint;
        // Starts at the phrase's last word, since the break that joins the next phrase is stored
        // on it. The generic test has ensured that a is at least 1 here.
        for (std::size_t x = a - 1; x < n; ++x) {
            if (seg.breaks[x] || is_conjunction(column, w[x])) {
                joint = x;
                break;
            }
        }
        if (!joint) return false;
        a = *joint + 1;
        if (a >= n) return false;
        while (a < n && (is_conjunction(column, w[a]) || column.articles.count(w[a]))) ++a;
        if (a >= n) return false;
        const std::size_t s = a;
        const std::size_t e2 = reader.phrase_end(w, seg.breaks, s);
        // Finds the end of the joined phrase: before the next conjunction, or after the word that
        // carries a break or is the last.
        std::size_t k = s;
        while (k < n) {
            if (is_conjunction(column, w[k])) break;
            if (seg.breaks[k] || k + 1 == n) {
                ++k;
                break;
            }
            ++k;
        }
        if (!generic(s, e2)) {
            // Suppose "tasks and kitchen sink" has its first phrase end at 1. The joint is then
            // "and" at 1, s is 2 and k is 4, so "kitchen" and "sink" are tested, and one that is
            // no scaffolding and long enough decides.
            for (std::size_t x = s; x < k; ++x) {
                if (!reader.is_scaffolding(w[x]) && long_enough(w[x])) return true;
            }
        }
        // Moves at least one word on, even if phrase_end returned s, so the loop comes to an end.
        a = std::max(s + 1, e2);
        if (a >= n) return false;
    }
}

bool names_object(const Reader& reader, const Segment& seg) {
    const Column& column = reader.column();
    const auto& w = seg.words;
    const std::size_t n = w.size();
    for (std::size_t i = 0; i < n; ++i) {
        std::optional<std::size_t> j;
        std::size_t longest = 0;
        for (const auto& det : column.determiner_words) {
            // Keeps the longest determiner that starts at i. The size check comes before
            // std::equal, which would otherwise read past the last word.
            if (det.empty() || i + det.size() > n || det.size() <= longest) continue;
            if (std::equal(det.begin(), det.end(), w.begin() + static_cast<std::ptrdiff_t>(i))) {
                longest = det.size();
            }
        }
        if (longest) {
            // Skips at most one preposition and then one article. In "which of the reports", with
            // those words listed, the determiner ends at 1, and "of" and "the" move the candidate
            // to "reports" at 3.
            std::size_t at = i + longest;
            if (at < n && column.prepositions.count(w[at])) ++at;
            if (at < n && column.articles.count(w[at])) ++at;
            j = at;
        } else if (column.articles.count(w[i])) {
            // An article after a preposition, as in "in the kitchen", opens a place or
            // circumstance and gives no candidate.
            if (!(i > 0 && column.prepositions.count(w[i - 1]))) j = i + 1;
        }
        if (!j || *j >= n) continue;
        const std::string& candidate = w[*j];
        // A rejected candidate does not end the search; a later word may still open another
        // phrase.
        if (reader.is_scaffolding(candidate) || !long_enough(candidate)) continue;
        if (!column.looks_past_noun_heads || looks_past(reader, seg, *j)) return true;
    }
    return false;
}

bool reads_spaced(const Reader& reader, std::string_view prepared_text) {
    const std::string text =
        bare_window::strip_cjk_fillers(bare_window::strip_periods(prepared_text));
    std::vector<std::string_view> clauses;
    std::size_t start = 0;
    for (std::size_t at = 0; at < text.size();) {
        const auto d = decode(text, at);
        if (is_clause_end(d.scalar)) {
            clauses.push_back(std::string_view(text).substr(start, at - start));
            start = at + d.length;
        }
        at += d.length;
    }
    clauses.push_back(std::string_view(text).substr(start));
    for (std::string_view clause : clauses) {
        // An object has to share its clause with a cue. In "what did i finish? the weather is
        // nice", the second clause is passed over.
        if (clause.find(kCueMark) == std::string_view::npos) continue;
        std::size_t from = 0;
        // Runs to clause.size() inclusive so that the piece after the last mark is read too. Going
        // byte by byte relies on both marks being single-byte characters, which cannot occur
        // inside a longer UTF-8 sequence.
        for (std::size_t at = 0; at <= clause.size(); ++at) {
            if (at < clause.size() && clause[at] != kCueMark && clause[at] != kRecapMark) continue;
            if (names_object(reader, split_segment(clause.substr(from, at - from)))) return true;
            from = at + 1;
        }
    }
    return false;
}

}  // namespace

const std::vector<Regex>& completed_strippers() {
    static document::Lazy<std::vector<Regex>> cell("status-completed-strippers", kPhrases, [] {
        auto out = strippers(longest_first(phrases().completed_phrases), StripperForm::Status);
        // The whole-word cues follow the longer phrase list, so prepared replaces complete phrases
        // before it looks for single words inside what remains.
        for (const auto& word : phrases().completed_whole_words.values) {
            auto compiled = Regex::compile("\\b" + Regex::escape(word) + "\\b");
            if (!compiled)
                throw Panic("an escaped literal is a valid pattern: " + compiled.error());
            out.push_back(std::move(*compiled));
        }
        return out;
    });
    return cell.get();
}

const std::vector<Regex>& recap_strippers() {
    static document::Lazy<std::vector<Regex>> cell("status-recap-strippers", kPhrases, [] {
        return strippers(longest_first(phrases().recap_phrases), StripperForm::Status);
    });
    return cell.get();
}

// Lists the language of each column with a cue in the text, in table order. Nothing is narrowed
// down here, so a cue shared by two languages yields both.
std::vector<std::string> completed_cue_languages(std::string_view normalized) {
    std::vector<std::string> out;
    for (const Column* column : cued_columns(normalized)) out.push_back(column->language);
    return out;
}

bool completed_names_an_object(std::string_view normalized,
                               const std::vector<AskCategoryRef>& categories) {
    std::vector<const Column*> cued = cued_columns(normalized);
    if (cued.empty()) return false;
    bool unsettled = false;
    // Language detection runs only when several columns claim the text. If the detected language
    // is among them, its column alone is read.
    if (cued.size() > 1) {
        const std::string_view detected =
            code(localization::detect_question_with(normalized, std::nullopt));
        const auto own = std::find_if(cued.begin(), cued.end(),
                                      [&](const Column* c) { return c->language == detected; });
        if (own != cued.end()) {
            cued = {*own};
        } else {
            // Detection did not pick any of the cued columns, so each is tried in turn and is told
            // about the others.
            unsettled = true;
        }
    }
    const std::vector<std::string> category_words = resolved_category_names(normalized, categories);
    const std::string text = prepared(normalized);
    for (const Column* column : cued) {
        // Stays empty when a single column is left, so its reader works with that column's words
        // alone.
        std::vector<const Column*> others;
        if (unsettled) {
            for (const Column* other : cued) {
                if (other != column) others.push_back(other);
            }
        }
        const Reader reader(*column, std::move(others), category_words);
        bool named = false;
        switch (column->script) {
            case ColumnScript::Hangul:
                named = reads_hangul(reader, text);
                break;
            case ColumnScript::Unspaced:
                named = reads_unspaced(reader, text, category_words);
                break;
            case ColumnScript::Spaced:
                named = reads_spaced(reader, text);
                break;
        }
        // One column that finds an object is enough, even if the readers of other languages would
        // find none.
        if (named) return true;
    }
    return false;
}

}  // namespace quorvane_ask::planner::status
