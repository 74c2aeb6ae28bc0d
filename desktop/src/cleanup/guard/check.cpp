/*
 * Decides whether a rewritten transcript may replace its source. check splits both texts into
 * tokens, refuses the plain cases early, aligns the words, and lets a fixed series of steps
 * explain the differences in a shared CheckWork. Judged then runs its tests over what is left, and
 * the first one that fails names the reason. Changes too small to refuse singly are counted across
 * segments and held against an allowance at the end.
 */
#include "cleanup/guard/check.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <unordered_map>

#include "cleanup/guard/alignment.hpp"
#include "cleanup/guard/check_work.hpp"
#include "cleanup/guard/layout.hpp"
#include "cleanup/guard/signs.hpp"
#include "cleanup/guard/word_sets.hpp"
#include "quorvane_support/utf8.hpp"

namespace quorvane::cleanup::guard {

namespace {

// A zero divisor counts as 1, so an empty source still gives a usable ratio: one candidate word
// against none is 1.0, two are 2.0.
double ratio(std::size_t over, std::size_t under) {
    return static_cast<double>(over) / static_cast<double>(std::max<std::size_t>(under, 1));
}

// Counts the ASCII and the full-width mark, stepping by decoded length so that multi-byte
// characters are read whole.
std::size_t question_marks(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t at = 0; at < text.size();) {
        const auto d = quorvane_support::utf8::decode(text, at);
        if (d.scalar == U'?' || d.scalar == U'？') ++count;
        at += d.length;
    }
    return count;
}

// The same id for the same folded text, on both sides.
void word_ids(const Words& a, const Words& b, std::vector<std::uint32_t>& ids_a,
              std::vector<std::uint32_t>& ids_b) {
    // Ids run from 0 in order of first appearance. The keys are views into the words of `a` and
    // `b`, so both lists must stay unchanged while the map is in use.
    std::unordered_map<std::string_view, std::uint32_t> ids;
    auto id = [&](const std::string& word) {
        return ids.try_emplace(word, static_cast<std::uint32_t>(ids.size())).first->second;
    };
    ids_a.reserve(a.size());
    ids_b.reserve(b.size());
    for (const std::string& w : a) ids_a.push_back(id(w));
    for (const std::string& w : b) ids_b.push_back(id(w));
}

bool unspaced_text(const CheckWork& w) {
    // A known language settles the question; only without one does a single CJK token in the
    // source decide it.
    if (w.lang) return w.lang->id == Lang::zh || w.lang->id == Lang::ja;
    return std::any_of(w.a.begin(), w.a.end(),
                       [](const std::string& t) { return is_single_cjk(t); });
}

bool korean_particle_dropped(std::string_view source, std::string_view candidate) {
    // Works in one direction only: the candidate word must be the beginning of the source word,
    // and the rest must be exactly one listed particle. A particle added by the candidate fails.
    if (!is_hangul(source) || !is_hangul(candidate) || !source.starts_with(candidate)) return false;
    const std::string_view ending = source.substr(candidate.size());
    const auto& particles = phrase_tables().korean_particles;
    return std::find(particles.begin(), particles.end(), ending) != particles.end();
}

// The refusal tests, in their fixed order, over the explained alignment and
// the classes, signs and question cues of both sides. Only the small-change
// count accumulates while the segments are judged.
struct Judged {
    // Held by reference, so the CheckWork must outlive this object.
    const CheckWork& w;
    std::vector<TokenClass> class_b;
    std::vector<Sign> sign_a;
    std::vector<Sign> sign_b;
    Flags sign_word_a;
    Flags sign_word_b;
    Flags question_a;
    Flags question_b;
    bool unspaced;
    // Set by check after construction and before tests, which uses it for both the allowance and
    // the length test.
    std::size_t content = 0;
    std::size_t small_changes = 0;

    // A clause of the candidate made only of inserted words holds q.
    bool in_inserted_clause(std::size_t q, const Flags& inserted) const {
        // Looks back from q to the clause's start, then on to its end, and gives up at the first
        // word not flagged as inserted. The first and last words of the candidate bound a clause
        // even without a mark, which also keeps k + 1 in range.
        const auto& B = w.B;
        bool starts = false;
        for (std::size_t k = q;;) {
            if (k == 0 || B[k - 1].clause_end) {
                starts = true;
                break;
            }
            if (!inserted[k - 1]) break;
            --k;
        }
        if (!starts) return false;
        for (std::size_t k = q;;) {
            if (B[k].clause_end || k + 1 == w.m) return true;
            if (!inserted[k + 1]) return false;
            ++k;
        }
    }

    // D: the source words of the segment nothing explains; I: its candidate
    // words, moved ones included. A segment passes when what is left is a
    // restart or repeat, a dropped particle, or a short word inside a clause
    // that holds words of the source too.
    std::optional<Reason> segment(const Segment& seg, Flags& inserted) {
        std::vector<std::size_t> D;
        std::vector<std::size_t> I;
        for (std::size_t i = seg.a_begin; i < seg.a_end; ++i) {
            if (!w.cut[i] && !w.respaced_a[i] && !w.filler[i] && !sign_word_a[i]) D.push_back(i);
        }
        for (std::size_t j = seg.b_begin; j < seg.b_end; ++j) {
            if (!w.respaced_b[j] && !sign_word_b[j]) I.push_back(j);
        }
        if (D.empty() && I.empty()) return std::nullopt;
        auto said_twice = [&](std::size_t i) { return w.restart[i] || w.repetition[i]; };
        const bool all_said_twice = std::all_of(D.begin(), D.end(), said_twice);
        const std::vector<std::size_t> none;
        // In spaced text, a segment whose dropped words were all said twice counts as dropping
        // nothing. D itself stays whole, because the replacement test below still needs to see
        // those words.
        const std::vector<std::size_t>& reduced = (!unspaced && all_said_twice) ? none : D;

        const bool asked_a = std::any_of(reduced.begin(), reduced.end(),
                                         [&](std::size_t i) { return question_a[i]; });
        const bool asked_b =
            std::any_of(I.begin(), I.end(), [&](std::size_t j) { return question_b[j]; });
        // This must come before the replacement test, which would report the same segment as
        // changed instead of inserted.
        if (asked_a && !I.empty() && !asked_b) return Reason::inserted;
        if (std::any_of(D.begin(), D.end(),
                        [&](std::size_t i) { return question_a[i] && !said_twice(i); })) {
            return Reason::changed;
        }
        // Words dropped and words added in one segment make a replacement. The single one allowed
        // is one word for one word, with just a Korean particle lost.
        if (!D.empty() && !I.empty()) {
            if (D.size() == 1 && I.size() == 1 && korean_particle_dropped(w.a[D[0]], w.b[I[0]])) {
                return std::nullopt;
            }
            return Reason::changed;
        }
        if (reduced.size() > 1) return Reason::changed;
        // A lone dropped word passes only in unspaced text and only if it is a listed Japanese
        // particle; it then uses up one small change.
        if (reduced.size() == 1) {
            if (!unspaced) return Reason::changed;
            if (!phrase_tables().japanese_particles.contains(w.a[reduced[0]])) {
                return Reason::changed;
            }
            small_changes += 1;
            return std::nullopt;
        }
        if (I.empty()) return std::nullopt;

        const auto& B = w.B;
        // From here on only inserted words remain. If they reach from a clause's start to a
        // clause's end, they are refused however short they are.
        const bool opens = I.front() == 0 || B[I.front() - 1].clause_end;
        const bool closes = B[I.back()].clause_end || I.back() + 1 == w.m;
        if (opens && closes) return Reason::inserted;
        for (std::size_t j : I) {
            // The length limit is two characters, so "of" may pass while "the" is refused, unless
            // it follows a hyphen.
            if (B[j].after_hyphen) continue;
            if (is_single_cjk(w.b[j]) || quorvane_support::utf8::scalar_count(w.b[j]) > 2) {
                return Reason::inserted;
            }
        }
        // An insertion that begins in mid-clause can still fill a later clause completely, which
        // the test of its two ends misses. The flags are cleared again below because the buffer is
        // shared by all segments.
        for (std::size_t j : I) inserted[j] = true;
        bool clause = false;
        for (std::size_t q : I) {
            if (!w.moved[q] && in_inserted_clause(q, inserted)) clause = true;
        }
        for (std::size_t j : I) inserted[j] = false;
        if (clause) return Reason::inserted;
        small_changes += I.size();
        return std::nullopt;
    }

    std::optional<Reason> tests(std::size_t source_marks, std::size_t candidate_marks) {
        const std::size_t n = w.n;
        const std::size_t m = w.m;
        WordSet source_words(w.a.begin(), w.a.end());
        // Compares against the whole source, not the alignment, so a word that merely changed
        // place is not new. One new word in five is exactly 0.2 and passes; two in nine are
        // refused.
        const auto fresh = static_cast<std::size_t>(
            std::count_if(w.b.begin(), w.b.end(),
                          [&](const std::string& t) { return !source_words.contains(t); }));
        if (ratio(fresh, m) > 0.2) return Reason::new_words;

        for (const Segment& seg : w.segments) {
            // The words at a_end and b_end are the aligned pair that closes the segment. They
            // match as words but may still carry different signs; the end pair holds no words and
            // is skipped.
            if (seg.a_end < n && sign_a[seg.a_end] != sign_b[seg.b_end]) return Reason::numbers;
        }
        for (std::size_t i = 0; i < n; ++i) {
            if (w.unexplained_a(i) && sign_a[i]) return Reason::numbers;
        }
        for (std::size_t j = 0; j < m; ++j) {
            if (w.unexplained_b(j) && sign_b[j]) return Reason::numbers;
        }
        // The kind is the outer loop, so a changed number is reported before a negation even when
        // the negation comes earlier in the text.
        for (Reason kind : {Reason::numbers, Reason::negation, Reason::when}) {
            for (std::size_t i = 0; i < n; ++i) {
                if (w.unexplained_a(i) && w.class_a[i] == kind) return kind;
            }
            for (std::size_t j = 0; j < m; ++j) {
                if (w.unexplained_b(j) && class_b[j] == kind) return kind;
            }
        }
        for (const Segment& seg : w.segments) {
            // Respaced words count as explained and escape the loops above, so each such segment
            // is compared as a whole: a kind present on one side must be present on the other.
            if (seg.a_begin == seg.a_end || !w.respaced_a[seg.a_begin]) continue;
            for (Reason kind : {Reason::numbers, Reason::negation, Reason::when}) {
                bool in_a = false;
                bool in_b = false;
                for (std::size_t i = seg.a_begin; i < seg.a_end; ++i) in_a |= w.class_a[i] == kind;
                for (std::size_t j = seg.b_begin; j < seg.b_end; ++j) in_b |= class_b[j] == kind;
                if (in_a != in_b) return kind;
            }
        }
        for (std::size_t i = 0; i < n; ++i) {
            // A self-correction cue that was dropped without its correction having been applied.
            if (w.cue[i] && w.unexplained_a(i)) return Reason::correction;
        }
        // Only a loss of question marks is refused here; extra ones pass this test.
        if (candidate_marks < source_marks) return Reason::changed;

        Flags inserted(m, false);
        for (const Segment& seg : w.segments) {
            if (const auto reason = segment(seg, inserted)) return reason;
        }
        // At least one small change is allowed, otherwise a tenth of the content rounded down: 25
        // words allow 2, and a third is refused.
        const std::size_t allowed =
            std::max<std::size_t>(1, static_cast<std::size_t>(std::floor(content * 0.1)));
        if (small_changes > allowed) return Reason::changed;
        // Measured against content, so leaving out fillers and corrected words does not count as
        // shortening. Six words for ten pass, five do not.
        if (ratio(m, content) < 0.6) return Reason::shorter;
        return std::nullopt;
    }
};

}  // namespace

std::optional<Reason> check(std::string_view source, std::string_view candidate,
                            std::optional<std::string_view> language) {
    CheckWork w;
    w.lang = Lang::of(language);
    w.A = tokens(source);
    w.B = tokens(candidate);
    if (w.B.empty()) return Reason::empty;
    if (layout(source) != layout(candidate)) return Reason::layout;
    w.n = w.A.size();
    w.m = w.B.size();
    // Ten source words allow thirteen in the candidate, and fourteen are refused before any
    // alignment is made.
    if (ratio(w.m, w.n) > 1.3) return Reason::longer;

    w.a = words_of(w.A);
    w.b = words_of(w.B);
    if (w.lang) {
        const PhraseTables& t = phrase_tables();
        const auto& cues = t.correction_cues[w.lang->id];
        const auto& bare = t.bare_no_cues[w.lang->id];
        Flags ends(w.n, false);
        for (std::size_t i = 0; i < w.n; ++i) ends[i] = w.A[i].clause_end;
        w.filler = cover(w.a, t.fillers[w.lang->id]);
        w.cue = cover(w.a, cues);
        const Flags bare_cue = cover(w.a, bare, &ends);
        for (std::size_t i = 0; i < w.n; ++i) w.cue[i] = w.cue[i] || bare_cue[i];
        w.cue_phrases = cues;
        w.cue_phrases.insert(w.cue_phrases.end(), bare.begin(), bare.end());
    } else {
        // The flags still need one entry per source word, since later loops index them without
        // checking the language.
        w.filler.assign(w.n, false);
        w.cue.assign(w.n, false);
    }

    // Refused before the table is built: the rule-cleaned text is then
    // delivered, the safe side.
    std::vector<std::uint32_t> ids_a;
    std::vector<std::uint32_t> ids_b;
    word_ids(w.a, w.b, ids_a, ids_b);
    auto alignment = align(ids_a, ids_b);
    if (!alignment) return Reason::changed;
    w.kept_a = std::move(alignment->kept_a);
    w.kept_b = std::move(alignment->kept_b);
    w.segments = segments_of(w.kept_a, w.kept_b);
    w.class_a = classes(w.a, w.lang);

    applied_corrections(w);
    respaced(w);
    moved(w);
    restarts(w);
    repetitions(w);

    // Built only after the steps above have filled their flags. The initializers follow the order
    // of Judged's fields, several of which share a type, so a swapped pair would still compile.
    Judged judged{w,
                  classes(w.b, w.lang),
                  signs(w.A, w.a),
                  signs(w.B, w.b),
                  sign_words(w.a),
                  sign_words(w.b),
                  questions(w.A, w.a, w.lang),
                  questions(w.B, w.b, w.lang),
                  unspaced_text(w)};
    // Depends on the cuts made by applied_corrections, so it cannot move above that step.
    for (std::size_t i = 0; i < w.n; ++i) {
        if (!w.filler[i] && !w.cut[i]) ++judged.content;
    }
    return judged.tests(question_marks(source), question_marks(candidate));
}

}  // namespace quorvane::cleanup::guard
