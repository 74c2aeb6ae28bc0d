// A seeded mutation driver over the readers that outside text reaches: the
// strict JSON reader, the import document reader with its record
// conversions, and the capture parser. Each input must come back as a value
// or an error: no crash, and no input anywhere near the hang bound.
//
// The run is fixed by its seed, so a failure repeats. QUORVANE_FUZZ_SEED and
// QUORVANE_FUZZ_SCALE (a multiplier of the input counts) widen a run by hand.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "test_support/temp_folder.hpp"
#include "dto/category.hpp"
#include "dto/convert.hpp"
#include "dto/entry.hpp"
#include "dto/parse_options.hpp"
#include "parse/command.hpp"
#include "portable/document.hpp"
#include "quorvane_support/strict_json.hpp"
#include "state/notebook_state.hpp"

namespace quorvane {
namespace {

using Clock = std::chrono::steady_clock;

// Far above what any of these inputs needs (they stay under a few KB); only a
// runaway (a loop that never ends, work that explodes with the input) gets
// near it on a loaded machine.
constexpr auto kHangBound = std::chrono::seconds(2);
constexpr std::size_t kMaxInput = 8 * 1024;

std::uint64_t env_number(const char* name, std::uint64_t fallback) {
    const char* text = std::getenv(name);
    if (text == nullptr || *text == '\0') return fallback;
    return std::strtoull(text, nullptr, 10);
}

// Pieces that reach the readers' interesting states sooner than random bytes.
const std::vector<std::string>& tokens() {
    static const std::vector<std::string> list = {
        "{",
        "}",
        "[",
        "]",
        "\"",
        ":",
        ",",
        "\\",
        "\\u",
        "\\ud800",
        "\\u0000",
        "null",
        "true",
        "-0",
        "1e999",
        "18446744073709551616",
        "-9223372036854775809",
        "0.1e-400",
        "\"createdAt\"",
        "\"dueDate\"",
        "\"kind\"",
        "\"id\"",
        "\"entries\"",
        "\"categories\"",
        "\"9999-12-31T23:59:59.9996Z\"",
        "\"0000-01-01T00:00:00+00:01\"",
        "\"2025-03-01T23:59:60Z\"",
        "\xF0\x9F\x98\x80",
        "\xC3\xA9",
        "\xFF",
        "\xC0\xAF",
        "\xED\xA0\x80",
        "\xE5\x8C",
        "\t",
        "\n",
        " ",
        "[[[[[[[[[[[[[[[[",
        "tomorrow",
        "at 5pm",
        "next friday",
        "#work",
        "r ",
        "todo ",
        "every",
        "in 3 days",
        "9:30",
        "noon",
        "2026-02-29",
        "31/12",
        "\u200B",
        "\u00A0",
        "12am",
        "24:00",
    };
    return list;
}

class Mutator {
public:
    explicit Mutator(std::uint64_t seed) : random_(seed) {}

    std::string mutate(std::string text) {
        const int steps = 1 + static_cast<int>(below(4));
        for (int i = 0; i < steps; ++i) step(text);
        if (text.size() > kMaxInput) text.resize(kMaxInput);
        return text;
    }

    std::size_t below(std::size_t n) {
        return n == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, n - 1)(random_);
    }

private:
    void step(std::string& text) {
        const std::size_t at = below(text.size() + 1);
        switch (below(7)) {
            case 0:  // flip a bit
                if (!text.empty()) text[below(text.size())] ^= static_cast<char>(1u << below(8));
                break;
            case 1:  // a random byte
                text.insert(at, 1, static_cast<char>(below(256)));
                break;
            case 2: {  // a token
                const auto& list = tokens();
                text.insert(at, list[below(list.size())]);
                break;
            }
            case 3:  // cut a span
                text.erase(at, below(16));
                break;
            case 4: {  // repeat a span somewhere else
                const std::size_t from = below(text.size() + 1);
                const std::string span = text.substr(from, below(64));
                text.insert(below(text.size() + 1), span);
                break;
            }
            case 5:  // truncate
                text.resize(at);
                break;
            default: {  // one character many times over
                const char c = text.empty() ? '[' : text[below(text.size())];
                text.insert(at, below(512), c);
                break;
            }
        }
    }

    std::mt19937_64 random_;
};

// Runs `body` on `count` mutations of the seeds and reports the slowest input.
template <class Body>
void drive(const std::vector<std::string>& seeds, std::size_t count, std::uint64_t seed,
           Body body) {
    Mutator mutator(seed);
    Clock::duration slowest{};
    std::string slowest_input;
    for (std::size_t i = 0; i < count; ++i) {
        std::string input = mutator.mutate(seeds[mutator.below(seeds.size())]);
        const auto start = Clock::now();
        body(input);
        const auto took = Clock::now() - start;
        if (took > slowest) {
            slowest = took;
            slowest_input = input;
        }
    }
    EXPECT_LT(slowest, kHangBound)
        << "seed " << seed << ", slowest input: " << slowest_input.substr(0, 400);
}

struct FuzzRun : ::testing::Test {
    std::uint64_t seed = env_number("QUORVANE_FUZZ_SEED", 20261216);
    std::size_t scale = static_cast<std::size_t>(env_number("QUORVANE_FUZZ_SCALE", 1));
};

const std::string kEntry =
    R"({"id":"0F8C2A54-3B7E-4D21-9A6C-1E5B7D3F9A20","kind":"reminder","text":"call Ana","categoryId":null,)"
    R"("dueDate":"2026-03-01T09:30:00.000+01:00","hasTime":true,"done":false,"completedAt":null,)"
    R"("alarmEnabled":true,"alarmDate":"2026-03-01T09:00:00Z","isPinned":false,"isLocked":false,)"
    R"("createdAt":"2026-02-01T08:00:00.000Z","updatedAt":"2026-02-01T08:00:00.000Z","embedding":[0.5,-1.25],)"
    R"("embeddingModelVersion":"","sourceRecordingId":null})";
const std::string kCategory =
    R"({"id":"1A2B3C4D-5E6F-4A1B-8C2D-3E4F5A6B7C8D","name":"Work","shortcut":"w","colorHex":"#123456"})";

TEST_F(FuzzRun, the_strict_reader_answers_every_mutated_document) {
    const std::vector<std::string> seeds = {
        kEntry,
        kCategory,
        R"({"a":[1,2.5,-3e10,true,null,{"b":"\u00e9\ud83d\ude00"}]})",
        "[]",
        "\"x\"",
        "0",
        R"({"filter":{"type":"all"},"limit":50,"sortBy":"updated"})",
        R"([[[[[[[[{"k":[]}]]]]]]]])",
    };
    std::size_t documents = 0;
    drive(seeds, 100'000 * scale, seed, [&](const std::string& input) {
        auto read = quorvane_support::json::parse_strict(input);
        if (read) {
            ++documents;
            // A document that reads is one that every later walk can take.
            (void)read->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        } else {
            EXPECT_LE(read.error().offset, input.size());
            EXPECT_LE(read.error().message.size(), 600u) << input.substr(0, 200);
        }
        (void)quorvane_support::json::parse_strict_ordered(input, 8);
    });
    EXPECT_GT(documents, 100'000 * scale / 20);
}

TEST_F(FuzzRun, the_import_document_reader_answers_every_mutated_export) {
    const std::string head =
        R"({"format":"quorvane.notebook","version":1,"exportedAt":"2026-03-05T08:40:00.123Z",)"
        R"("app":"quorvane-desktop 1.0.0","categories":[)";
    const std::vector<std::string> seeds = {
        head + kCategory + R"(],"entries":[)" + kEntry + "]}",
        head + R"(],"entries":[)" + kEntry + "," + kEntry + "]}",
        head + R"(],"entries":[]})",
    };
    std::size_t documents = 0, records = 0;
    drive(seeds, 50'000 * scale, seed + 1, [&](const std::string& input) {
        auto doc = portable::parse(input);
        if (!doc) return;
        ++documents;
        // The import then reads and converts every record in turn.
        for (const auto& value : doc->categories) {
            if (auto read = dto::read_category(value)) (void)dto::to_core(*read);
        }
        for (const auto& value : doc->entries) {
            if (auto read = dto::read_entry(value)) records += dto::to_core(*read) ? 1 : 0;
        }
    });
    // A driver whose every input fails the first check would test nothing.
    EXPECT_GT(documents, 50'000 * scale / 20);
    EXPECT_GT(records, 50'000 * scale / 50);
}

TEST_F(FuzzRun, the_capture_parser_answers_every_mutated_line) {
    quorvane::testing::TempFolder temp;
    auto notebook = state::NotebookState::open(temp.path() / "quorvane.db");
    ASSERT_TRUE(notebook) << notebook.error().display();
    const std::vector<std::string> seeds = {
        "call Ana tomorrow at 5pm #work", "r buy milk friday 9am",
        "todo file taxes by 2026-04-15",  "every monday at 9:30 standup",
        "meeting in 3 days at noon",      "\xF0\x9F\x98\x80 party next sat 8pm",
        "remind me 31/12 at 23:59",       "",
    };
    const std::vector<std::string> option_seeds = {
        R"({"timezone":"Europe/Berlin","now":"2026-03-01T10:00:00Z"})",
        R"({"timezone":"America/New_York"})",
        "{}",
    };
    Mutator options_mutator(seed + 3);
    drive(seeds, 10'000 * scale, seed + 2, [&](const std::string& line) {
        std::optional<dto::ParseOptionsDto> options;
        // Half the lines also carry mutated options, read as the command reads them.
        if (options_mutator.below(2) == 0) {
            const std::string text =
                options_mutator.mutate(option_seeds[options_mutator.below(option_seeds.size())]);
            if (auto value = quorvane_support::json::parse_strict(text)) {
                if (auto read = dto::read_parse_options(&*value)) options = *read;
            }
        }
        (void)parse::parse_capture_now(**notebook, line, options);
    });
}

}  // namespace
}  // namespace quorvane
