/*
 * Checks WordPiece on a small inline vocabulary, whose ids can be counted by hand, and on a full
 * BERT vocabulary with recorded reference ids. The tests climb from reading the vocabulary,
 * through splitting a text into words and a word into pieces, to whole encodings that are cut and
 * padded. For the full vocabulary an ICU-based filter first drops the texts on which the two sets
 * of rules may differ. Expected ids are line positions, so a line inserted into the small
 * vocabulary shifts every id after it.
 */
#include "quorvane_ml/word_piece.hpp"

#include <gtest/gtest.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "grapheme.hpp"
#include "ml_test_support.hpp"

namespace quorvane_ml {
namespace {

using Ids = std::vector<std::int64_t>;

// [PAD] 0, [UNK] 1, [CLS] 2, [SEP] 3, then the words.
const char* kVocab =
    "[PAD]\n[UNK]\n[CLS]\n[SEP]\nelan\ndon\n'\nt\n3\n.\n14\nun\n##aff\n##able\nab\n##c\n##d\nx\n##x\n"
    "x\u0301\n##x\u0301\n";

// Positions used below: elan 4, don 5, un 11, ab 14, x 17, ##x 18, and the accented x 19 and ##x
// 20.
WordPiece small_vocab() {
    auto wp = WordPiece::from_vocab_text(kVocab, true);
    EXPECT_TRUE(wp.has_value());
    return std::move(*wp);
}

TEST(WordPiece, vocabulary_lines_give_ids_and_later_duplicates_win) {
    // The blank line takes id 5 although it holds no word, so the second "hi" is 6 and replaces
    // the 4 of the first.
    auto wp = WordPiece::from_vocab_text("[UNK]\r\n[CLS]\n[SEP]\n[PAD]\nhi\n\nhi", true);
    ASSERT_TRUE(wp.has_value());
    EXPECT_EQ(wp->unk_id(), 0);
    EXPECT_EQ(wp->cls_id(), 1);  // the "\r" before the line feed is dropped
    EXPECT_EQ(wp->pad_id(), 3);
    EXPECT_EQ(wp->word_pieces("hi"), Ids{6});  // the final line, without a line feed, counts
}

TEST(WordPiece, a_missing_special_token_is_named) {
    const struct {
        const char* vocab;
        const char* missing;
    } cases[] = {
        {"[CLS]\n[SEP]\n[PAD]\n", "[UNK]"},
        {"[UNK]\n[CLS]\n[PAD]\n", "[SEP]"},
        {"[UNK]\n[CLS]\n[SEP]\n", "[PAD]"},
        {"", "[UNK]"},
    };
    // The empty vocabulary lacks all the special tokens and reports [UNK], which is therefore
    // named ahead of the others.
    for (const auto& c : cases) {
        auto wp = WordPiece::from_vocab_text(c.vocab, true);
        ASSERT_FALSE(wp.has_value()) << c.vocab;
        EXPECT_EQ(wp.error().token, c.missing);
    }
    EXPECT_EQ(WordPiece::from_vocab_text("[UNK]\n[CLS]\n[PAD]\n", true).error().display(),
              "vocabulary has no `[SEP]` entry \u2014 not a BERT uncased vocab");
}

TEST(WordPiece, basic_tokens_fold_split_and_keep_punctuation) {
    // With lower set, accents go along with the case, whether the letter is one code point or a
    // base with a combining mark. Without it the word keeps both.
    const struct {
        bool lower;
        const char* text;
        std::vector<std::string> words;
    } cases[] = {
        {true, "\u00c9lan", {"elan"}},
        {true, "E\u0301LAN", {"elan"}},
        {true, "don't", {"don", "'", "t"}},
        {true, "3.14", {"3", ".", "14"}},
        {true, "  a\tb\u3000c\n", {"a", "b", "c"}},
        {true, "a\u2014b\u00bfc", {"a", "\u2014", "b", "\u00bf", "c"}},
        {true, "$5+x", {"$", "5", "+", "x"}},  // ASCII symbols count as punctuation
        {true, "\u4e2d\u6587\u5b57", {"\u4e2d\u6587\u5b57"}},  // no CJK splitting
        {false, "\u00c9lan", {"\u00c9lan"}},
        {true, "", {}},
        {true, " \n ", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(basic_tokens(c.lower, c.text), c.words) << c.text;
    }
}

TEST(WordPiece, pieces_take_the_longest_match_or_one_unknown) {
    const WordPiece wp = small_vocab();
    // "unaffable" takes "un", then "##aff", then "##able". For "abzd" the "ab" matches but nothing
    // fits at "z", so the result is one unknown, and neither 14 nor the "##d" at 16 appears.
    const struct {
        const char* word;
        Ids ids;
    } cases[] = {
        {"unaffable", {11, 12, 13}},
        {"abc", {14, 15}},
        {"abzd", {1}},   // a middle part that matches nothing drops the pieces before it
        {"zz", {1}},
        {"", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(wp.word_pieces(c.word), c.ids) << c.word;
}

TEST(WordPiece, a_word_longer_than_100_clusters_is_one_unknown) {
    const WordPiece wp = small_vocab();
    // The first x is the word-initial piece 17, and the other 99 are the continuation 18.
    Ids hundred{17};
    hundred.insert(hundred.end(), 99, 18);
    EXPECT_EQ(wp.word_pieces(std::string(100, 'x')), hundred);
    EXPECT_EQ(wp.word_pieces(std::string(101, 'x')), Ids{1});
    // Clusters, not code points: 100 accented x's are 200 code points.
    std::string accented;
    // The ids 19 and 20 also show that word_pieces() takes the word as given: accents are folded
    // in an earlier step.
    for (int i = 0; i < 100; ++i) accented += "x\u0301";
    Ids pieces{19};
    pieces.insert(pieces.end(), 99, 20);
    EXPECT_EQ(wp.word_pieces(accented), pieces);
    EXPECT_EQ(wp.word_pieces(accented + "x\u0301"), Ids{1});
}

TEST(WordPiece, accents_fold_to_the_same_ids) {
    const WordPiece wp = small_vocab();
    EXPECT_EQ(wp.encode("\u00c9lan", 16).input_ids, wp.encode("elan", 16).input_ids);
    EXPECT_EQ(wp.encode("\u00c9lan", 16).input_ids, (Ids{2, 4, 3}));
}

TEST(WordPiece, encode_keeps_within_the_length_and_cuts_inside_a_word) {
    const WordPiece wp = small_vocab();
    // The maximum counts [CLS] and [SEP], so 4 leaves room for two pieces. Both are kept even for
    // a maximum of 1 or 0, so the result can be longer than asked.
    const struct {
        const char* text;
        std::size_t max;
        Ids ids;
    } cases[] = {
        {"don't", 16, {2, 5, 6, 7, 3}},
        {"don't", 4, {2, 5, 6, 3}},
        {"unaffable", 4, {2, 11, 12, 3}},  // a long word is cut after some of its pieces
        {"don't", 1, {2, 3}},
        {"", 0, {2, 3}},
    };
    for (const auto& c : cases) {
        const Encoding enc = wp.encode(c.text, c.max);
        EXPECT_EQ(enc.input_ids, c.ids) << c.text << " " << c.max;
        EXPECT_EQ(enc.attention_mask, Ids(c.ids.size(), 1));
    }
}

TEST(WordPiece, the_empty_text_padded_to_512) {
    const WordPiece wp = small_vocab();
    const Encoding enc = wp.encode_padded("", 512);
    Ids ids(512, 0);
    ids[0] = 2;
    ids[1] = 3;
    Ids mask(512, 0);
    mask[0] = mask[1] = 1;
    EXPECT_EQ(enc.input_ids, ids);
    EXPECT_EQ(enc.attention_mask, mask);
    // Unlike encode(), the padded form has exactly the length asked for, so at 1 even [SEP] is cut
    // off.
    EXPECT_EQ(wp.encode_padded("don't", 1).input_ids, Ids{2});
}

// True when the rules here and BERT's cannot differ on the text: no control,
// format or line-separator characters, no CJK ideographs (which BERT splits
// one by one), and every character of every word its own grapheme cluster
// with no combining mark left (BERT walks characters and strips every mark).
bool bert_agrees_on(const std::string& text) {
    icu::UnicodeString s = icu::UnicodeString::fromUTF8(text);
    for (int32_t i = 0; i < s.length();) {
        const UChar32 c = s.char32At(i);
        // Steps by code point: a character outside the basic plane takes two UTF-16 units.
        i += U16_LENGTH(c);
        const int8_t type = u_charType(c);
        if ((type == U_CONTROL_CHAR && c != '\t' && c != '\n' && c != '\r') || type == U_FORMAT_CHAR ||
            type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR || c == 0xFFFD) {
            return false;
        }
        // Hangul is left out as well: canonical decomposition turns one syllable into several jamo
        // that form a single cluster.
        if (u_hasBinaryProperty(c, UCHAR_IDEOGRAPHIC) || (c >= 0x1100 && c <= 0x11FF) ||
            (c >= 0xAC00 && c <= 0xD7AF)) {
            return false;
        }
    }
    for (const std::string& word : basic_tokens(true, text)) {
        icu::UnicodeString w = icu::UnicodeString::fromUTF8(word);
        // The boundaries include both ends, so "ab" has three of them and two clusters.
        if (detail::grapheme_boundaries(word).size() - 1 != static_cast<std::size_t>(w.countChar32())) return false;
        for (int32_t i = 0; i < w.length();) {
            const UChar32 c = w.char32At(i);
            i += U16_LENGTH(c);
            // A mark at the start of a word is a cluster of its own and passes the count above, so
            // marks are looked for separately.
            if (U_GET_GC_MASK(c) & U_GC_M_MASK) return false;
        }
    }
    return true;
}

TEST(WordPiece, matches_the_bert_reference_where_the_rules_agree) {
    auto wp = WordPiece::from_vocab_text(testing::word_piece_vocab_text("ggml-vocab-bert-bge.gguf"), true);
    ASSERT_TRUE(wp.has_value());
    const auto inputs = testing::vocab_test_inputs("ggml-vocab-bert-bge.gguf");
    const auto outputs = testing::vocab_test_outputs("ggml-vocab-bert-bge.gguf");
    ASSERT_EQ(inputs.size(), outputs.size());
    std::size_t compared = 0;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        if (!bert_agrees_on(inputs[i])) continue;
        ++compared;
        // The limit is high enough that no text is cut. [CLS] and [SEP] are then taken off, since
        // the reference ids have neither.
        Ids ids = wp->encode(inputs[i], 1 << 20).input_ids;
        ids.erase(ids.begin());
        ids.pop_back();
        EXPECT_EQ(ids, outputs[i]) << "line " << i << ": " << inputs[i];
    }
    // Without this floor, a filter that rejected nearly every text would let the test pass having
    // compared almost nothing.
    EXPECT_GE(compared, 30u);
}

}  // namespace
}  // namespace quorvane_ml
