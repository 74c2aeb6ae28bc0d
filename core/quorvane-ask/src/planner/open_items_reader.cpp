/*
 * Reads which topic a question about open work is limited to, and returns it as alternatives, each
 * a list of words, or nullopt when no topic can be relied on. open_items_topic replaces stock
 * phrases with a recap mark, cuts the text at those marks, and turns each piece into Words that
 * read_segment walks from left to right. read_segment passes markers to read_marker, clauses to
 * read_clause and Hangul words to read_korean, and each returns the index where reading resumes.
 * They share one OpenReader, whose word lists must be filled before the first segment is read. A
 * thrown Doubt discards the whole reading, including alternatives already collected.
 */
#include <algorithm>
#include <set>

#include "document/lazy.hpp"
#include "localization/text.hpp"
#include "planner/bare_window.hpp"
#include "planner/completed_items.hpp"
#include "planner/conversation.hpp"
#include "planner/normalize.hpp"
#include "planner/phrase_spans.hpp"
#include "planner/phrases.hpp"
#include "planner/status_chars.hpp"
#include "planner/status_columns.hpp"
#include "planner/topic_terms.hpp"
#include "planner/trim.hpp"
#include "planner/vocab.hpp"
#include "planner/words.hpp"
#include "quorvane_ask/localization/detect.hpp"
#include "quorvane_ask/planner/open_items_topic.hpp"
#include "quorvane_ask/rerank/guards.hpp"

namespace quorvane_ask::planner::status {

namespace {

using quorvane_support::utf8::decode;
using Rows = std::vector<std::string>;

// A language without an entry reads as an empty list. The empty list is static because callers
// hold the returned reference.
const Rows& rows_of(const v2::RowsByKey& table, const std::string& language) {
    static const Rows none;
    const auto found = table.find(language);
    return found == table.end() ? none : found->second;
}

bool in(const Rows& rows, std::string_view word) {
    return std::find(rows.begin(), rows.end(), word) != rows.end();
}

bool starts_hangul(std::string_view w) {
    if (w.empty()) return false;
    const char32_t c = decode(w, 0).scalar;
    return c >= 0xAC00 && c <= 0xD7AF;
}

// The 0 returned for an empty word lies outside the Hangul range, so particle_fits rejects it.
char32_t last_char(std::string_view w) {
    if (w.empty()) return 0;
    // The last byte may sit inside a multi-byte character, so the index is moved back to that
    // character's start before decoding.
    return decode(w, quorvane_support::utf8::floor_boundary(w, w.size() - 1)).scalar;
}

// Merges the rows of every language, not just the question's, so a word listed for one language
// counts as scaffolding in all of them.
const std::set<std::string>& open_words() {
    static document::Lazy<std::set<std::string>> cell(
        "status-open-words", "data/planner-v2.json", [] {
            const auto& status = v2::v2_phrases().status_scaffolding;
            std::set<std::string> out;
            for (const auto& [language, rows] : status.open.words)
                out.insert(rows.begin(), rows.end());
            for (const auto& [language, c] : status.completed) {
                for (const Rows* rows :
                     {&c.words, &c.nouns, &c.conjunctions, &c.articles, &c.prepositions}) {
                    out.insert(rows->begin(), rows->end());
                }
                for (const auto& row : c.determiners) {
                    // Lookups are made with single words, so a determiner containing a space could
                    // never match and is left out.
                    if (row.find(' ') == std::string::npos) out.insert(row);
                }
            }
            return out;
        });
    return cell.get();
}

const std::vector<Regex>& open_work_strippers() {
    static document::Lazy<std::vector<Regex>> cell(
        "status-open-work-strippers", "data/planner-phrases.json",
        [] { return strippers(longest_first(phrases().open_work_phrases), StripperForm::Status); });
    return cell.get();
}

// One word plus what surrounds it. The flag glued describes the gap before the word, and the other
// flags describe the gap after it. A comma also sets brk, but a sentence end does not.
struct Word {
    std::string text;
    bool glued = false;
    bool brk = false;
    bool comma = false;
    bool sentence_end = false;
    bool hyphen = false;
    bool possessive_end = false;
};

bool gap_has(std::string_view gap, std::u32string_view marks) {
    for (std::size_t at = 0; at < gap.size();) {
        const auto d = decode(gap, at);
        if (marks.find(d.scalar) != std::u32string_view::npos) return true;
        at += d.length;
    }
    return false;
}

// Works in three passes: collect runs of word characters, rejoin some English runs split by an
// apostrophe, then derive the flags from the gaps between the runs that remain. The gaps are only
// meaningful after the rejoining, so the order matters.
std::vector<Word> segment_words(std::string_view seg, bool english) {
    struct Run {
        std::size_t start, end;
    };
    std::vector<Run> runs;
    for (std::size_t at = 0; at < seg.size();) {
        const auto d = decode(seg, at);
        if (!chars::is_word_char(d.scalar)) {
            at += d.length;
            continue;
        }
        const std::size_t start = at;
        while (at < seg.size()) {
            const auto e = decode(seg, at);
            if (!chars::is_word_char(e.scalar)) break;
            at += e.length;
        }
        runs.push_back({start, at});
    }
    const auto apostrophe_at = [&](std::size_t at, std::size_t& length) {
        if (at >= seg.size()) return false;
        const auto d = decode(seg, at);
        length = d.length;
        return normalize::is_apostrophe(d.scalar);
    };
    // Stops a letter that already hangs on an apostrophe from joining forward as well: in
    // "rock'n'roll" the "n" is glued to "rock", so all three runs stay separate.
    const auto glued_to_previous = [&](const std::vector<Run>& kept, std::size_t start) {
        if (kept.empty()) return false;
        std::size_t length = 0;
        return apostrophe_at(kept.back().end, length) && kept.back().end + length == start;
    };
    std::vector<Run> merged;
    for (std::size_t k = 0; k < runs.size(); ++k) {
        const Run r = runs[k];
        const std::string_view text = seg.substr(r.start, r.end - r.start);
        std::size_t length = 0;
        // Rejoins a single letter with the word after its apostrophe, so "o'clock" becomes one
        // word instead of "o" and "clock". The letter "i" is excluded because it starts
        // contractions.
        if (english && k + 1 < runs.size() && quorvane_support::utf8::scalar_count(text) == 1 &&
            chars::is_letter(decode(text, 0).scalar) && text != "i" &&
            !glued_to_previous(merged, r.start) && apostrophe_at(r.end, length) &&
            r.end + length == runs[k + 1].start) {
            const std::string_view next =
                seg.substr(runs[k + 1].start, runs[k + 1].end - runs[k + 1].start);
            // These are contraction and possessive endings. They stay separate words because the
            // possessive handling in read_marker and read_segment depends on seeing the owner and
            // its "s" apart.
            if (next != "m" && next != "d" && next != "s" && next != "t" && next != "ll" &&
                next != "ve" && next != "re") {
                merged.push_back({r.start, runs[k + 1].end});
                ++k;
                continue;
            }
        }
        merged.push_back(r);
    }
    std::vector<Word> out;
    for (std::size_t k = 0; k < merged.size(); ++k) {
        Word w;
        w.text = std::string(seg.substr(merged[k].start, merged[k].end - merged[k].start));
        // The last word's gap runs to the end of the segment, so a closing question mark still
        // sets sentence_end on it.
        const std::size_t gap_end = k + 1 < merged.size() ? merged[k + 1].start : seg.size();
        const std::string_view gap = seg.substr(merged[k].end, gap_end - merged[k].end);
        w.brk = gap_has(gap, U"&()+,/:\u2013\u2014\uff0c\u3001");
        w.comma = gap_has(gap, U",\uff0c");
        w.sentence_end = gap_has(gap, U"!?\u3002\uff1f\uff01");
        // The gap must be exactly one hyphen; "a - b" with spaces does not count. opens_purpose
        // uses this to rejoin a verb and its pronoun.
        w.hyphen = gap == "-";
        std::size_t length = 0;
        if (apostrophe_at(merged[k].end, length)) {
            // True for "team's" and for "teams'", where the apostrophe is followed by a lone "s",
            // by a non-word character or by nothing. It is false when a longer word follows, as in
            // "l'atelier".
            const std::size_t after = merged[k].end + length;
            if (after >= seg.size()) {
                w.possessive_end = true;
            } else if (seg[after] == 's') {
                w.possessive_end =
                    after + 1 >= seg.size() || !chars::is_word_char(decode(seg, after + 1).scalar);
            } else {
                w.possessive_end = !chars::is_word_char(decode(seg, after).scalar);
            }
        }
        if (k > 0) {
            std::size_t l = 0;
            w.glued =
                apostrophe_at(merged[k - 1].end, l) && merged[k - 1].end + l == merged[k].start;
        }
        out.push_back(std::move(w));
    }
    return out;
}

// Names a question writes capitalised after a lower-case word ("pour Olivier").
std::set<std::string> capitalised_names(std::string_view question) {
    const auto is_ld = [](char32_t c) { return chars::is_word_char(c); };
    std::set<std::string> out;
    const auto tokens = words::white_space_words(question);
    // Starts at the second token, because the first is capitalised by its position and proves
    // nothing.
    for (std::size_t i = 1; i < tokens.size(); ++i) {
        const std::string_view w = trim::both_if(tokens[i], [&](char32_t c) { return !is_ld(c); });
        if (w.empty()) continue;
        const char32_t first = decode(w, 0).scalar;
        const bool upper = (first >= 'A' && first <= 'Z') ||
                           (first >= 0xC0 && localization::text::is_uppercase(first));
        // A later lower-case letter is required, so words written wholly in capitals, such as
        // acronyms, are not taken for names.
        bool lower_later = false;
        for (std::size_t at = decode(w, 0).length; at < w.size();) {
            const auto d = decode(w, at);
            if ((d.scalar >= 'a' && d.scalar <= 'z') || localization::text::is_lowercase(d.scalar))
                lower_later = true;
            at += d.length;
        }
        if (!upper || !lower_later) continue;
        const std::string& prev = tokens[i - 1];
        const std::string_view prev_ld =
            trim::start_if(prev, [&](char32_t c) { return !is_ld(c); });
        if (prev_ld.empty()) continue;
        const char32_t p = decode(prev_ld, 0).scalar;
        if (!((p >= 'a' && p <= 'z') || localization::text::is_lowercase(p))) continue;
        // After closing punctuation or a colon a capital may simply open a new sentence, so it is
        // no sign of a name.
        if (prev.ends_with(".") || prev.ends_with("!") || prev.ends_with(":") ||
            prev.ends_with("?") || prev.ends_with("。") || prev.ends_with("！") ||
            prev.ends_with("？")) {
            continue;
        }
        // The Spanish opening marks start a sentence in the middle of a line, which again explains
        // the capital.
        if (tokens[i].rfind("¡", 0) == 0 || tokens[i].rfind("¿", 0) == 0) continue;
        // Stored in normalised form because opens_purpose compares these names with words cut from
        // the normalised question.
        out.insert(normalize::normalized_name(w));
    }
    return out;
}

// Checks a Korean particle against c, the last syllable before it. Several particles come in pairs
// chosen by whether that syllable ends in a consonant: 팀 does, so 팀과 fits and 팀와 does not.
bool particle_fits(char32_t c, std::string_view p) {
    if (c < 0xAC00 || c > 0xD7A3) return false;
    const bool final_consonant = chars::has_final_consonant(c);
    if (p == "랑") return !final_consonant;
    // Must be tested before the length rule below, which would accept this two-syllable particle
    // after any syllable.
    if (p == "이랑") return final_consonant;
    if (quorvane_support::utf8::scalar_count(p) > 1) return true;
    if (p == "을" || p == "과") return final_consonant;
    if (p == "를" || p == "와") return !final_consonant;
    return true;
}

struct OpenReader {
    std::string language;
    // Held by reference, as the column is by pointer, so the phrase tables must outlive the
    // reader.
    const v2::OpenScaffolding& open;
    const v2::CompletedColumn* column = nullptr;
    // Words that are never scaffolding, whatever the other lists say.
    std::set<std::string> keep;
    std::vector<std::string> category_words;
    // Words passed over in front of a topic, such as articles and prepositions, without ending the
    // search for it.
    std::set<std::string> skip;
    // Capitalised names from the question; they keep a name with a verb-like ending from being
    // read as an infinitive.
    std::set<std::string> names;

    const Rows& rows(const v2::RowsByKey& table) const { return rows_of(table, language); }

    bool scaffolding(std::string_view w) const {
        const std::string word(w);
        // This test comes first so that a kept word wins over every list below.
        if (keep.count(word)) return false;
        if (open_words().count(word)) return true;
        if (in(rows(open.object_pronouns), w) || in(rows(open.own_language_words), w)) return true;
        if (in(category_words, w)) return true;
        if (vocab().content_words.stopwords.count(word) ||
            phrases().category.category_generic_words.count(word)) {
            return true;
        }
        return bare_window::is_filler_after_a_matched_phrase(w);
    }

    // Cuts particles off the end one at a time until the remainder is scaffolding or nothing more
    // can be cut. The first match in list order is taken without trying others, so the order of
    // the particle list affects the result.
    bool hangul_scaffolding(std::string_view w) const {
        const auto& particles = hangul_particles();
        if (in(particles, w)) return true;
        for (;;) {
            if (scaffolding(w)) return true;
            const auto cut = std::find_if(
                particles.begin(), particles.end(),
                [w](const std::string& p) { return p.size() < w.size() && w.ends_with(p); });
            if (cut == particles.end()) return false;
            w.remove_suffix(cut->size());
        }
    }

    // Recognises an infinitive with a pronoun attached. With "lo" as a clitic and "er" as an
    // ending, "hacerlo" leaves "hacer" and matches.
    bool clitic_infinitive(std::string_view x) const {
        for (const auto& c : rows(open.infinitive_clitics)) {
            if (!x.ends_with(c)) continue;
            const std::string_view rest = x.substr(0, x.size() - c.size());
            for (const Rows* endings :
                 {&rows(open.infinitive_endings), &rows(open.clitic_stem_endings)}) {
                for (const auto& e : *endings) {
                    if (rest.ends_with(e)) return true;
                }
            }
        }
        return false;
    }

    // Tells whether the word at k looks like an infinitive that starts a purpose. Names, skipped
    // words and listed lookalikes are refused before any ending is tried, since they may share
    // those endings.
    bool opens_purpose(const std::vector<Word>& w, std::size_t k) const {
        if (k >= w.size()) return false;
        const std::string& x = w[k].text;
        if (names.count(x) || skip.count(x) || in(rows(open.infinitive_lookalike_determiners), x))
            return false;
        for (const auto& e : rows(open.infinitive_endings)) {
            if (x.ends_with(e)) return true;
        }
        if (clitic_infinitive(x)) return true;
        // segment_words splits at hyphens, so a verb and its hyphenated pronoun are put back
        // together here. With "-lo" as a clitic and "ê" as a stem ending, "fazê" and "lo" are
        // tested as "fazê-lo".
        if (w[k].hyphen && k + 1 < w.size() &&
            in(rows(open.infinitive_clitics), "-" + w[k + 1].text) &&
            clitic_infinitive(x + "-" + w[k + 1].text)) {
            return true;
        }
        return false;
    }

    // Rule 2: the words after a strong marker at `i` state a purpose; where
    // reading goes on.
    std::optional<std::size_t> purpose_after(const std::vector<Word>& w, std::size_t i) const {
        std::size_t candidate = i + 1;
        bool skipped = false;
        // A pronoun may stand between the marker and the verb, so the verb is looked for one word
        // later. If the pronoun is the last word, it is tested as the candidate itself.
        if (i + 1 < w.size() && in(rows(open.infinitive_pronouns), w[i + 1].text)) {
            if (i + 2 < w.size()) {
                candidate = i + 2;
                skipped = true;
            }
        }
        if (candidate >= w.size() || !opens_purpose(w, candidate)) return std::nullopt;
        // The pronoun already shows that a verb follows, so none of the checks below are needed.
        if (skipped) return candidate + 1;
        const Rows& markers = rows(open.markers);
        // A bare verb form needs a following word that is neither cut off by a break nor another
        // marker. Standing alone it could equally be a noun naming the topic, and nullopt lets the
        // caller read it that way.
        if (i + 2 < w.size() && !w[i + 1].brk && (markers.empty() || !in(markers, w[i + 2].text))) {
            return candidate + 1;
        }
        // An attached pronoun serves as the verb's object, so the form counts as a purpose even at
        // the end of the segment.
        if (clitic_infinitive(w[i + 1].text) ||
            (w[i + 1].hyphen && i + 2 < w.size() &&
             in(rows(open.infinitive_clitics), "-" + w[i + 2].text))) {
            return candidate + 1;
        }
        return std::nullopt;
    }

    // Detects a single syllable followed by an "and" particle. korean_topic_word refuses most
    // stems that short, so read_korean uses this test to notice that a listed item would be lost.
    bool short_joining_word(std::string_view w) const {
        if (scaffolding(w) || in(open.hangul_particle_nouns, w)) return false;
        for (const auto& s : open.hangul_particle_noun_suffixes) {
            if (w.ends_with(s)) return false;
        }
        for (const auto& p : open.hangul_and_particles) {
            if (!w.ends_with(p)) continue;
            const std::string_view rest = w.substr(0, w.size() - p.size());
            if (quorvane_support::utf8::scalar_count(rest) == 1 &&
                particle_fits(decode(rest, 0).scalar, p)) {
                return true;
            }
        }
        return false;
    }

    // A topic word without its particle; joins is set when that particle means "and", so another
    // item may follow.
    struct KoreanWord {
        std::string stem;
        bool joins = false;
    };

    // Returns the stem of a word that ends in a fitting particle, or nullopt if it has none.
    // Listed nouns and noun endings are refused first, because their last syllables only look like
    // a particle. A null next means the word is the last one.
    std::optional<KoreanWord> korean_topic_word(std::string_view w, const std::string* next) const {
        if (scaffolding(w) || in(open.hangul_particle_nouns, w)) return std::nullopt;
        for (const auto& s : open.hangul_particle_noun_suffixes) {
            if (w.ends_with(s)) return std::nullopt;
        }
        for (const auto& p : open.hangul_particles) {
            if (p.empty() || w.size() <= p.size() || !w.ends_with(p)) continue;
            const std::string stem(w.substr(0, w.size() - p.size()));
            const std::size_t m = quorvane_support::utf8::scalar_count(stem);
            const char32_t last = last_char(stem);
            bool accepted = false;
            if (p == "께") {
                accepted = particle_fits(last, p);
                // A stem ending in ㄹ is ambiguous here, since ㄹ께 is also a verb ending. Index 8
                // among the 28 finals is ㄹ: for 할, (0xD560 - 0xAC00) % 28 = 8. The word is then
                // refused if a listed follower comes next, unless the stem has a listed noun
                // ending.
                if (accepted && last >= 0xAC00 && last <= 0xD7A3 && (last - 0xAC00) % 28 == 8) {
                    const bool noun =
                        std::any_of(open.hangul_rieul_kke_noun_endings.begin(),
                                    open.hangul_rieul_kke_noun_endings.end(),
                                    [&](const std::string& e) { return stem.ends_with(e); });
                    accepted = noun || !(next && in(open.hangul_rieul_kke_ending_followers, *next));
                }
            } else if (p == "한테" || p == "에게") {
                // These particles are distinctive enough that even a one-syllable stem is
                // accepted.
                accepted = last >= 0xAC00 && last <= 0xD7A3;
            } else if (p == "이랑") {
                accepted = m >= 2 ||
                           (last >= 0xAC00 && last <= 0xD7A3 && chars::has_final_consonant(last));
            } else {
                // For the remaining particles a one-syllable stem is too weak as evidence, because
                // many short words happen to end in the same syllable.
                accepted = m >= 2 && particle_fits(last, p);
            }
            // A refused cut does not end the search: the next particle in the list may split the
            // same word differently.
            if (!accepted || hangul_scaffolding(stem)) continue;
            return KoreanWord{stem, in(open.hangul_and_particles, p)};
        }
        return std::nullopt;
    }
};

struct Doubt {};  // the whole reading gives no topic

// Collects the alternatives named after the marker at i and returns where read_segment goes on.
// With "or" as a conjunction, "for billing or payments" pushes {billing}, sees the conjunction,
// starts again after it and pushes {payments}.
std::size_t read_marker(const OpenReader& r, const std::vector<Word>& w, std::size_t i,
                        std::vector<std::vector<std::string>>& out) {
    const bool english = r.language == "en";
    const Rows& markers = r.rows(r.open.markers);
    const Rows& conjunctions = r.rows(r.open.conjunctions);
    const Rows& openers = r.rows(r.open.clause_openers);
    const Rows& tails = r.rows(r.open.comma_tails);
    std::size_t j = i + 1;
    std::size_t resume = i + 1;
    for (;;) {
        while (j < w.size() && r.skip.count(w[j].text)) ++j;
        std::vector<std::string> alternative;
        bool possessive_seen = false;
        std::size_t k = j;
        // BySegment is the starting value because it is the outcome when the loop runs out of
        // words without meeting a stop.
        enum { ByWord, ByBreak, BySegment } ended = BySegment;
        bool by_conjunction = false;
        for (; k < w.size(); ++k) {
            const std::string& x = w[k].text;
            if (r.scaffolding(x) || in(markers, x) || in(conjunctions, x) || in(openers, x)) {
                ended = ByWord;
                by_conjunction = in(conjunctions, x);
                break;
            }
            // In English only the owner in a possessive is kept: "for warehouse's roadmap" yields
            // {warehouse}, and the words after it are walked over but not collected.
            const bool take = !(english && (w[k].glued || possessive_seen));
            if (take) alternative.push_back(x);
            if (w[k].possessive_end) possessive_seen = true;
            if (w[k].brk) {
                ended = ByBreak;
                ++k;
                break;
            }
        }
        while (alternative.size() >= 2 && in(tails, alternative.back())) alternative.pop_back();
        // At least one word survives the trimming of tail words above. The list may still be empty
        // when the marker is followed directly by a stop word; open_items_topic removes such
        // entries.
        out.push_back(alternative);
        // Always beyond the marker, so the caller's loop advances even when nothing was collected.
        resume = std::max(k, i + 1);
        if (ended == ByWord && by_conjunction) {
            while (k < w.size() && in(conjunctions, w[k].text)) ++k;
            j = k;
            continue;
        }
        // After a break the next chunk is either another alternative or a closing remark such as
        // ", please". The chunk runs up to and including the next word that carries a break.
        if (ended == ByBreak) {
            std::size_t from = k;
            while (from < w.size() && r.skip.count(w[from].text)) ++from;
            std::size_t chunk_end = from;
            while (chunk_end < w.size()) {
                if (w[chunk_end].brk) {
                    ++chunk_end;
                    break;
                }
                ++chunk_end;
            }
            std::size_t lead = from;
            bool conj = false;
            while (lead < chunk_end && in(tails, w[lead].text)) {
                // A conjunction among the leading tail words means the list continues, as in
                // "billing, and payments", so the chunk is not a closing remark.
                if (in(conjunctions, w[lead].text) && lead + 1 < w.size()) conj = true;
                ++lead;
            }
            // A closing remark must begin with a tail word, contain no leading conjunction and
            // otherwise consist of scaffolding only.
            bool tail = lead > from && !conj;
            for (std::size_t x = lead; tail && x < chunk_end; ++x) tail = r.scaffolding(w[x].text);
            // Catches French remarks opening with an elided letter, such as "s'il te plaît" when
            // its last word is a listed tail. The leading "s" need not be listed itself.
            if (!tail && r.language == "fr" && from + 1 < chunk_end &&
                quorvane_support::utf8::scalar_count(w[from].text) == 1 && w[from + 1].glued &&
                in(tails, w[chunk_end - 1].text)) {
                tail = true;
            }
            if (tail || from >= w.size()) return resume;
            while (from < w.size() && in(conjunctions, w[from].text)) ++from;
            j = from;
            continue;
        }
        return resume;
    }
}

// Finds where the clause starting at i ends, so its words are not read as a topic. The result is
// always greater than i, which keeps read_segment moving.
std::size_t read_clause(const OpenReader& r, const std::vector<Word>& w, std::size_t i) {
    std::size_t end = w.size();
    for (std::size_t k = i; k < w.size(); ++k) {
        if (w[k].sentence_end) {
            end = k + 1;
            break;
        }
    }
    const Rows& openers = r.rows(r.open.clause_openers);
    const Rows& strong = r.rows(r.open.strong_markers);
    const Rows& time_words = r.rows(r.open.clause_time_words);
    for (std::size_t p = i + 1; p < end; ++p) {
        if (in(openers, w[p].text)) return p;
        if (!in(strong, w[p].text) || w[p].glued) continue;
        // A strong marker inside the clause ends it only directly after its first word, after a
        // comma, or when nothing but time words lie between. Elsewhere it belongs to the clause.
        bool candidate = p == i + 1 || w[p - 1].comma;
        if (!candidate) {
            candidate = true;
            for (std::size_t x = i + 1; x < p; ++x)
                candidate = candidate && in(time_words, w[x].text);
        }
        if (!candidate) continue;
        std::size_t q = p + 1;
        while (q < w.size() && r.skip.count(w[q].text)) ++q;
        // If an infinitive follows, the marker states a purpose and the clause continues;
        // otherwise reading resumes at the marker so its topic is collected.
        if (q >= w.size() || !r.opens_purpose(w, q)) return p;
    }
    return end;
}

// Reads a topic word and, while its particle means "and", the words joined to it. With 랑 as such a
// particle, 결제랑 배송 gives the alternatives {결제} and {배송}.
std::size_t read_korean(const OpenReader& r, const std::vector<Word>& w, std::size_t i,
                        std::vector<std::vector<std::string>>& out) {
    const auto next_of = [&](std::size_t k) { return k + 1 < w.size() ? &w[k + 1].text : nullptr; };
    const auto first = r.korean_topic_word(w[i].text, next_of(i));
    if (!first) {
        // The first item is too short to accept, yet a real topic word follows it. Keeping only
        // the second would narrow the topic wrongly, so the whole reading is abandoned.
        if (r.short_joining_word(w[i].text) && i + 1 < w.size() && starts_hangul(w[i + 1].text) &&
            r.korean_topic_word(w[i + 1].text, next_of(i + 1))) {
            throw Doubt{};
        }
        return i + 1;
    }
    out.push_back({first->stem});
    std::size_t k = i + 1;
    bool joins = first->joins;
    while (joins && k < w.size()) {
        if (!starts_hangul(w[k].text)) break;
        if (const auto more = r.korean_topic_word(w[k].text, next_of(k))) {
            out.push_back({more->stem});
            joins = more->joins;
            ++k;
            continue;
        }
        if (r.short_joining_word(w[k].text)) throw Doubt{};
        if (r.hangul_scaffolding(w[k].text)) break;
        // The last item of a joined list often has no particle, so it is taken as written, and the
        // list ends there.
        out.push_back({w[k].text});
        ++k;
        break;
    }
    return k;
}

// Tries the readings in a fixed order, each of which moves i forward. Words reached by no marker,
// possessive or particle are passed over and never become a topic.
void read_segment(const OpenReader& r, const std::vector<Word>& w,
                  std::vector<std::vector<std::string>>& out) {
    const Rows& openers = r.rows(r.open.clause_openers);
    const Rows& markers = r.rows(r.open.markers);
    const Rows& elided = r.rows(r.open.elided_clause_markers);
    const Rows& strong = r.rows(r.open.strong_markers);
    const Rows& verb_markers = r.rows(r.open.verb_markers);
    std::size_t i = 0;
    while (i < w.size()) {
        const std::string& x = w[i].text;
        // A marker directly after a clause opener introduces a clause, so this test must come
        // before the general marker test, which would collect the clause as a topic.
        if (i > 0 && in(openers, w[i - 1].text) &&
            (in(markers, x) || (in(elided, x) && i + 1 < w.size() && w[i + 1].glued))) {
            i = read_clause(r, w, i);
            continue;
        }
        // Purposes are ruled out before the marker is read; otherwise the verb after it would be
        // collected as the topic.
        if (in(strong, x) && !w[i].glued) {
            if (const auto after = r.purpose_after(w, i)) {
                i = *after;
                continue;
            }
        }
        if (!w[i].glued) {
            if (in(verb_markers, x) && i + 1 < w.size() && r.opens_purpose(w, i + 1)) {
                i += 2;
                continue;
            }
            if (in(markers, x)) {
                i = read_marker(r, w, i, out);
                continue;
            }
            // An English possessive names a topic without any marker: "warehouse's open items"
            // gives {warehouse}. The step of two passes over the separate "s".
            if (r.language == "en" && i + 1 < w.size() && w[i + 1].text == "s" && w[i + 1].glued &&
                !r.scaffolding(x)) {
                out.push_back({x});
                i += 2;
                continue;
            }
        }
        if (starts_hangul(x)) {
            i = read_korean(r, w, i, out);
            continue;
        }
        ++i;
    }
}

}  // namespace

std::optional<OpenItemsTopic> open_items_topic(std::string_view question,
                                               const std::vector<AskCategoryRef>& categories) {
    const std::string n = normalize::normalized(question);
    const std::string language(code(localization::detect_question_with(question, std::nullopt)));
    // Recognised phrases become marks instead of vanishing, so the words on either side do not run
    // together into one topic.
    std::string marked = n;
    for (const Regex& stripper : open_work_strippers())
        marked = stripper.replace_all(marked, std::string(1, kRecapMark));
    for (const Regex& stripper : recap_strippers())
        marked = stripper.replace_all(marked, std::string(1, kRecapMark));

    // Negation is looked for in the marked text, so a negating word inside a phrase already
    // replaced has no effect. Any other negation gives up the topic, since it may exclude what it
    // names.
    const auto& status = v2::v2_phrases().status_scaffolding;
    for (const auto& fragment : status.negation.fragments) {
        // An empty fragment would be found in every text, hence the check.
        if (!fragment.empty() && marked.find(fragment) != std::string::npos) return std::nullopt;
    }
    const auto marked_tokens = normalize::tokens(marked);
    for (const auto& row : rows_of(status.negation.words, language)) {
        if (normalize::whole_phrase_spans(row, marked).empty()) continue;
        // A Hangul row must also stand as a token of its own, since a match within a longer word
        // does not count.
        if (starts_hangul(row) && !marked_tokens.count(row)) continue;
        return std::nullopt;
    }
    const std::string periods_out = bare_window::strip_periods(marked);

    // The values follow the declaration order of the members. Names are taken from the question as
    // typed, because they are recognised by their capitals.
    OpenReader r{language,
                 status.open,
                 nullptr,
                 {},
                 resolved_category_names(n, categories),
                 {},
                 capitalised_names(question)};
    if (const auto found = status.completed.find(language); found != status.completed.end()) {
        r.column = &found->second;
        r.skip.insert(found->second.articles.begin(), found->second.articles.end());
        r.skip.insert(found->second.prepositions.begin(), found->second.prepositions.end());
    }
    const auto& possessives = rows_of(status.open.possessives, language);
    r.skip.insert(possessives.begin(), possessives.end());
    if (const auto l = from_code(language)) {
        const auto& scaffolding = v2::topic_scaffolding();
        if (const auto s = scaffolding.find(*l); s != scaffolding.end()) {
            r.keep = v2::whole_word_parts(s->second.whole_words, n);
        }
    }

    std::vector<std::vector<std::string>> alternatives;
    try {
        std::size_t from = 0;
        // The loop runs one step past the end so that the text after the last mark is read too.
        // Adjacent marks give an empty segment, which yields no words.
        for (std::size_t at = 0; at <= periods_out.size(); ++at) {
            if (at < periods_out.size() && periods_out[at] != kRecapMark) continue;
            const std::string_view segment = std::string_view(periods_out).substr(from, at - from);
            read_segment(r, segment_words(segment, language == "en"), alternatives);
            from = at + 1;
        }
    } catch (const Doubt&) {
        return std::nullopt;
    }

    std::erase_if(alternatives, [](const auto& a) { return a.empty(); });
    // Runs before the filter below, so a single word that is too short rejects the whole topic,
    // even if that word would have been filtered out.
    for (const auto& alternative : alternatives) {
        for (const auto& word : alternative) {
            if (!rerank::guards::meets_length_floor(word)) return std::nullopt;
        }
    }
    OpenItemsTopic topic;
    for (auto& alternative : alternatives) {
        std::erase_if(alternative, [](const std::string& word) {
            return rerank::guards::distinctive_words(normalize::content_words(word)).empty();
        });
        // An alternative with no words left must go, because carried_by would treat it as present
        // in every text.
        if (alternative.empty()) continue;
        if (std::find(topic.alternatives.begin(), topic.alternatives.end(), alternative) !=
            topic.alternatives.end()) {
            continue;
        }
        topic.alternatives.push_back(std::move(alternative));
    }
    // Callers get nullopt instead of an empty topic, so a returned topic has at least one
    // alternative.
    if (topic.alternatives.empty()) return std::nullopt;
    return topic;
}

}  // namespace quorvane_ask::planner::status
