// The faithfulness guard's cost on dictation-sized rewrites. For sources of
// 50, 300, 2,000 and 5,000 words whose rewrite edits about 5% of the words
// (fillers and repeated words dropped, case and punctuation changed, a word
// joined), each row gives the best of `rounds` timings of the whole check
// beside a plain table of LCS lengths over the same word ids, the floor any
// alignment pays. The target is under 5 ms at 300 words.
//
// Then `cover` over one text with every phrase list of every language,
// repeated k times: the time per phrase stays flat as k grows, so the cost
// is linear, not quadratic, in the number of phrases.
//
//   bench_cleanup_guard [rounds=5]
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "cleanup/guard/check.hpp"
#include "cleanup/guard/cover.hpp"
#include "cleanup/guard/tokens.hpp"
#include "cleanup/guard/word_lists.hpp"

namespace guard = quorvane::cleanup::guard;
using Clock = std::chrono::steady_clock;

namespace {

struct Pair {
    std::string source;
    std::string candidate;
};

// A source of `words` words and its rewrite, about one word in twenty
// edited in a way the guard explains.
Pair rewrite(std::size_t words, std::uint32_t seed) {
    static const std::vector<std::string_view> vocabulary{
        "we",   "should", "send", "the",    "report", "to",   "the",   "team",  "after",
        "the",  "review", "and",  "then",   "ask",    "them", "about", "a",     "budget",
        "for",  "this",   "year", "please", "check",  "if",   "that",  "works", "with",
        "your", "plan",   "it",   "looks",  "good",   "so",   "far",   "but",   "any",
        "more", "thing",  "is",   "open",   "notes",  "from", "call",  "were",  "short"};
    std::mt19937 random(seed);
    Pair out;
    std::size_t said = 0;
    bool edited = false;
    auto both = [&](std::string_view source, std::string_view candidate) {
        out.source.append(source).push_back(' ');
        if (!candidate.empty()) out.candidate.append(candidate).push_back(' ');
        ++said;
    };
    while (said < words) {
        const std::string_view word = vocabulary[random() % vocabulary.size()];
        // An edit is never next to another, so each one is explained alone.
        const unsigned edit = edited ? 100 : random() % 100;
        edited = edit < 5;
        const bool room = said + 2 <= words;
        if (edit < 2) {
            both("um", "");  // a filler the rewrite drops
        } else if (edit < 3 && room) {
            both(word, "");  // a repeated word the rewrite drops
            both(word, word);
        } else if (edit < 4) {
            std::string upper(word);
            upper[0] = static_cast<char>(upper[0] - 'a' + 'A');
            both(word, upper + ",");
        } else if (edit < 5 && room) {
            both("e", "email");  // two words joined
            both("mail", "");
        } else {
            both(word, word);
        }
    }
    return out;
}

template <typename F>
double best_ms(int rounds, F&& run) {
    double best = 1e300;
    for (int r = 0; r < rounds; ++r) {
        const auto start = Clock::now();
        run();
        best =
            std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    return best;
}

std::uint64_t lcs_length(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
    const std::size_t width = b.size() + 1;
    std::vector<std::uint32_t> table((a.size() + 1) * width, 0);
    for (std::size_t i = 1; i <= a.size(); ++i) {
        for (std::size_t j = 1; j <= b.size(); ++j) {
            table[i * width + j] = a[i - 1] == b[j - 1] ? table[(i - 1) * width + j - 1] + 1
                                                        : std::max(table[(i - 1) * width + j],
                                                                   table[i * width + j - 1]);
        }
    }
    return table.back();
}

void ids_of(const std::string& source, const std::string& candidate, std::vector<std::uint32_t>& a,
            std::vector<std::uint32_t>& b) {
    std::unordered_map<std::string, std::uint32_t> ids;
    auto id = [&](const std::string& w) {
        return ids.try_emplace(w, static_cast<std::uint32_t>(ids.size())).first->second;
    };
    for (const auto& t : guard::tokens(source)) a.push_back(id(t.text));
    for (const auto& t : guard::tokens(candidate)) b.push_back(id(t.text));
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;

    std::printf("%8s %8s %10s %14s %12s\n", "words", "rewrite", "answer", "check ms",
                "lcs table ms");
    for (std::size_t words : {50, 300, 2000, 5000}) {
        const Pair pair = rewrite(words, static_cast<std::uint32_t>(words));
        std::vector<std::uint32_t> a;
        std::vector<std::uint32_t> b;
        ids_of(pair.source, pair.candidate, a, b);
        std::optional<guard::Reason> answer;
        const double check_ms =
            best_ms(rounds, [&] { answer = guard::check(pair.source, pair.candidate, "en"); });
        volatile std::uint64_t sink = 0;
        const double lcs_ms = best_ms(rounds, [&] { sink = lcs_length(a, b); });
        (void)sink;
        std::printf("%8zu %8zu %10s %14.3f %12.3f\n", a.size(), b.size(),
                    answer ? std::string(guard::word(*answer)).c_str() : "accepted", check_ms,
                    lcs_ms);
    }

    std::vector<guard::Words> every;
    for (const guard::PerLang* lists :
         {&guard::FILLERS, &guard::CORRECTION_CUES, &guard::BARE_NO_CUES, &guard::CJK_WHEN_PHRASES,
          &guard::CJK_QUESTION_WORDS}) {
        for (guard::List row : *lists) {
            const auto tokenized = guard::phrases(row);
            every.insert(every.end(), tokenized.begin(), tokenized.end());
        }
    }
    const Pair text = rewrite(2000, 7);
    const guard::Words words = guard::words_of(guard::tokens(text.source));
    std::printf("\n%8s %10s %12s %16s\n", "lists×k", "phrases", "cover ms", "µs per phrase");
    for (std::size_t k : {1, 2, 4, 8, 16}) {
        std::vector<guard::Words> phrases;
        for (std::size_t r = 0; r < k; ++r)
            phrases.insert(phrases.end(), every.begin(), every.end());
        volatile std::size_t sink = 0;
        const double ms = best_ms(rounds, [&] { sink = guard::cover(words, phrases).size(); });
        (void)sink;
        std::printf("%8zu %10zu %12.3f %16.3f\n", k, phrases.size(), ms,
                    1000.0 * ms / static_cast<double>(phrases.size()));
    }
    return 0;
}
