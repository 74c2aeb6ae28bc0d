/*
 * Reduces a question to the words that name its subject and turns such words into search terms.
 * `topic` blanks the question's own phrasing and an explicit year, strips scaffolding from Han and
 * Kana runs, and hands the rest to the planner for its terms. Those are then filtered, put in
 * question order, trimmed of Hangul particles and given back the question's spelling.
 * `search_terms` works the other way on Hangul words, adding forms with a particle that the
 * question used and stems that the known words support.
 */
#include <algorithm>
#include <set>

#include "localization/text.hpp"
#include "planner/normalize.hpp"
#include "planner/phrase_spans.hpp"
#include "planner/question_classes.hpp"
#include "planner/topic_terms.hpp"
#include "planner/words.hpp"
#include "quorvane_ask/readall/recognition.hpp"
#include "quorvane_support/utf8.hpp"
#include "readall/window.hpp"
#include "readall/words.hpp"
#include "search/script.hpp"

namespace quorvane_ask::readall::plan {

namespace {

namespace utf8 = quorvane_support::utf8;
using localization::text::is_alphanumeric;
using search::script::Script;

// Above ASCII a digit is a character that is alphanumeric without being alphabetic; nothing from
// 0x80 to 0xB1 counts.
bool is_digit(char32_t c) {
    if (c < 0x80) return c >= '0' && c <= '9';
    return c >= 0xB2 && is_alphanumeric(c) && !localization::text::is_alphabetic(c);
}

// The cues whose phrasing is the question's, not its topic.
std::vector<const Cue*> phrasing_cues(const LangTables& tables) {
    // The pointers reach into `tables`, which must outlive the returned list.
    std::vector<const Cue*> out;
    const auto all = [&out](const Cues& cues) {
        for (const Cue& cue : cues) out.push_back(&cue);
    };
    // For `when` and `frames`, a cue that is not a list of words is left out, so its text stays in
    // the topic.
    const auto words_only = [&out](const Cues& cues) {
        for (const Cue& cue : cues) {
            if (std::holds_alternative<std::vector<Cue::Word>>(cue.form)) out.push_back(&cue);
        }
    };
    for (const auto& [measure, cues] : tables.measures) all(cues);
    all(tables.this_year);
    all(tables.since);
    words_only(tables.when);
    all(tables.price_superlatives);
    words_only(tables.frames);
    all(tables.aux_frames);
    return out;
}

// Han and Kana chunks lose their scaffolding; other text stays.
std::string without_unspaced_scaffolding(std::string_view text, const Rows& phrases) {
    std::string out;
    std::string chunk;
    // The script is judged for one alphanumeric run at a time, so a Han run beside a Latin word is
    // stripped without touching that word.
    const auto flush = [&] {
        const Script script = Script::dominant(chunk);
        out += (script == Script::Han || script == Script::Kana)
                   ? planner::v2::strip_unspaced_scaffolding(chunk, phrases)
                   : chunk;
        chunk.clear();
    };
    for (std::size_t at = 0; at < text.size();) {
        const auto d = utf8::decode(text, at);
        if (is_alphanumeric(d.scalar)) {
            chunk.append(text.substr(at, d.length));
        } else {
            flush();
            out.append(text.substr(at, d.length));
        }
        at += d.length;
    }
    // A text that ends in a letter still has its last run pending here; without this call it would
    // be lost.
    flush();
    return out;
}

}  // namespace

// The first particle that fits wins, so the order of `particles` decides between two that end
// alike. Words not mainly Hangul come back unchanged.
std::string trim_hangul_particle(std::string_view word, const Rows& particles, bool last) {
    if (Script::dominant(word) != Script::Hangul) return std::string(word);
    const std::size_t length = utf8::scalar_count(word);
    for (const auto& particle : particles) {
        // These two are cut from the last word alone; `search_terms` later has its own rules for
        // them.
        if (!last && (particle == "이" || particle == "가")) continue;
        if (particle.empty() || !word.ends_with(particle)) continue;
        // At least two characters must remain: a three-character word can lose a one-character
        // particle, a two-character word cannot.
        if (length < utf8::scalar_count(particle) + 2) continue;
        return std::string(word.substr(0, word.size() - particle.size()));
    }
    return std::string(word);
}

std::optional<std::vector<std::string>> topic(std::string_view blanked, std::string_view untouched,
                                              std::string_view question, AskLanguage language,
                                              const LangTables& tables) {
    const std::string_view language_code = code(language);
    const auto phrases = planner::v2::question_phrase_spans(blanked, untouched, language);
    Spans out;
    for (const Cue* cue : phrasing_cues(tables)) {
        for (const auto& [s, e] : occurrences(blanked, *cue)) {
            // A cue wholly inside a question phrase is not blanked here, nor is one in a cue-free
            // word or a "resume" that means a CV, since there it belongs to the subject.
            const bool in_phrase = std::any_of(
                phrases.begin(), phrases.end(),
                [s = s, e = e](const auto& p) { return p.first <= s && p.second >= e; });
            if (in_phrase || planner::v2::inside_cue_free_word(blanked, s, language_code) ||
                planner::v2::resume_is_a_cv(blanked, s, language)) {
                continue;
            }
            out.emplace_back(s, e);
        }
    }
    if (const auto year = explicit_year(blanked)) out.push_back(year->digits);
    // Blanking comes first, so the scaffolding pass and the term reader no longer see the cues or
    // the year.
    const std::string stripped =
        without_unspaced_scaffolding(blank(blanked, out), *tables.scaffolding_phrases);

    const auto terms_text = planner::v2::broad_topic_terms_of(stripped, untouched, language);
    if (!terms_text) return std::nullopt;
    // The set drops repeated terms but loses their order, which the sort below restores.
    std::set<std::string> terms;
    for (const auto piece : planner::words::split(*terms_text, ' ')) terms.emplace(piece);

    const auto& scaffolding = planner::v2::topic_scaffolding().at(language);
    const std::set<std::string> parts =
        planner::v2::whole_word_parts(scaffolding.whole_words, stripped);
    // A scaffolding word is dropped unless it is listed in `parts`, the whole-word parts found in
    // the stripped text. Pure numbers and period words are dropped either way.
    const auto keep = [&](const std::string& term) {
        if (term.empty()) return false;
        if (!parts.count(term) && tables.scaffolding_words->count(term)) return false;
        const std::u32string chars = utf8::to_utf32(term);
        if (std::all_of(chars.begin(), chars.end(), is_digit)) return false;
        return !is_period_word(term);
    };
    std::vector<std::string> kept;
    for (const auto& term : terms) {
        if (keep(term)) kept.push_back(term);
    }
    if (kept.empty()) return std::nullopt;
    // Terms are ordered by where they first occur in the stripped text. One that does not occur
    // there gets `npos` and goes to the end, and ties keep the set's order.
    std::stable_sort(kept.begin(), kept.end(),
                     [&stripped](const std::string& a, const std::string& b) {
                         return stripped.find(a) < stripped.find(b);
                     });

    std::vector<std::string> words;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        std::string word =
            trim_hangul_particle(kept[i], compiled().hangul_particles, i + 1 == kept.size());
        // Cutting a particle can leave a scaffolding or period word, so the shorter form has to
        // pass the same filter again.
        if (keep(word)) words.push_back(std::move(word));
    }
    if (words.empty()) return std::nullopt;

    // Maps each lower-cased run of the question to the way it was typed; when a word occurs in two
    // spellings, the later one wins. A trimmed word with no run of its own keeps its present form.
    std::map<std::string, std::string> spelling;
    std::string run;
    const auto note = [&] {
        if (!run.empty()) spelling[localization::text::lower(run)] = run;
        run.clear();
    };
    for (std::size_t at = 0; at < question.size();) {
        const auto d = utf8::decode(question, at);
        if (is_alphanumeric(d.scalar)) {
            run.append(question.substr(at, d.length));
        } else {
            note();
        }
        at += d.length;
    }
    note();
    for (auto& word : words) {
        if (const auto found = spelling.find(word); found != spelling.end()) word = found->second;
    }
    return words;
}

// The result keeps the order in which terms are added and holds no duplicates. Text not mainly
// Hangul yields just its lower-cased word.
std::vector<std::string> search_terms(std::string_view topic_text, std::string_view question,
                                      const std::map<std::string, std::int64_t>& known_words) {
    std::set<std::string> question_words;
    {
        const std::string n = planner::normalize::normalized(question);
        std::string run;
        for (std::size_t at = 0; at <= n.size();) {
            const auto d = at < n.size() ? utf8::decode(n, at) : utf8::Decoded{0, 1, true};
            if (at < n.size() && is_alphanumeric(d.scalar)) {
                run.append(n, at, d.length);
            } else if (!run.empty()) {
                question_words.insert(run);
                run.clear();
            }
            at += d.length;
        }
    }
    const Rows& particles = compiled().hangul_particles;
    // A stem counts as known if it, or it with a particle other than these two, is among the known
    // words.
    const auto known_stem = [&](const std::string& s) {
        if (known_words.count(s)) return true;
        return std::any_of(particles.begin(), particles.end(), [&](const std::string& p) {
            return p != "이" && p != "가" && known_words.count(s + p);
        });
    };
    std::vector<std::string> out;
    const auto add = [&out](const std::string& term) {
        if (std::find(out.begin(), out.end(), term) == out.end()) out.push_back(term);
    };
    for (const auto piece : planner::words::split(topic_text, ' ')) {
        if (piece.empty()) continue;
        const std::string w = localization::text::lower(piece);
        if (Script::dominant(w) != Script::Hangul) {
            add(w);
            continue;
        }
        std::vector<std::string> forms;
        for (const char* particle : {"이", "가"}) {
            if (question_words.count(w + particle)) forms.push_back(w + particle);
        }
        // The question wrote the word just with the ending, which may belong to the word itself.
        // For "고양" out of "고양이", the full "고양이" is added first and "고양" follows only if it is a
        // known stem.
        if (!forms.empty() && !question_words.count(w)) {
            for (const auto& form : forms) add(form);
            if (known_stem(w)) add(w);
            continue;
        }
        add(w);
        for (const auto& form : forms) add(form);
        // The reverse case: the word still carries the ending. More than two characters are
        // required so that the stem keeps at least two. Both endings have the same byte length, so
        // one size serves for either.
        if (utf8::scalar_count(w) > 2 && (w.ends_with("이") || w.ends_with("가"))) {
            const std::string stem = w.substr(0, w.size() - std::string_view("이").size());
            if (known_stem(stem)) add(stem);
        }
    }
    return out;
}

}  // namespace quorvane_ask::readall::plan
