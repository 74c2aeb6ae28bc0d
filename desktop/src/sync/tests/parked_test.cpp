#include <gtest/gtest.h>

#include "sync/parked.hpp"

namespace quorvane::sync {
namespace {

constexpr const char* kHolder = "0F8C2A54-3B7E-4D21-9A6C-1E5B7D3F9A20";

TEST(Parked, a_written_marker_is_the_stored_bytes_and_reads_back) {
    EXPECT_EQ(parked_marker(kHolder, "w"), std::string("\xEF\xBF\xBD") + kHolder + "\xEF\xBF\xBD" + "w");
    struct Case {
        const char* word;
        std::optional<std::string> read_word;  // what the parse gives back
    };
    const Case cases[] = {
        {"work", "work"},
        {"", std::nullopt},  // a marker with nothing set aside
        {"\xEF\xBF\xBD", "\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        const auto parsed = parse_parked_shortcut(parked_marker(kHolder, c.word));
        ASSERT_TRUE(parsed) << c.word;
        EXPECT_EQ(parsed->id, kHolder);
        EXPECT_EQ(parsed->word, c.read_word) << c.word;
    }
    // Parked twice: the innermost word is the one set aside.
    EXPECT_EQ(unparked_shortcut(parked_marker(kHolder, parked_marker(kHolder, "home"))), "home");
}

}  // namespace
}  // namespace quorvane::sync
