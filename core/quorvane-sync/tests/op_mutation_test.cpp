/*
 * Feeds mutated encodings of three well-formed ops to Op::decode, taking the seeds in turn. An
 * input may be refused, but then the error needs a message; one that decodes must survive another
 * encode and decode unchanged. The generator starts from a fixed number, so a failing index can be
 * replayed with the same standard library.
 */
#include <gtest/gtest.h>

#include "mutation_inputs.hpp"
#include "quorvane_sync/op.hpp"

namespace {

using namespace quorvane_sync;

std::vector<std::vector<std::uint8_t>> op_seeds() {
    const auto device = *DeviceId::parse("0ABC0000-1111-2222-3333-444455556666");
    const auto record = *RecordId::parse("3F2504E0-4F89-11D3-9A0C-0305E82C3301");
    const auto at = *quorvane_storage::domain::decode_timestamp("2025-03-04 09:05:00.250");
    std::vector<std::vector<std::uint8_t>> seeds;
    seeds.push_back(Op{42, device, record, DocType::note(), true, {}}.encode());
    // Covers several value kinds, with and without a base, so mutations reach the different value
    // readers; tag 255 is outside the note's schema.
    seeds.push_back(Op{43, device, record, DocType::note(), false,
                       {{0, std::nullopt, RegisterValue::integer(1)},
                        {1, Hlc{40}, RegisterValue::text("a longer text body")},
                        {2, std::nullopt, RegisterValue::opt_uuid(record.uuid())},
                        {3, std::nullopt, RegisterValue::due({at, true})},
                        {4, Hlc{9}, RegisterValue::completion({true, at})},
                        {5, std::nullopt, RegisterValue::alarm({true, std::nullopt})},
                        {6, std::nullopt, RegisterValue::boolean(true)},
                        {255, std::nullopt, RegisterValue::integer(-5)}}}
                        .encode());
    // Doc code 9 is unknown, so its registers aren't checked against declared kinds.
    seeds.push_back(Op{44, device, record, DocType::from_code(9), false,
                       {{0, std::nullopt, RegisterValue::text("x")}}}
                        .encode());
    return seeds;
}

TEST(OpMutation, EveryMutatedInputDecodesOrFailsAndDecodedOpsRoundTrip) {
    const auto seeds = op_seeds();
    std::mt19937_64 rng(0x5EED0901);
    const std::size_t count = quorvane_sync::testing::fuzz_input_count();
    std::size_t decoded_count = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const auto input = quorvane_sync::testing::mutate(seeds[i % seeds.size()], rng);
        auto op = Op::decode(input);
        if (!op) {
            EXPECT_FALSE(op.error().message().empty());
            continue;
        }
        ++decoded_count;
        auto again = Op::decode(op->encode());
        ASSERT_TRUE(again) << "input " << i << ": " << again.error().message();
        // Compares decoded values, not the mutated bytes.
        ASSERT_EQ(*again, *op) << "input " << i;
    }
    // Some mutations (a flipped hlc bit, say) still decode.
    EXPECT_GT(decoded_count, 0u);
    // With the check above, this needs both outcomes in one run, so at least two inputs.
    EXPECT_LT(decoded_count, count);
}

}  // namespace
