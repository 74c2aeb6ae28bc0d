/*
 * Works out which language a question is written in. detect_question_with tries the script ranges
 * first, then takes short ASCII text as English, then holds a vote over words, elisions, letters
 * and marks, and consults the caller's hint only if the vote has no winner; what stays undecided
 * is English. The vote tables are checked while they are built from the pack and then shared.
 * question_tokens feeds tally_of, whose scores vote_winner and hint_backing judge. detect uses the
 * script step alone.
 */
#include "quorvane_ask/localization/detect.hpp"

#include <algorithm>

#include "document/lazy.hpp"
#include "localization/text.hpp"
#include "panic.hpp"
#include "quorvane_ask/localization/pack.hpp"
#include "quorvane_support/utf8.hpp"

namespace quorvane_ask::localization {

namespace utf8 = quorvane_support::utf8;

namespace {

// A key outside the voting languages would never be read by the vote, so it stops the build with a
// message naming the table and the key.
template <class Map>
void keys_are_recognized(const Map& table, std::string_view name,
                         const std::vector<AskLanguage>& voting) {
    for (const auto& entry : table) {
        const auto language = from_code(entry.first);
        if (!language || std::find(voting.begin(), voting.end(), *language) == voting.end()) {
            throw Panic("detect.question." + std::string(name) + " names \"" + entry.first +
                        "\", which is not a recognizer language");
        }
    }
}

// Null means the table has no entry for the language; the row's field then stays empty and earns
// no points.
template <class Map>
const typename Map::mapped_type* entry_of(const Map& table, AskLanguage language) {
    const auto it = table.find(std::string(code(language)));
    return it == table.end() ? nullptr : &it->second;
}

VoteTables build_vote_tables() {
    const Detect& d = pack().detect;
    const QuestionTables& q = d.question;
    std::vector<AskLanguage> voting;
    // The order of the recognizer languages becomes the order of the rows, which later decides
    // ties in the tally.
    for (const Text& c : d.recognizer_languages) {
        const auto language = from_code(c);
        if (!language) throw Panic("recognizer language code");
        voting.push_back(*language);
    }
    keys_are_recognized(q.words, "words", voting);
    keys_are_recognized(q.letters, "letters", voting);
    keys_are_recognized(q.marks, "marks", voting);
    keys_are_recognized(q.elisions, "elisions", voting);
    keys_are_recognized(q.host_anchors, "hostAnchors", voting);
    const auto english = q.words.find("en");
    for (const auto& [lang, anchors] : q.host_anchors) {
        const auto own = q.words.find(lang);
        for (const Text& anchor : anchors) {
            // A host anchor must be a word of both its own language and English. Such a word is no
            // evidence for the language by itself, but it can tip the choice once a hint names
            // that language. A language without a word list fails the check as well.
            const auto in = [&](auto it) {
                return it != q.words.end() &&
                       std::find(it->second.begin(), it->second.end(), anchor) != it->second.end();
            };
            if (!in(own) || !in(english)) {
                throw Panic("detect.question.hostAnchors." + lang + " names \"" + anchor +
                            "\", which is not in both the " + lang + " and the en words");
            }
        }
    }
    VoteTables tables;
    tables.min_hits = q.min_hits;
    tables.margin = q.margin;
    tables.close_margin = q.close_margin;
    tables.close_min_hits = q.close_min_hits;
    for (AskLanguage language : voting) {
        VoteRow row;
        row.language = language;
        if (const auto* w = entry_of(q.words, language)) row.words.insert(w->begin(), w->end());
        if (const auto* e = entry_of(q.elisions, language)) row.elisions = *e;
        if (const auto* l = entry_of(q.letters, language)) {
            // Letters are kept as code points because tokens are scanned one code point at a time;
            // marks below stay UTF-8 text because they are searched for as substrings.
            for (const Character& c : *l) row.letters.push_back(utf8::decode(c.text, 0).scalar);
        }
        if (const auto* m = entry_of(q.marks, language)) {
            for (const Character& c : *m) row.marks.push_back(c.text);
        }
        if (const auto* h = entry_of(q.host_anchors, language)) row.host_anchors = *h;
        tables.rows.push_back(std::move(row));
    }
    return tables;
}

// The script ranges' reading of the text, none when no range decides.
std::optional<AskLanguage> script_reading(std::string_view text) {
    const std::vector<ScriptRange>& rows = pack().detect.script_ranges;
    std::optional<AskLanguage> recorded;
    for (std::size_t at = 0; at < text.size();) {
        const auto d = utf8::decode(text, at);
        at += d.length;
        const std::uint32_t c = d.scalar;
        for (const ScriptRange& row : rows) {
            bool hit = false;
            for (const auto& [low, high] : row.ranges) hit = hit || (c >= low && c <= high);
            if (!hit) continue;
            const auto language = from_code(row.lang);
            if (!language) throw Panic("script range names a language");
            // A row without the flag decides at its first hit, even when an earlier character was
            // recorded for another language. A flagged row is only remembered, the first one
            // winning, and counts if the scan ends undecided.
            if (!row.after_full_scan) return language;
            if (!recorded) recorded = language;
        }
    }
    return recorded;
}

// Counts words separated by white space and compares strictly: with a limit of 3, "rent due" is
// short and "when is rent" is not. One byte outside ASCII makes the answer false, so a short
// question with an accent still reaches the vote.
bool short_ascii(std::string_view text, std::uint64_t short_words) {
    std::uint64_t words = 0;
    bool in_word = false;
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c >= 0x80) return false;
        const bool space = text::is_white_space(c);
        if (!space && !in_word) ++words;
        in_word = !space;
    }
    return words < short_words;
}

bool any_token_in(const std::vector<std::string>& tokens, const std::vector<std::string>& list) {
    for (const std::string& t : tokens) {
        if (std::find(list.begin(), list.end(), t) != list.end()) return true;
    }
    return false;
}

const VoteRow* english_row(const VoteTables& tables) {
    for (const VoteRow& row : tables.rows) {
        if (row.language == AskLanguage::En) return &row;
    }
    return nullptr;
}

// Scores each row against the tokens and the raw question. A token earns up to three points, one
// each for a listed word, an elision and a listed letter, but counts as at most one anchor. A
// letter alone adds to the score and gives no anchor.
VoteTally tally_of(std::string_view question, const std::vector<std::string>& tokens) {
    const VoteTables& tables = vote_tables();
    const VoteRow* english = english_row(tables);
    VoteTally tally;
    bool english_seen = false;
    for (const VoteRow& row : tables.rows) {
        VoteScore s;
        s.language = row.language;
        for (const std::string& token : tokens) {
            const bool word = row.words.count(token) > 0;
            bool elision = false;
            for (const std::string& e : row.elisions) {
                // The token must be longer than the elision, so the bare prefix does not count.
                elision =
                    elision || (token.size() > e.size() && token.compare(0, e.size(), e) == 0);
            }
            bool letter = false;
            for (std::size_t at = 0; at < token.size() && !letter;) {
                const auto d = utf8::decode(token, at);
                at += d.length;
                letter = std::find(row.letters.begin(), row.letters.end(), d.scalar) !=
                         row.letters.end();
            }
            s.score += word + elision + letter;
            if (word || elision) {
                ++s.anchors;
                // Anchors that are also English words count in the total but not as the language's
                // own.
                if (!english || english->words.count(token) == 0) ++s.own_anchors;
            }
        }
        // Marks are looked up in the question itself, since tokens keep just letters, digits and
        // apostrophes. A mark counts once, however often it occurs.
        for (const std::string& mark : row.marks) {
            if (question.find(mark) != std::string_view::npos) {
                ++s.score;
                ++s.anchors;
                ++s.own_anchors;
            }
        }
        // English is kept out of the ranking, as vote_winner measures the best of the others
        // against it separately.
        if (&row == english && !english_seen) {
            english_seen = true;
            tally.english_score = s.score;
        } else {
            tally.others.push_back(s);
        }
    }
    // The stable sort leaves equal scores in table order.
    std::stable_sort(tally.others.begin(), tally.others.end(),
                     [](const VoteScore& a, const VoteScore& b) { return a.score > b.score; });
    return tally;
}

std::optional<AskLanguage> vote_winner(const VoteTally& tally, const VoteTables& tables) {
    if (tally.others.empty()) return std::nullopt;
    const VoteScore& best = tally.others[0];
    const std::uint64_t second = tally.others.size() > 1 ? tally.others[1].score : 0;
    // Enough own anchors lower the lead needed over the runner-up, but not the one over English.
    // Say margin is 2, close_margin 1 and close_min_hits 2: a score of 4 against 3 wins with two
    // own anchors and fails with one, and English may have at most 2.
    const std::uint64_t lead =
        best.own_anchors >= tables.close_min_hits ? tables.close_margin : tables.margin;
    if (best.anchors >= tables.min_hits && best.score >= second + lead &&
        best.score >= tally.english_score + tables.margin) {
        return best.language;
    }
    return std::nullopt;
}

// Accepts the hint on weaker evidence than the vote asks for: one host anchor or one own anchor is
// enough. A single token that is an English word and not a word of the hinted language rules it
// out in both cases.
std::optional<AskLanguage> hint_backing(AskLanguage hint, const std::vector<std::string>& tokens,
                                        const VoteTally& tally, const VoteTables& tables) {
    const VoteRow* row = nullptr;
    for (const VoteRow& r : tables.rows) {
        if (r.language == hint) row = &r;
    }
    if (!row) return std::nullopt;
    const VoteRow* english = english_row(tables);
    bool english_only = false;
    for (const std::string& t : tokens) {
        english_only =
            english_only || (english && english->words.count(t) > 0 && row->words.count(t) == 0);
    }
    if (any_token_in(tokens, row->host_anchors)) {
        return english_only ? std::nullopt : std::optional(hint);
    }
    if (english_only) return std::nullopt;
    for (const VoteScore& s : tally.others) {
        if (s.language == hint) return s.own_anchors >= 1 ? std::optional(hint) : std::nullopt;
    }
    return std::nullopt;
}

// Tells Japanese written in Han characters from Chinese. One of the listed stems must occur; the
// listed compounds are then blanked out, and a Chinese function word still left in the rest
// decides against Japanese.
bool reads_japanese(const std::string& question) {
    const QuestionTables& q = pack().detect.question;
    bool han = false;
    for (const Text& stem : q.japanese_han) han = han || question.find(stem) != std::string::npos;
    if (!han) return false;
    std::string copy = question;
    for (const Text& compound : q.japanese_compounds) {
        // An empty compound would match at each position, and the loop would insert spaces without
        // end.
        if (compound.empty()) continue;
        for (std::size_t at = copy.find(compound); at != std::string::npos;
             at = copy.find(compound, at + 1)) {
            // A space takes the compound's place so that the characters on either side do not join
            // into a word the question never had. The search resumes behind that space.
            copy.replace(at, compound.size(), " ");
        }
    }
    for (const Text& word : q.chinese_function_words) {
        if (copy.find(word) != std::string::npos) return false;
    }
    return true;
}

}  // namespace

const VoteTables& vote_tables() {
    static document::Lazy<VoteTables> cell("vote-tables", "data/strings.json", build_vote_tables);
    return cell.get();
}

// Splits text into distinct lower-case tokens in order of first appearance. "Where's the 'VAT'
// form, the blue one" gives "where's", "the", "form", "blue" and "one": inner apostrophes stay,
// outer ones go, and the short capitals are dropped.
std::vector<std::string> question_tokens(std::string_view input) {
    std::u32string folded;
    folded.reserve(input.size());
    bool has_lower = false;
    for (std::size_t at = 0; at < input.size();) {
        const auto d = utf8::decode(input, at);
        at += d.length;
        const char32_t c = text::fold_apostrophe(d.scalar);
        // Gathered over the whole input before the split, because the capitals rule below depends
        // on it: in a question typed entirely in capitals, short words must stay.
        has_lower = has_lower || text::is_lowercase(c);
        folded.push_back(c);
    }
    std::vector<std::string> kept;
    std::size_t i = 0;
    while (i < folded.size()) {
        if (!(folded[i] == U'\'' || text::is_alphanumeric(folded[i]))) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < folded.size() && (folded[end] == U'\'' || text::is_alphanumeric(folded[end])))
            ++end;
        std::size_t first = i, last = end;
        // Moved on before the trimming, so that each continue below still advances.
        i = end;
        while (first < last && folded[first] == U'\'') ++first;
        while (last > first && folded[last - 1] == U'\'') --last;
        if (first == last) continue;
        if (has_lower) {
            std::size_t letters = 0;
            bool all_upper = true;
            for (std::size_t k = first; k < last; ++k) {
                if (text::is_alphabetic(folded[k])) {
                    ++letters;
                    all_upper = all_upper && text::is_uppercase(folded[k]);
                }
            }
            // Two to four letters, all capitals, are treated as an abbreviation that says nothing
            // about the language. Digits are not counted, so "B2B" goes too, while a single "I"
            // stays.
            if (letters >= 2 && letters <= 4 && all_upper) continue;
        }
        std::string token =
            text::lower(utf8::from_utf32(std::u32string_view(folded).substr(first, last - first)));
        // A repeated word is kept once, so repetition does not add votes.
        if (std::find(kept.begin(), kept.end(), token) == kept.end())
            kept.push_back(std::move(token));
    }
    return kept;
}

VoteTally vote_tally(std::string_view question) {
    return tally_of(question, question_tokens(question));
}

AskLanguage detect_question_with(std::string_view question, std::optional<AskLanguage> hint) {
    const std::string text = text::bounded(question);
    const Detect& d = pack().detect;
    if (const auto script = script_reading(text)) {
        // The script ranges alone cannot settle text in Han characters, so a Chinese reading gets
        // a second look.
        if (*script == AskLanguage::Zh && reads_japanese(text)) return AskLanguage::Ja;
        return *script;
    }
    // Short ASCII questions stop here: neither the vote nor the hint sees them.
    if (short_ascii(text, d.short_query_words)) return AskLanguage::En;
    const VoteTables& tables = vote_tables();
    const std::vector<std::string> tokens = question_tokens(text);
    const VoteTally tally = tally_of(text, tokens);
    std::optional<AskLanguage> reading = vote_winner(tally, tables);
    if (!reading && hint) reading = hint_backing(*hint, tokens, tally, tables);
    if (!reading) return AskLanguage::En;
    // A vote winner and an accepted hint both stand with full confidence.
    constexpr double confidence = 1.0;
    // Only these four languages leave the vote as themselves; another winner or hint becomes
    // English. As the confidence is fixed at 1.0, a floor up to that value changes nothing.
    const bool latin = *reading == AskLanguage::Es || *reading == AskLanguage::Pt ||
                       *reading == AskLanguage::Fr || *reading == AskLanguage::De;
    return latin && confidence >= d.confidence_floor ? *reading : AskLanguage::En;
}

// Without a vote or a hint, text that no script range decides reads as English, whatever its
// words.
AskLanguage detect(std::string_view text) {
    return script_reading(text).value_or(AskLanguage::En);
}

// The reverse of date_locale by exact comparison: the first language whose locale equals the text
// is returned, and an unknown locale gives none.
std::optional<AskLanguage> language_for_date_locale(std::string_view locale) {
    for (AskLanguage language : all_ask_languages) {
        if (pack().date_locale.get(language) == locale) return language;
    }
    return std::nullopt;
}

const std::string& date_locale(AskLanguage language) {
    return pack().date_locale.get(language);
}

}  // namespace quorvane_ask::localization
