// A replace's notebook ids held packed: every id it hands back must be the
// exact id it was given, in the order of the ids' text, and only the ids
// never marked.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "portable/named_ids.hpp"

namespace quorvane::portable {
namespace {

using quorvane_storage::domain::Uuid;

Uuid named_id(const char* text) { return *Uuid::parse(text); }

std::vector<std::string> texts_of(const std::vector<Uuid>& ids) {
    std::vector<std::string> out;
    for (const Uuid& id : ids) out.push_back(id.text());
    return out;
}

TEST(NamedIds, hands_back_exactly_the_ids_never_marked_in_text_order) {
    // Out of order, every hex digit somewhere, ids that differ only in their
    // last digit, and one given in lower case.
    NamedIds ids({named_id("FFFFFFFF-FFFF-4FFF-BFFF-FFFFFFFFFFFF"), named_id("0123ABCD-4567-489A-9BCD-EF0123456789"),
                  named_id("00000000-0000-4000-8000-000000000001"), named_id("00000000-0000-4000-8000-000000000000"),
                  named_id("a0b1c2d3-e4f5-4a6b-8c7d-9e0f1a2b3c4d"), named_id("9FEDCBA9-8765-4321-8FED-CBA987654321")});
    EXPECT_EQ(ids.size(), 6u);
    EXPECT_EQ(texts_of(ids.unnamed()), (std::vector<std::string>{
                                           "00000000-0000-4000-8000-000000000000",
                                           "00000000-0000-4000-8000-000000000001",
                                           "0123ABCD-4567-489A-9BCD-EF0123456789",
                                           "9FEDCBA9-8765-4321-8FED-CBA987654321",
                                           "A0B1C2D3-E4F5-4A6B-8C7D-9E0F1A2B3C4D",
                                           "FFFFFFFF-FFFF-4FFF-BFFF-FFFFFFFFFFFF",
                                       }));

    ids.mark(named_id("00000000-0000-4000-8000-000000000001"));
    ids.mark(named_id("A0B1C2D3-E4F5-4A6B-8C7D-9E0F1A2B3C4D"));
    ids.mark(named_id("A0B1C2D3-E4F5-4A6B-8C7D-9E0F1A2B3C4D"));  // twice
    ids.mark(named_id("00000000-0000-4000-8000-000000000002"));  // not among them
    EXPECT_EQ(texts_of(ids.unnamed()), (std::vector<std::string>{
                                           "00000000-0000-4000-8000-000000000000",
                                           "0123ABCD-4567-489A-9BCD-EF0123456789",
                                           "9FEDCBA9-8765-4321-8FED-CBA987654321",
                                           "FFFFFFFF-FFFF-4FFF-BFFF-FFFFFFFFFFFF",
                                       }));
    EXPECT_EQ(ids.size(), 6u);
}

TEST(NamedIds, no_ids_hand_back_none) {
    NamedIds ids({});
    ids.mark(named_id("00000000-0000-4000-8000-000000000000"));
    EXPECT_EQ(ids.size(), 0u);
    EXPECT_TRUE(ids.unnamed().empty());
}

}  // namespace
}  // namespace quorvane::portable
