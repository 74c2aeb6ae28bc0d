// The windows a folded line gives must be the ones folding the characters
// after each offset would give: the same lower-cased bytes, up to the same
// number of characters, with the same whole-character prefix ends. Checked
// at every byte offset, character starts or not, against that folding done
// character by character, over lines with apostrophes, letters whose lower
// case is longer, CJK text and ill-formed bytes.
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "grammar.hpp"
#include "quorvane_support/utf8.hpp"
#include "random_lines.hpp"
#include "unicode_lower.hpp"

namespace {

namespace grammar = quorvane_parser::grammar;
namespace utf8 = quorvane_support::utf8;

struct Expected {
    std::string folded;
    std::vector<std::pair<std::size_t, std::size_t>> stops;  // folded bytes, text end
    bool more = false;                                       // characters follow the window
};

Expected fold_after(std::string_view text, std::size_t pos, std::size_t max_chars) {
    Expected out;
    out.stops.emplace_back(0, pos);
    std::size_t i = pos;
    for (std::size_t n = 0; i < text.size() && n < max_chars; ++n) {
        // Lower case, and the typed apostrophe as the tables' U+2019.
        const auto d = utf8::decode(text, i);
        char32_t lowered[3];
        const std::size_t count = d.scalar == '\'' ? 0 : quorvane_parser::detail::lower_scalar(d.scalar, lowered);
        if (count == 0) out.folded += "\u2019";
        for (std::size_t k = 0; k < count; ++k) utf8::append(out.folded, lowered[k]);
        i += d.length;
        out.stops.emplace_back(out.folded.size(), i);
    }
    out.more = i < text.size();
    return out;
}

void expect_window(const grammar::FoldedLine& line, const std::string& text, std::size_t pos, std::size_t max_chars) {
    const Expected want = fold_after(text, pos, max_chars);
    const grammar::Window w = line.window(text, pos, max_chars);
    ASSERT_EQ(w.folded(), want.folded) << "at " << pos << " of " << text;
    ASSERT_EQ(w.char_count, want.stops.size() - 1) << "at " << pos << " of " << text;
    ASSERT_EQ(w.cut_short, want.more) << "at " << pos << " of " << text;
    if (w.char_count > 0) {
        ASSERT_EQ(w.first_len, want.stops[1].first) << "at " << pos << " of " << text;
    }
    std::size_t s = 0;
    for (std::size_t bytes = 0; bytes <= want.folded.size() + 1; ++bytes) {
        while (s < want.stops.size() && want.stops[s].first < bytes) ++s;
        const std::optional<std::size_t> end =
            s < want.stops.size() && want.stops[s].first == bytes ? std::optional(want.stops[s].second) : std::nullopt;
        ASSERT_EQ(w.whole_prefix_end(bytes), end) << bytes << " bytes at " << pos << " of " << text;
    }
}

void expect_windows(const std::string& text, std::size_t max_chars) {
    const grammar::FoldedLine line(text);
    for (std::size_t pos = 0; pos <= text.size(); ++pos) {
        expect_window(line, text, pos, max_chars);
        if (::testing::Test::HasFatalFailure()) return;
    }
}

TEST(FoldedLine, windows_are_the_characters_after_each_offset_folded_one_by_one) {
    const std::vector<std::string> lines{
        "",
        "Call Mom TOMORROW at 5pm",
        "@AZ[`az{ ABCDEFGHIJKLMNOPQRSTUVWXYZ 0123456789",  // the letters' neighbours, eight bytes at a time
        "don't forget o'clock",
        "İstanbul İİ",
        "Straße ÀÉÎ ΣΑΣ",
        "下周三下午3点 来週の金曜日 다음 주",
        "ab\xE2\x82 cd",     // a truncated sequence
        "\x80\x80x\xFF\xC3",  // lone continuation bytes and a bad lead
        std::string(70, 'A'),
    };
    for (const auto& line : lines) {
        for (const std::size_t max_chars : {std::size_t{1}, std::size_t{3}, grammar::max_key_chars()}) {
            expect_windows(line, max_chars);
            if (HasFatalFailure()) return;
        }
    }
    std::mt19937 rng(20260718);
    for (int i = 0; i < 400; ++i) {
        std::string line = quorvane_parser::testing::random_line(rng, i % 5 == 0);
        if (i % 3 == 0 && !line.empty()) line[rng() % line.size()] = static_cast<char>(0x80 | (rng() % 0x40));
        expect_windows(line, grammar::max_key_chars());
        if (HasFatalFailure()) return;
    }
}

// A line keeps what it learnt from the last window for the next: asked out
// of order, each window is still its own.
TEST(FoldedLine, windows_asked_out_of_order_are_the_same) {
    const std::vector<std::string> lines{
        "下周三下午3点 来週の金曜日 다음 주 明天下午三点半开会",
        "Straße ÀÉÎ ΣΑΣ завтра в 10 ПЯТНИЦА",
        "ab北ab北ab北ab北ab北ab北ab北ab北ab北ab北ab北ab北ab北ab北",
    };
    std::mt19937 rng(20261218);
    for (const auto& text : lines) {
        for (const std::size_t max_chars : {std::size_t{3}, grammar::max_key_chars()}) {
            const grammar::FoldedLine line(text);
            for (int i = 0; i < 600; ++i) {
                const std::size_t pos = rng() % (text.size() + 1);
                expect_window(line, text, pos, max_chars);
                if (HasFatalFailure()) return;
                // And the characters after it, one by one, as a scan asks.
                if (i % 5 == 0 && pos < text.size()) expect_window(line, text, pos + 1, max_chars);
                if (HasFatalFailure()) return;
            }
        }
    }
}

TEST(FoldedLine, a_word_between_character_starts_is_the_fold_of_the_word) {
    const std::string text = "Über İN don't";
    const grammar::FoldedLine line(text);
    EXPECT_EQ(line.folded_between(0, 5), grammar::folded_copy("Über"));
    EXPECT_EQ(line.folded_between(6, 9), grammar::folded_copy("İN"));
    EXPECT_EQ(line.folded_between(10, text.size()), "don\u2019t");
    EXPECT_EQ(line.folded_between(1, 5), std::nullopt);  // inside Ü

    // A line whose every character folds to as many bytes.
    const std::string aligned = "Über ПЯТНИЦА 明天";
    const grammar::FoldedLine same_length(aligned);
    EXPECT_EQ(same_length.folded_between(0, 5), grammar::folded_copy("Über"));
    EXPECT_EQ(same_length.folded_between(6, 20), grammar::folded_copy("ПЯТНИЦА"));
    EXPECT_EQ(same_length.folded_between(21, aligned.size()), "明天");
    EXPECT_EQ(same_length.folded_between(1, 5), std::nullopt);
    EXPECT_EQ(same_length.folded_between(0, 22), std::nullopt);  // inside 明
}

}  // namespace
