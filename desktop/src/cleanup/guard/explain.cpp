/*
 * Works out why words were lost, respaced or shifted between a source a and a candidate b, given
 * which words an alignment kept. segments_of cuts both texts at the kept pairs; the passes after
 * it read the kept flags or those segments and write their findings as flag lists into the shared
 * CheckWork. Order matters: respaced needs the segments, moved needs respaced_b, and restarts
 * needs the cut flags that applied_corrections sets.
 */
#include <algorithm>
#include <string_view>
#include <unordered_map>

#include "cleanup/guard/check_work.hpp"
#include "cleanup/guard/word_sets.hpp"

namespace quorvane::cleanup::guard {

namespace {

// Calls `each(s, e)` for every maximal run [s, e) of source positions that
// are not kept, in order.
template <typename F>
void dropped_runs(const CheckWork& w, F&& each) {
    std::size_t i = 0;
    while (i < w.n) {
        if (w.kept_a[i]) {
            ++i;
            continue;
        }
        const std::size_t s = i;
        while (i < w.n && !w.kept_a[i]) ++i;
        each(s, i);
    }
}

}  // namespace

// kept_b needs at least as many set flags as kept_a, or the search for a partner runs off its end.
// With kept_a = 01 and kept_b = 1 the result is {0,1,0,0}, the lost first word against nothing,
// then the empty tail {2,2,1,1}.
std::vector<Segment> segments_of(const Flags& kept_a, const Flags& kept_b) {
    std::vector<Segment> out;
    std::size_t prev_i = 0;
    std::size_t prev_j = 0;
    std::size_t j = 0;
    for (std::size_t i = 0; i < kept_a.size(); ++i) {
        if (!kept_a[i]) continue;
        while (!kept_b[j]) ++j;  // the k-th kept of a pairs with the k-th kept of b
        out.push_back(Segment{prev_i, i, prev_j, j});
        prev_i = i + 1;
        prev_j = j + 1;
        ++j;
    }
    out.push_back(Segment{prev_i, kept_a.size(), prev_j, kept_b.size()});
    return out;
}

// Take "buy milk no wait eggs" cut to "buy eggs", with "no wait" a flagged cue phrase. The dropped
// run is milk, no, wait; its last two words are the cue, and one kept word follows, so one content
// word, milk, is cut along with the cue.
void applied_corrections(CheckWork& w) {
    w.cut.assign(w.n, false);
    if (w.cue_phrases.empty()) return;
    dropped_runs(w, [&](std::size_t s, std::size_t e) {
        std::size_t g = s;
        // g ends one past the last word that is more than a plain filler, so fillers after a cue
        // do not hide it. If the whole run is plain filler, g stays at s and no phrase fits.
        for (std::size_t i = s; i < e; ++i) {
            if (!(w.filler[i] && !w.cue[i])) g = i + 1;
        }
        std::size_t cue_len = 0;
        for (const Words& phrase : w.cue_phrases) {
            const std::size_t len = phrase.size();
            // The bound g - s keeps the phrase inside the run and the subtraction below from
            // wrapping; of several phrases ending at g the longest wins.
            if (len == 0 || len > g - s || len <= cue_len) continue;
            const std::size_t from = g - len;
            if (!std::equal(phrase.begin(), phrase.end(), w.a.begin() + from)) continue;
            if (!std::all_of(w.cue.begin() + from, w.cue.begin() + g, [](bool f) { return f; })) {
                continue;
            }
            cue_len = len;
        }
        if (cue_len == 0) return;
        const std::size_t cue_start = g - cue_len;

        std::vector<std::size_t> content;
        for (std::size_t i = s; i < cue_start; ++i) {
            if (!w.filler[i] && !w.cue[i]) content.push_back(i);
        }
        std::size_t restated = 0;
        while (e + restated < w.n && w.kept_a[e + restated]) ++restated;
        // A kept word straight after the run replaces at most one lost word: with three content
        // words and one kept word, the first two stay uncut.
        const std::size_t corrected = std::min(content.size(), restated);

        // A cue that is also a negation ("no", "non", "нет") explains its
        // own loss only when a correction really was applied; else dropping
        // it would reverse the meaning unnoticed.
        if (corrected == 0) {
            for (std::size_t i = cue_start; i < g; ++i) {
                if (w.class_a[i] == Reason::negation) return;
            }
        }
        for (std::size_t k = content.size() - corrected; k < content.size(); ++k) {
            w.cut[content[k]] = true;
        }
        for (std::size_t i = cue_start; i < e; ++i) w.cut[i] = true;
        for (std::size_t i = s; i < cue_start; ++i) {
            if (w.filler[i]) w.cut[i] = true;
        }
    });
}

void respaced(CheckWork& w) {
    w.respaced_a.assign(w.n, false);
    w.respaced_b.assign(w.m, false);
    for (const Segment& seg : w.segments) {
        if (seg.a_begin == seg.a_end || seg.b_begin == seg.b_end) continue;
        std::string joined_a;
        std::string joined_b;
        // One numeric word on either side rules the whole segment out, since "1 23" and "12 3"
        // join alike yet are different numbers.
        bool numeric = false;
        for (std::size_t i = seg.a_begin; i < seg.a_end; ++i) {
            numeric = numeric || is_numeric_word(w.a[i]);
            joined_a += w.a[i];
        }
        for (std::size_t j = seg.b_begin; j < seg.b_end; ++j) {
            numeric = numeric || is_numeric_word(w.b[j]);
            joined_b += w.b[j];
        }
        if (numeric || joined_a != joined_b) continue;
        for (std::size_t i = seg.a_begin; i < seg.a_end; ++i) w.respaced_a[i] = true;
        for (std::size_t j = seg.b_begin; j < seg.b_end; ++j) w.respaced_b[j] = true;
    }
}

// A dropped word pays for one added copy: with one "x" dropped and two added, the first added "x"
// is marked and the second is not.
void moved(CheckWork& w) {
    w.moved.assign(w.m, false);
    std::unordered_map<std::string_view, std::size_t> dropped;
    for (std::size_t i = 0; i < w.n; ++i) {
        if (w.unexplained_a(i)) ++dropped[w.a[i]];
    }
    if (dropped.empty()) return;
    for (std::size_t j = 0; j < w.m; ++j) {
        if (w.kept_b[j] || w.respaced_b[j]) continue;
        const auto it = dropped.find(w.b[j]);
        if (it == dropped.end() || it->second == 0) continue;
        w.moved[j] = true;
        --it->second;
    }
}

void restarts(CheckWork& w) {
    w.restart.assign(w.n, false);
    dropped_runs(w, [&](std::size_t s, std::size_t e) {
        if (e + 1 >= w.n) return;
        std::size_t p = s;
        while (p < e && (w.filler[p] || w.cut[p])) ++p;
        if (p == e || p + 1 >= e) return;
        if (w.a[p] != w.a[e] || w.a[p + 1] != w.a[e + 1] || !w.kept_a[e + 1]) return;
        WordSet said_again;
        for (std::size_t k = e; k < std::min(w.n, e + (e - s) + 1); ++k) {
            if (w.kept_a[k]) said_again.insert(w.a[k]);
        }
        // One lost word that is neither filler, cut nor said again disqualifies the whole run,
        // before a flag is set.
        for (std::size_t i = s; i < e; ++i) {
            if (!w.filler[i] && !w.cut[i] && !said_again.contains(w.a[i])) return;
        }
        for (std::size_t i = s; i < e; ++i) {
            if (said_again.contains(w.a[i])) w.restart[i] = true;
        }
    });
}

void repetitions(CheckWork& w) {
    w.repetition.assign(w.n, false);
    for (std::size_t p = 0; p < w.n; ++p) {
        // Walking outwards, the first kept position on each side is the only
        // one with no kept position between it and p.
        for (int dir : {-1, 1}) {
            for (std::size_t d = 1; d <= 3; ++d) {
                // p - d is unsigned and would wrap at the start of the text.
                if (dir < 0 && d > p) break;
                const std::size_t k = dir < 0 ? p - d : p + d;
                if (k >= w.n) break;
                if (!w.kept_a[k]) continue;
                if (w.a[k] == w.a[p]) w.repetition[p] = true;
                break;
            }
        }
    }
}

}  // namespace quorvane::cleanup::guard
