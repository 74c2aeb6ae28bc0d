// The parser's results held fixed over a large set of lines: the parse
// benchmark's lines, its pasted lines and annotated notes, and the fuzz
// corpus, each compared with the record committed in
// fixtures/parse_identity.txt, and the benchmark's long pasted lines, compared
// with fixtures/parse_identity_long_lines.txt. Work on the parser's speed
// must leave every record as it is; a change of behaviour on purpose
// rewrites the files (QUORVANE_WRITE_PARSE_IDENTITY=path,
// QUORVANE_WRITE_PARSE_IDENTITY_LONG=path) and shows up in their diff.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "capture_lines.hpp"
#include "quorvane_parser/annotator.hpp"
#include "quorvane_parser/pipeline.hpp"
#include "random_lines.hpp"

namespace {

using quorvane_parser::types::KeywordSet;
using quorvane_parser::types::ParseConfig;
using quorvane_parser::types::ParseResult;

// FNV-1a: the long texts of a result are recorded by hash so the fixture
// stays small; the short fields are recorded as they are.
std::string digest(std::string_view text) {
    std::uint64_t h = 1469598103934665603ULL;
    for (const unsigned char c : text) {
        h ^= c;
        h *= 1099511628211ULL;
    }
    char out[17];
    std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(h));
    return out;
}

std::string record(const ParseResult& r) {
    std::string out = std::to_string(static_cast<int>(r.kind));
    out += ' ';
    out += r.category_id.value_or("-");
    out += ' ';
    if (r.due) {
        // Every due date is seen in the configured zone; any other zone is a difference.
        out += std::to_string(r.due->utc.time_since_epoch().count());
        if (r.due->zone->name() != "Europe/Berlin") out += "@" + std::string(r.due->zone->name());
    } else {
        out += "-";
    }
    out += r.has_time ? " t" : " -";
    out += r.needs_time_prompt ? "p " : "- ";
    for (const auto& t : r.tokens) {
        out += std::to_string(static_cast<int>(t.role)) + ":" + std::to_string(t.start) + "-" +
               std::to_string(t.end) + (t.category_id ? "=" + *t.category_id : "") + ",";
    }
    out += " " + digest(r.message) + " " + (r.stripped_text ? digest(*r.stripped_text) : "-");
    return out;
}

std::vector<std::string> current_records() {
    const auto config = ParseConfig::at("2026-07-15T09:00:00", "Europe/Berlin");
    if (!config) return {};
    std::vector<std::string> records;

    // The benchmark's keyword set over its lines, drawn in the benchmark's order.
    const KeywordSet bench_keywords = bench_capture::keywords();
    bench_corpus::Rng rng{20260715};
    std::vector<std::string> lines = bench_capture::capture_lines(rng, 10'800);
    for (int i = 0; i < 5; ++i) lines.push_back(bench_capture::pasted_line(rng));
    for (const auto& line : lines) {
        records.push_back(record(quorvane_parser::pipeline::parse(line, bench_keywords, *config)));
    }

    const auto reference = ParseConfig::at("2000-01-01T00:00:00", "UTC");
    const auto written = quorvane_parser::calendar::resolve_local(
        quorvane_parser::calendar::utc_zone(),
        quorvane_parser::calendar::make_local(date::year{2026} / 7 / 9, std::chrono::hours{10}));
    for (int i = 0; i < 300; ++i) {
        const std::string note = bench_capture::note_of(rng);
        const auto due = i % 3 == 0 ? std::optional(written) : std::nullopt;
        records.push_back("annotate " + digest(quorvane_parser::annotator::annotate(note, written, due, *reference)));
    }

    // The fuzz corpus with the fuzz test's keyword set.
    const KeywordSet fuzz_keywords = quorvane_parser::testing::fuzz_keywords();
    for (const auto& line : quorvane_parser::testing::pipeline_fuzz_lines()) {
        records.push_back(record(quorvane_parser::pipeline::parse(line, fuzz_keywords, *config)));
    }
    return records;
}

// Pasted lines of every kind the benchmark times for its growth with
// length, at two lengths: a long line takes roads a capture line does not
// (drafts counted before they are laid out, long runs of unchanged text),
// and its results must stay all the same.
std::vector<std::string> long_line_records() {
    const auto config = ParseConfig::at("2026-07-15T09:00:00", "Europe/Berlin");
    if (!config) return {};
    const KeywordSet keywords = bench_capture::keywords();
    std::vector<std::string> records;
    for (const auto& kind : bench_capture::long_line_kinds()) {
        for (const std::size_t size : {5'000, 64'000}) {
            const std::string line = bench_capture::long_line(kind, size);
            records.push_back(record(quorvane_parser::pipeline::parse(line, keywords, *config)));
            // The same line with its type left alone: a note, whose dates need not lie ahead.
            auto as_note = *config;
            as_note.suppress_type = true;
            records.push_back(record(quorvane_parser::pipeline::parse(line, keywords, as_note)));
        }
    }
    return records;
}

// Compares `records` with the fixture at `path`, or writes them there when
// the variable `write_env` names a file.
void expect_recorded(const std::vector<std::string>& records, const std::string& path, const char* write_env) {
    ASSERT_FALSE(records.empty());
    if (const char* out_path = std::getenv(write_env)) {
        std::ofstream out(out_path);
        for (const auto& r : records) out << r << '\n';
        ASSERT_TRUE(out.good());
        GTEST_SKIP() << "fixture written to " << out_path;
    }
    std::ifstream in(path);
    ASSERT_TRUE(in.good()) << path;
    std::vector<std::string> expected;
    for (std::string line; std::getline(in, line);) expected.push_back(line);
    ASSERT_EQ(expected.size(), records.size());
    int mismatches = 0;
    for (std::size_t i = 0; i < records.size() && mismatches < 20; ++i) {
        if (records[i] != expected[i]) {
            ++mismatches;
            ADD_FAILURE() << "record " << i << "\n  expected " << expected[i] << "\n  got      " << records[i];
        }
    }
}

TEST(ParseIdentity, results_match_the_recorded_fixture) {
    expect_recorded(current_records(), QUORVANE_PARSE_IDENTITY_FIXTURE, "QUORVANE_WRITE_PARSE_IDENTITY");
}

TEST(ParseIdentity, long_lines_match_the_recorded_fixture) {
    const std::string path =
        std::filesystem::path(QUORVANE_PARSE_IDENTITY_FIXTURE).replace_filename("parse_identity_long_lines.txt");
    expect_recorded(long_line_records(), path, "QUORVANE_WRITE_PARSE_IDENTITY_LONG");
}

}  // namespace
