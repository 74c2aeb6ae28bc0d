// Rule-based cleaning of a 10,000-word dictated transcript in each of the
// nine rule languages (target: under 10 ms each). Each transcript mixes
// plain words with the fillers, stutters, numbers and spoken commands of
// its language, so every pass has work to do; words are whitespace-separated
// pieces, as the cleaner counts them.
//
//   bench_rules_clean [runs=20]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "dictation/rules/clean.hpp"

namespace {

using Clock = std::chrono::steady_clock;

struct Language {
    const char* code;
    std::vector<const char*> words;
};

const std::vector<Language>& languages() {
    static const std::vector<Language> kLanguages{
        {"en", {"so", "we", "went", "to", "the", "the", "market", "um", "and", "bought", "twenty", "five", "apples",
                "comma", "then", "period", "new", "line", "uh,", "a", "grace", "period", "I", "I", "think", "three",
                "hundred", "and", "five", "question", "mark", "Um...", "Then", "bullet", "point", "eggs"}},
        {"es", {"entonces", "fuimos", "al", "mercado", "eh", "y", "y", "compramos", "tres", "coma", "cinco", "kilos",
                "hola", "coma", "adiós", "nueva", "línea", "pero", "el", "el", "perro", "nuevo", "párrafo"}},
        {"pt", {"então", "fomos", "ao", "mercado", "hum", "e", "e", "compramos", "vírgula", "nova", "linha", "tudo",
                "bem", "ponto", "de", "interrogação", "eu", "eu", "acho", "ahn", "novo", "parágrafo"}},
        {"fr", {"alors", "nous", "sommes", "allés", "euh", "au", "marché", "je", "je", "pense", "virgule", "point",
                "d'interrogation", "bah", "nouvelle", "ligne", "vingt-et-un", "deux-points", "c'est", "bien"}},
        {"de", {"dann", "sind", "wir", "äh", "zum", "Markt", "gegangen", "ich", "ich", "denke", "komma", "neue",
                "zeile", "fragezeichen", "einundzwanzig", "komma", "fünf", "ähm", "doppelpunkt", "gut"}},
        {"ru", {"мы", "пошли", "э", "на", "рынок", "и", "и", "купили", "эм", "яблоки", "comma", "ммм", "потом"}},
        // Chinese and Japanese words come as the recogniser spaces them:
        // a word or two of text, fillers and clause marks attached.
        {"zh", {"嗯，", "我们", "去了", "市场。", "呃", "然后", "我觉得", "可以。", "今天", "天气", "很好，", "嗯…"}},
        {"ja", {"えーと、", "今日は", "市場に", "行きました。", "あの、", "えっと", "りんごを", "買いました…", "あのー"}},
        {"ko", {"어", "우리는", "시장에", "음", "갔어요", "그리고", "사과를", "샀어요."}},
    };
    return kLanguages;
}

std::string transcript(const Language& lang, std::size_t words) {
    std::mt19937 gen(46);
    std::uniform_int_distribution<std::size_t> pick(0, lang.words.size() - 1);
    std::string out;
    for (std::size_t i = 0; i < words; ++i) {
        if (i > 0) out += (i % 97 == 0) ? "\n" : " ";
        out += lang.words[pick(gen)];
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    std::printf("%-4s %10s %10s %10s %12s\n", "lang", "words", "p50 ms", "max ms", "out bytes");
    bool all_under = true;
    for (const Language& lang : languages()) {
        const std::string text = transcript(lang, 10'000);
        std::vector<double> ms;
        std::size_t out_bytes = 0;
        for (int r = 0; r < runs; ++r) {
            const auto start = Clock::now();
            const auto cleaned = quorvane::dictation::rules::clean(text, lang.code);
            ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            out_bytes = cleaned.text.size();
        }
        std::sort(ms.begin(), ms.end());
        const double p50 = ms[ms.size() / 2];
        all_under = all_under && p50 < 10.0;
        std::printf("%-4s %10d %10.2f %10.2f %12zu\n", lang.code, 10'000, p50, ms.back(), out_bytes);
    }
    std::printf("target: under 10 ms each: %s\n", all_under ? "met" : "missed");
    return 0;
}
