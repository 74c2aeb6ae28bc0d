#include "quorvane_storage/markdown.hpp"

#include <gtest/gtest.h>
#include <unicode/uchar.h>

#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "quorvane_support/utf8.hpp"

namespace {

using namespace quorvane_storage::markdown;
namespace utf8 = quorvane_support::utf8;

struct MarkdownCase {
    const char* input;
    const char* expected;
};

TEST(MarkdownBlockContent, drops_exactly_one_block_prefix) {
    const MarkdownCase cases[] = {
        {"## Plan", "Plan"},
        {"    ## Plan", "## Plan"},  // an indented heading is not a heading
        {"### Plan", "### Plan"},
        {"# Title", "Title"},
        {"##", "##"},
        {"> quote", "quote"},
        {"> - item", "- item"},
        {"- - item", "- item"},
        {"- [x] done", "done"},
        {"- [X] done", "done"},
        {"- [ ]", ""},
        {"- [ ]x", "x"},
        {"* item", "item"},
        {"+ item", "item"},
        {"\t\t- item", "item"},
        {"\t    \t", ""},
        {"   - item", "   - item"},  // three spaces are not indentation
        {"-item", "-item"},
        {"12. twelve", "twelve"},
        {"12.twelve", "12.twelve"},
        {"12.", "12."},
        {"\xd9\xa3. arabic three", "arabic three"},  // U+0663, a decimal digit
        {"\xe2\x85\xa2. roman three", "roman three"},  // U+2162, a letter number
        {"x. not a number", "x. not a number"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(block_content(c.input), c.expected) << c.input;
}

TEST(MarkdownStripInline, removes_the_four_marks_and_nothing_else) {
    const MarkdownCase cases[] = {
        {"a **b** c", "a b c"},
        {"a ** b ** c", "a ** b ** c"},
        {"**a **b", "**a **b"},
        {"x ~~y~~ <u>z</u>", "x y z"},
        {"<u>**u**</u>", "u"},
        {"**bold ~~and struck~~**", "bold and struck"},
        {"**a **b** c**", "a **b c**"},  // the first closer wins, not a balanced one
        {"_a_", "a"},
        {"a_b_c", "a_b_c"},
        {"_a_b", "_a_b"},
        {"see _this_ now", "see this now"},
        {"snake_case_name", "snake_case_name"},
        {"****", "****"},
        {"~~~~", "~~~~"},
        {"<u></u>", ""},
        {"<u>a</u", "<u>a</u"},
        {"*one* `code` [link](x) <b>b</b>", "*one* `code` [link](x) <b>b</b>"},
        {"**caf\xc3\xa9**", "caf\xc3\xa9"},
        {"_\xc3\xa9t\xc3\xa9_", "\xc3\xa9t\xc3\xa9"},
        {"\xc3\xa9_x_", "\xc3\xa9_x_"},  // é is a word character: no opener
        {"**x\xff**", "x\xff"},  // bytes that are not UTF-8 are kept as they are
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(strip_inline(c.input), c.expected) << c.input;
}

TEST(MarkdownPlainText, converts_each_line_and_keeps_the_line_count) {
    const MarkdownCase cases[] = {
        {"line one\n- two\n", "line one\ntwo\n"},
        {"**a\nb**", "**a\nb**"},  // marks never span lines
        {"2. **bold** item", "bold item"},
        {"## Plan\r\n- [ ] buy", "Plan\r\nbuy"},
        {"\n\n", "\n\n"},
        {"plain words, nothing marked.", "plain words, nothing marked."},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(plain_text(c.input), c.expected) << c.input;
}

// ---------------------------------------------------------------------------
// The rules read literally: a forward search for the closer from every opener.
// The library's pass must give exactly the same output.

class ReferenceStripper {
public:
    explicit ReferenceStripper(std::string_view text) : chars_(utf8::to_utf32(text)) {}

    std::string run() {
        strip(0, chars_.size(), 0);
        return utf8::from_utf32(out_);
    }

private:
    static bool ws(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)); }
    static bool word(char32_t c) {
        return c == U'_' || u_isUAlphabetic(static_cast<UChar32>(c)) ||
               (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_N_MASK) != 0;
    }
    bool starts(std::size_t at, std::u32string_view s) const {
        return at + s.size() <= chars_.size() && std::u32string_view(chars_).substr(at, s.size()) == s;
    }

    void strip(std::size_t from, std::size_t to, unsigned open) {
        while (from < to) {
            if (!(open & 1) && starts(from, U"<u>") && from + 3 != to && from + 7 <= to) {
                std::size_t k = from + 3;
                while (k + 4 <= to && !starts(k, U"</u>")) ++k;
                if (k + 4 <= to) {
                    strip(from + 3, k, open | 1);
                    from = k + 4;
                    continue;
                }
            }
            if (pair(from, to, open, 2, U"**") || pair(from, to, open, 4, U"~~")) continue;
            if (!(open & 8) && chars_[from] == U'_' && (from == 0 || !word(chars_[from - 1])) &&
                from + 1 < to && !ws(chars_[from + 1]) && from + 2 < to) {
                std::size_t k = from + 2;
                while (k < to && !(chars_[k] == U'_' && !ws(chars_[k - 1]) &&
                                   (k + 1 == to || !word(chars_[k + 1])))) {
                    ++k;
                }
                if (k < to) {
                    strip(from + 1, k, open | 8);
                    from = k + 1;
                    continue;
                }
            }
            out_.push_back(chars_[from]);
            ++from;
        }
    }

    bool pair(std::size_t& from, std::size_t to, unsigned open, unsigned mark, std::u32string_view d) {
        if ((open & mark) || !starts(from, d) || !(from + 2 < to) || ws(chars_[from + 2])) return false;
        std::size_t k = from + 3;
        while (k + 2 <= to && !(starts(k, d) && !ws(chars_[k - 1]))) ++k;
        if (k + 2 > to) return false;
        strip(from + 2, k, open | mark);
        from = k + 2;
        return true;
    }

    std::u32string chars_;
    std::u32string out_;
};

TEST(MarkdownStripInline, equals_the_literal_rules_on_random_lines) {
    // Pieces chosen so that openers, closers, white space and word
    // characters meet in every combination; the ASCII ones come first, and
    // every other line uses only those (lines of ASCII take their own path).
    const std::vector<std::string> pieces = {
        "*", "**", "~", "~~", "_", "<u>", "</u>", "<", "u", ">", "/", " ", "\t", "a", "Z", "7",
        "-", ".", "\xc3\xa9", "\xe4\xb8\xad", "\xe2\x80\x83", "\xf0\x9f\x98\x80", "\xff"};
    const std::size_t ascii_pieces = 18;
    std::mt19937 random(20261215);
    for (int round = 0; round < 20000; ++round) {
        const std::size_t choices = round % 2 == 0 ? ascii_pieces : pieces.size();
        std::string line;
        const int length = static_cast<int>(random() % 24);
        for (int i = 0; i < length; ++i) line += pieces[random() % choices];
        // The reference decodes to scalars, so it writes U+FFFD for a bad byte.
        ASSERT_EQ(utf8::sanitize(strip_inline(line)), ReferenceStripper(line).run()) << line;
    }
}

TEST(MarkdownStripInline, handles_a_megabyte_of_openers) {
    // Openers that never close: a forward search from each would be quadratic.
    for (const std::string piece : {" **x _y <u>", " **\xc3\xa9 _\xc3\xa9 <u>"}) {
        std::string unclosed;
        while (unclosed.size() < (1u << 20)) unclosed += piece;
        EXPECT_EQ(strip_inline(unclosed), unclosed);
    }

    // Bold pairs around an underscore that never opens.
    std::string alternating;
    while (alternating.size() < (1u << 20)) alternating += "**x_";
    EXPECT_EQ(strip_inline(alternating), ReferenceStripper(alternating).run());
}

}  // namespace
