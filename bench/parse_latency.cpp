// Parse latency of quick capture, which parses on every keystroke: p50 and
// p99 per line over a deterministic corpus of capture lines in the nine
// languages (and p99 per language), the worst 4 KB pasted line, pasted lines
// of every long kind (capture_lines.hpp: a date phrase over and over, mixed
// capture lines, quoted day names, letters without spaces, CJK dates over and
// over) at 64 KB and at 1 MB, each timed on its first parse and as the
// fastest of five rounds taking the two sizes in turn, and annotate
// throughput over 5,000 notes of about 1 KB.
// The long lines' parses are also printed as one digest, which two builds
// that read them alike print the same.
// When Node and the chrono-node package are at hand (NODE_PATH, or installed
// beside the script), the English lines are also timed with it as a
// yardstick (its results differ by design), on a first pass and in steady
// state: the median of several passes over the same lines, in two runs of
// chrono-node between three groups of ours. The machine's load average is
// printed first, since every figure rests on it.
//
// Targets, each printed as a "target: ... met" or "MISSED" line: p99 under
// 200 us per line in every language; a 4 KB pasted line under 20 ms; every
// 1 MB line under 1 s on its first parse, and within 20 times its 64 KB
// prefix (16 times the text) as the fastest of five; ours at most a third
// of chrono-node's time per English line, on the first pass and in steady
// state.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <sys/resource.h>

#include "capture_lines.hpp"
#include "quorvane_parser/annotator.hpp"
#include "quorvane_parser/pipeline.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using quorvane_parser::types::EntryKind;
using quorvane_parser::types::KeywordSet;
using quorvane_parser::types::ParseConfig;

using bench_capture::languages;
using bench_capture::pasted_line;
using bench_corpus::Rng;

double micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    const std::size_t i = std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())));
    return v[i];
}

constexpr int kYardstickPasses = 5;
constexpr int kYardstickRounds = 2;
// Ours must take at most this share of the yardstick's time per line.
constexpr double kYardstickRatio = 1.0 / 3.0;
constexpr double kP99TargetMicros = 200;
constexpr double kPastedTargetMicros = 20'000;
constexpr double kLongTargetSeconds = 1.0;
// The 1 MB line against its 64 KB prefix: 16 times the text, so a linear
// parse stays near 16; this allows for the larger line's memory.
constexpr std::size_t kShortLong = 64'000;
constexpr std::size_t kLongLong = 1'024'000;
constexpr double kGrowthTarget = 20;

void verdict(bool met, const char* what) { std::printf("target: %s %s\n", what, met ? "met" : "MISSED"); }

struct Yardstick {
    double first_pass = -1;  // mean microseconds per line of its first pass
    double steady = -1;      // median of its later passes
};

// chrono-node's microseconds per English line, negative when Node or
// chrono-node is not available.
Yardstick yardstick_micros(const std::vector<std::string>& english) {
    const char* script_env = std::getenv("QUORVANE_CHRONO_SCRIPT");
    const std::filesystem::path script =
        script_env ? script_env : std::filesystem::path(QUORVANE_BENCH_DIR) / "parse_latency_chrono.mjs";
    if (!std::filesystem::exists(script) || std::system("node --version > /dev/null 2>&1") != 0) return {};
    const auto dir = std::filesystem::temp_directory_path();
    const auto input = dir / "quorvane_bench_english.txt";
    const auto output = dir / "quorvane_bench_chrono.txt";
    {
        std::ofstream out(input);
        for (const auto& line : english) out << line << '\n';
    }
    const std::string command = "node '" + script.string() + "' '" + input.string() + "' " +
                                std::to_string(kYardstickPasses) + " > '" +
                                output.string() + "' 2>/dev/null";
    const int rc = std::system(command.c_str());
    std::ifstream in(output);
    Yardstick y;
    if (rc != 0 || !(in >> y.first_pass >> y.steady)) y = {};
    std::filesystem::remove(input);
    std::filesystem::remove(output);
    return y;
}

// FNV-1a over every field of a parse, so that two builds can be seen to read
// the long lines alike: the digest the run prints must not change with a
// change that only makes the parser faster.
void digest_into(std::uint64_t& h, std::string_view bytes) {
    for (const unsigned char c : bytes) {
        h ^= c;
        h *= 1099511628211ULL;
    }
    h ^= 0xFF;  // ends the field
    h *= 1099511628211ULL;
}

void digest_into(std::uint64_t& h, const quorvane_parser::types::ParseResult& r) {
    auto number = [&](long long n) { digest_into(h, std::to_string(n)); };
    digest_into(h, r.message);
    for (const auto& t : r.tokens) {
        digest_into(h, t.text);
        digest_into(h, t.category_id.value_or("-"));
        number(static_cast<long long>(t.start));
        number(static_cast<long long>(t.end));
        number(static_cast<int>(t.role));
    }
    digest_into(h, r.category_id.value_or("-"));
    digest_into(h, r.stripped_text.value_or("-"));
    number(r.due ? std::chrono::duration_cast<std::chrono::seconds>(r.due->utc.time_since_epoch()).count() : -1);
    number(r.has_time);
    number(r.needs_time_prompt);
    number(static_cast<int>(r.kind));
}

// Minor page faults of the process so far: the memory a parse touches for
// the first time, which the system pays for page by page.
long minor_faults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

std::string load_average() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    if (!(in >> one >> five >> fifteen)) return "unknown";
    return one + " " + five + " " + fifteen;
}

}  // namespace

int main() {
    std::printf("load average at the start: %s\n", load_average().c_str());
    const auto config = ParseConfig::at("2026-07-15T09:00:00", "Europe/Berlin");
    if (!config) return 1;
    const KeywordSet keywords = bench_capture::keywords();

    Rng rng{20260715};
    const std::vector<std::string> lines = bench_capture::capture_lines(rng, 10'800);
    std::vector<std::string> english;
    const auto& langs = languages();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (std::string_view(langs[i % langs.size()].code) == "en") english.push_back(lines[i]);
    }
    std::vector<std::string> pasted;
    for (int i = 0; i < 5; ++i) pasted.push_back(pasted_line(rng));

    // Warm the tables built on first use.
    for (std::size_t i = 0; i < 50; ++i) quorvane_parser::pipeline::parse(lines[i], keywords, *config);

    std::vector<double> per_line;
    per_line.reserve(lines.size());
    std::size_t dated = 0;
    double english_total = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto t0 = Clock::now();
        const auto result = quorvane_parser::pipeline::parse(lines[i], keywords, *config);
        const double us = micros(Clock::now() - t0);
        per_line.push_back(us);
        dated += result.due ? 1 : 0;
        if (langs[i % langs.size()].code == std::string_view("en")) english_total += us;
    }
    double worst_pasted = 0;
    for (const auto& line : pasted) {
        const auto t0 = Clock::now();
        quorvane_parser::pipeline::parse(line, keywords, *config);
        worst_pasted = std::max(worst_pasted, micros(Clock::now() - t0));
    }

    // Each long line and its prefix are parsed in turn, five rounds of the
    // pair: the first parse of each is what a paste costs, the fastest of
    // each is the parse's own growth with length (the first also pays the
    // system for the memory it touches first). Taking the pair in turn lets
    // both sizes see the machine as it is in the same stretch of time; a
    // machine whose speed drifts between runs would otherwise count as growth.
    struct Timing {
        double first = 0;
        double best = 0;
        long first_faults = 0;  // pages the first parse touched fresh
    };
    struct LongLine {
        std::string what;
        Timing short_line;  // the 64 KB prefix
        Timing long_line;   // the 1 MB line
    };
    constexpr int kLongRounds = 5;
    std::vector<LongLine> long_lines;
    std::uint64_t long_digest = 14695981039346656037ULL;
    for (const auto& kind : bench_capture::long_line_kinds()) {
        LongLine l{kind.what, {}, {}};
        const std::string short_text = bench_capture::long_line(kind, kShortLong);
        const std::string long_text = bench_capture::long_line(kind, kLongLong);
        const std::pair<Timing*, const std::string*> sizes[] = {{&l.short_line, &short_text},
                                                               {&l.long_line, &long_text}};
        for (int run = 0; run < kLongRounds; ++run) {
            for (const auto& [t, line] : sizes) {
                const long faults_before = minor_faults();
                const auto t0 = Clock::now();
                quorvane_parser::pipeline::parse(*line, keywords, *config);
                const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
                if (run == 0) *t = {seconds, seconds, minor_faults() - faults_before};
                t->best = std::min(t->best, seconds);
            }
        }
        // Once more each, untimed, for the digest.
        for (const auto& [t, line] : sizes) {
            digest_into(long_digest, quorvane_parser::pipeline::parse(*line, keywords, *config));
        }
        long_lines.push_back(std::move(l));
    }

    std::vector<std::string> notes;
    for (int i = 0; i < 5000; ++i) notes.push_back(bench_capture::note_of(rng));
    const auto reference = ParseConfig::at("2000-01-01T00:00:00", "UTC");
    const auto written = quorvane_parser::calendar::resolve_local(
        quorvane_parser::calendar::utc_zone(),
        quorvane_parser::calendar::make_local(date::year{2026} / 7 / 9, std::chrono::hours{10}));
    std::size_t bytes = 0;
    const auto a0 = Clock::now();
    for (std::size_t i = 0; i < notes.size(); ++i) {
        const std::optional<quorvane_parser::calendar::ZonedDateTime> due =
            i % 3 == 0 ? std::optional(written) : std::nullopt;
        bytes += quorvane_parser::annotator::annotate(notes[i], written, due, *reference).size();
    }
    const double annotate_s = std::chrono::duration<double>(Clock::now() - a0).count();

    const double p50 = percentile(per_line, 0.50);
    const double p99 = percentile(per_line, 0.99);
    std::printf("parse: %zu lines (%zu with a due date)\n", lines.size(), dated);
    std::printf("  p50 %8.1f us   p99 %8.1f us   max %8.1f us\n", p50, p99,
                *std::max_element(per_line.begin(), per_line.end()));
    bool p99_met = true;
    std::printf("  p50 / p99 per language:");
    for (std::size_t l = 0; l < langs.size(); ++l) {
        std::vector<double> own;
        for (std::size_t i = l; i < per_line.size(); i += langs.size()) own.push_back(per_line[i]);
        const double own_p99 = percentile(own, 0.99);
        p99_met = p99_met && own_p99 < kP99TargetMicros;
        std::printf(" %s %.1f / %.1f", langs[l].code, percentile(own, 0.50), own_p99);
    }
    std::printf(" us\n");
    verdict(p99_met, "p99 per line under 200 us in every language:");
    {
        // Which languages the slowest one per cent of lines are written in.
        std::vector<std::size_t> order(per_line.size());
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return per_line[a] > per_line[b]; });
        std::vector<std::size_t> by_lang(langs.size());
        for (std::size_t k = 0; k < order.size() / 100; ++k) ++by_lang[order[k] % langs.size()];
        std::printf("  slowest 1%% by language:");
        for (std::size_t l = 0; l < langs.size(); ++l) std::printf(" %s %zu", langs[l].code, by_lang[l]);
        std::printf("\n");
    }
    std::printf("  4 KB pasted line, worst of %zu: %8.1f us\n", pasted.size(), worst_pasted);
    verdict(worst_pasted < kPastedTargetMicros, "a 4 KB pasted line under 20 ms:");
    bool long_met = true;
    bool growth_met = true;
    double worst_growth = 0;
    double worst_first_growth = 0;
    std::printf("  long lines, %zu KB then %zu KB (%.0fx the text): first parse, fastest of 5, growth of each:\n",
                kShortLong / 1000, kLongLong / 1000,
                static_cast<double>(kLongLong) / static_cast<double>(kShortLong));
    for (const auto& l : long_lines) {
        const double first_growth = l.long_line.first / l.short_line.first;
        const double growth = l.long_line.best / l.short_line.best;
        worst_growth = std::max(worst_growth, growth);
        worst_first_growth = std::max(worst_first_growth, first_growth);
        long_met = long_met && l.long_line.first < kLongTargetSeconds;
        growth_met = growth_met && growth <= kGrowthTarget;
        std::printf("    first %7.4f s %7.4f s %5.1fx   fastest %7.4f s %7.4f s %5.1fx   page faults %ld %ld   %s\n",
                    l.short_line.first, l.long_line.first, first_growth, l.short_line.best, l.long_line.best, growth,
                    l.short_line.first_faults, l.long_line.first_faults, l.what.c_str());
    }
    verdict(long_met, "every 1 MB line under 1 s on its first parse:");
    std::printf("  worst growth for 16x the text: %.1fx fastest, %.1fx first parse\n", worst_growth,
                worst_first_growth);
    verdict(growth_met, "every 1 MB line within 20x its 64 KB prefix (fastest of 5):");
    std::printf("  digest of the long lines' parses: %016llx\n", static_cast<unsigned long long>(long_digest));
    std::printf("annotate: %zu notes of ~1 KB in %.3f s: %.0f notes/s, %.1f MB/s\n", notes.size(), annotate_s,
                static_cast<double>(notes.size()) / annotate_s, static_cast<double>(bytes) / annotate_s / 1e6);

    const double ours_first = english_total / static_cast<double>(english.size());
    std::printf("  English lines on a first pass: %.1f us per line\n", ours_first);
    // Our passes run both before and after the yardstick's, so a change of
    // machine load during the run weighs on both sides alike.
    std::vector<double> passes;
    auto time_passes = [&] {
        for (int pass = 0; pass < kYardstickPasses; ++pass) {
            const auto t0 = Clock::now();
            for (const auto& line : english) quorvane_parser::pipeline::parse(line, keywords, *config);
            passes.push_back(micros(Clock::now() - t0) / static_cast<double>(english.size()));
        }
    };
    // Two runs of the yardstick between three groups of ours: on a shared
    // machine the load drifts, and each side then meets it at both ends.
    time_passes();
    Yardstick theirs;
    for (int round = 0; round < kYardstickRounds && (round == 0 || theirs.steady >= 0); ++round) {
        const Yardstick y = yardstick_micros(english);
        time_passes();
        if (y.steady < 0) {
            theirs = {};
            break;
        }
        theirs.first_pass = round == 0 ? y.first_pass : (theirs.first_pass + y.first_pass) / 2;
        theirs.steady = round == 0 ? y.steady : (theirs.steady + y.steady) / 2;
    }
    const double ours = percentile(passes, 0.5);
    if (theirs.steady < 0) {
        std::printf("yardstick: skipped (node or chrono-node not available)\n");
        std::printf("target: ours at most a third of chrono-node's time: MISSED (not measured)\n");
    } else {
        // Above 1: our parse of an English line takes longer than chrono-node's.
        const double first_ratio = ours_first / theirs.first_pass;
        const double steady_ratio = ours / theirs.steady;
        std::printf("yardstick, first pass: chrono-node %.1f us per English line (mean of %d runs), ours %.1f us: "
                    "ratio %.2f\n",
                    theirs.first_pass, kYardstickRounds, ours_first, first_ratio);
        std::printf("yardstick, steady state: chrono-node %.1f us per English line (mean of %d runs' medians of %d "
                    "passes), ours %.1f us (median of %zu): ratio %.2f\n",
                    theirs.steady, kYardstickRounds, kYardstickPasses, ours, passes.size(), steady_ratio);
        verdict(first_ratio <= kYardstickRatio, "ours / chrono-node at most 1/3 on the first pass:");
        verdict(steady_ratio <= kYardstickRatio, "ours / chrono-node at most 1/3 in steady state:");
    }
    std::printf("load average at the end: %s\n", load_average().c_str());
    return 0;
}
