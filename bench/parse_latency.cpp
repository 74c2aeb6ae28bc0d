// Parse latency of quick capture, which parses on every keystroke: p50 and
// p99 per line over a deterministic corpus of capture lines in the nine
// languages, the worst 4 KB pasted line, pasted lines of 100 KB and 1 MB (a
// date phrase over and over, mixed capture lines, quoted day names, letters
// without spaces), and annotate throughput over 5,000 notes of about 1 KB.
// Targets: p99 under 1 ms per line, a 4 KB line under 20 ms; the long lines'
// times grow in step with their length. When Node and the chrono-node package
// are at hand, the English lines are also timed with it as a yardstick (its
// results differ by design): both sides in steady state, the median of
// several passes over the same lines (ours before and after chrono-node's),
// and the verdict asks that ours take at most half of chrono-node's time per
// line.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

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

std::string repeated_to(std::string_view piece, std::size_t size) {
    std::string line;
    while (line.size() + piece.size() <= size) line += piece;
    return line;
}

double micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    const std::size_t i = std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())));
    return v[i];
}

constexpr int kYardstickPasses = 5;
// Ours must take at most this share of the yardstick's time per line.
constexpr double kYardstickRatio = 0.5;

// Mean microseconds per line of the yardstick, or a negative value when Node
// or chrono-node is not available.
double yardstick_micros(const std::vector<std::string>& english) {
    const char* script_env = std::getenv("QUORVANE_CHRONO_SCRIPT");
    const std::filesystem::path script =
        script_env ? script_env : std::filesystem::path(QUORVANE_BENCH_DIR) / "parse_latency_chrono.mjs";
    if (!std::filesystem::exists(script) || std::system("node --version > /dev/null 2>&1") != 0) return -1;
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
    double value = -1;
    if (rc != 0 || !(in >> value)) value = -1;
    std::filesystem::remove(input);
    std::filesystem::remove(output);
    return value;
}

}  // namespace

int main() {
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

    // A generator of their own, so the notes below stay the same corpus.
    Rng long_rng{20260716};
    struct LongLine {
        const char* what;
        std::string line;
    };
    const std::vector<LongLine> long_lines = {
        {"100 KB \"tomorrow at 5pm \" repeated", repeated_to("tomorrow at 5pm ", 100'000)},
        {"1 MB   \"tomorrow at 5pm \" repeated", repeated_to("tomorrow at 5pm ", 1'000'000)},
        {"100 KB mixed capture lines", pasted_line(long_rng, 100'000)},
        {"1 MB   mixed capture lines", pasted_line(long_rng, 1'000'000)},
        {"100 KB quoted day names", repeated_to("buy milk, \"Friday\" ", 100'000)},
        {"1 MB   quoted day names", repeated_to("buy milk, \"Friday\" ", 1'000'000)},
        {"100 KB letters without spaces", repeated_to("ab北", 100'000)},
        {"1 MB   letters without spaces", repeated_to("ab北", 1'000'000)},
    };
    std::vector<double> long_seconds;
    for (const auto& l : long_lines) {
        const auto t0 = Clock::now();
        quorvane_parser::pipeline::parse(l.line, keywords, *config);
        long_seconds.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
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
    std::printf("  p50 %8.1f us   p99 %8.1f us   max %8.1f us   (target p99 < 1000 us)\n", p50, p99,
                *std::max_element(per_line.begin(), per_line.end()));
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
    std::printf("  4 KB pasted line, worst of %zu: %8.1f us   (target < 20000 us)\n", pasted.size(), worst_pasted);
    for (std::size_t i = 0; i < long_lines.size(); ++i) {
        std::printf("  %s: %8.3f s\n", long_lines[i].what, long_seconds[i]);
    }
    std::printf("annotate: %zu notes of ~1 KB in %.3f s: %.0f notes/s, %.1f MB/s\n", notes.size(), annotate_s,
                static_cast<double>(notes.size()) / annotate_s, static_cast<double>(bytes) / annotate_s / 1e6);

    std::printf("  English lines on a first pass: %.1f us per line\n",
                english_total / static_cast<double>(english.size()));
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
    time_passes();
    const double theirs = yardstick_micros(english);
    time_passes();
    const double ours = percentile(passes, 0.5);
    bool ok = p99 < 1000 && worst_pasted < 20000;
    if (theirs < 0) {
        std::printf("yardstick: skipped (node or chrono-node not available)\n");
        std::printf("%s (chrono-node ratio not measured)\n", ok ? "targets met" : "TARGETS MISSED");
    } else {
        // Above 1: our parse of an English line takes longer than chrono-node's.
        const double ratio = ours / theirs;
        std::printf("yardstick, steady state: chrono-node %.1f us per English line (median of %d passes), "
                    "ours %.1f us (median of %zu)\n",
                    theirs, kYardstickPasses, ours, passes.size());
        ok = ok && ratio <= kYardstickRatio;
        std::printf("%s (ours / chrono-node = %.2f, target <= %.2f)\n", ok ? "targets met" : "TARGETS MISSED", ratio,
                    kYardstickRatio);
    }
    return 0;
}
