/*
 * Each test builds a small model in memory from a chosen list of pieces, loads it through the real
 * loader and inspects the resulting vocabulary and log. load_with_pieces is the common path:
 * recipe, generated model, serialised bytes, loaded context. The checks rest on a piece's position
 * in the list being its expected id.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "load_helpers.hpp"
#include "model_writer.hpp"

namespace pt = parakeet_testing;

namespace {

pt::Loaded load_with_pieces(std::vector<std::string> pieces) {
    pt::ModelRecipe recipe;
    // The count is taken before the move below, since a moved-from vector has no guaranteed size.
    recipe.hparams.n_vocab = int32_t(pieces.size());
    recipe.pieces = std::move(pieces);
    return pt::load_bytes(pt::serialise(pt::generate(recipe)));
}

}  // namespace

struct SpecialIdCase {
    const char* name;
    std::vector<std::string> pieces;
    int32_t unk, bos, eos;
};

class SpecialIds : public testing::TestWithParam<SpecialIdCase> {};

TEST_P(SpecialIds, are_found_by_their_pieces_in_order_of_preference) {
    pt::Loaded loaded = load_with_pieces(GetParam().pieces);
    ASSERT_TRUE(loaded.ok) << loaded.log->joined();
    const parakeet_vocab& vocab = loaded.ctx->vocab;
    EXPECT_EQ(vocab.token_unk, GetParam().unk);
    EXPECT_EQ(vocab.token_bos, GetParam().bos);
    EXPECT_EQ(vocab.token_eos, GetParam().eos);
}

// Ids are positions in the list. In sentence_marks_win both families are present, and bos must be
// 1 and eos 3 rather than 0 and 2. A mark that is absent is expected to give 0, as unk does in
// transcript_marks.
INSTANTIATE_TEST_SUITE_P(
    Cases, SpecialIds,
    testing::Values(
        SpecialIdCase{"sentence_marks", {"a", "<unk>", "<s>", "</s>"}, 1, 2, 3},
        SpecialIdCase{
            "transcript_marks", {"a", "b", "<|endoftext|>", "<|startoftranscript|>"}, 0, 3, 2},
        SpecialIdCase{"sentence_marks_win",
                      {"<|startoftranscript|>", "<s>", "<|endoftext|>", "</s>"},
                      0,
                      1,
                      3},
        SpecialIdCase{"none", {"a", "b", "c", "d"}, 0, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ParakeetVocab, the_blank_follows_the_last_piece_in_both_maps) {
    // The literal is split before "cat" because a hex escape takes in every hex digit after it,
    // and c and a are hex digits; "the" needs no split.
    pt::Loaded loaded = load_with_pieces({"<unk>", "\xE2\x96\x81the",
                                          "\xE2\x96\x81"
                                          "cat",
                                          "."});
    ASSERT_TRUE(loaded.ok) << loaded.log->joined();
    const parakeet_vocab& vocab = loaded.ctx->vocab;
    EXPECT_EQ(vocab.n_vocab, 4);
    EXPECT_EQ(vocab.token_blank, 4);
    // An assertion, not an expectation, so that index 4 below is never read from a shorter vector.
    ASSERT_EQ(vocab.id_to_token.size(), 5u);
    EXPECT_EQ(vocab.id_to_token[4], "[BLANK]");
    EXPECT_EQ(vocab.token_to_id.at("[BLANK]"), 4);
    EXPECT_EQ(vocab.token_to_id.at("\xE2\x96\x81"
                                   "cat"),
              2);
    EXPECT_TRUE(loaded.log->contains(
        "parakeet_model_load: loaded vocab with 4 tokens (blank_id=4, unk=0, bos=0, eos=0)\n"));
}

TEST(ParakeetVocab, an_empty_piece_warns_and_keeps_its_id) {
    pt::Loaded loaded = load_with_pieces({"a", "", "b", "c"});
    ASSERT_TRUE(loaded.ok) << loaded.log->joined();
    EXPECT_EQ(
        loaded.log->count("parakeet_model_load: warning: empty-string token in vocab, i = 1\n"),
        1u);
    EXPECT_EQ(loaded.ctx->vocab.id_to_token[1], "");
    // The piece after the empty one still has id 2, so nothing was dropped or shifted.
    EXPECT_EQ(loaded.ctx->vocab.id_to_token[2], "b");
    EXPECT_EQ(loaded.ctx->vocab.token_to_id.at(""), 1);
}

TEST(ParakeetVocab, a_repeated_piece_keeps_its_later_id_for_lookup) {
    pt::Loaded loaded = load_with_pieces({"x", "y", "x", "z"});
    ASSERT_TRUE(loaded.ok) << loaded.log->joined();
    // Pieces 0 and 2 are both "x": the text maps to 2, while id 0 still maps back to "x".
    EXPECT_EQ(loaded.ctx->vocab.token_to_id.at("x"), 2);
    EXPECT_EQ(loaded.ctx->vocab.id_to_token[0], "x");
}
