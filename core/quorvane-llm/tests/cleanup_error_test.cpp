/*
 * Pins the word and the number of every error code in one table, so that renaming or reordering a
 * code fails here.
 */
#include "quorvane_llm/cleanup_error.hpp"

#include <gtest/gtest.h>

namespace quorvane_llm {
namespace {

using Code = CleanupError::Code;

TEST(CleanupError, every_code_has_its_word_and_index) {
    struct Case {
        Code code;
        std::string_view word;
        int index;
    };
    const Case cases[] = {
        {Code::Unsupported, "unsupported", 0},
        {Code::ModelMissing, "model_missing", 1},
        {Code::LoadFailed, "load_failed", 2},
        {Code::TooLong, "too_long", 3},
        {Code::Timeout, "timeout", 4},
        {Code::OutputCap, "output_cap", 5},
        {Code::EngineError, "engine_error", 6},
        {Code::CpuUnsupported, "cpu_unsupported", 7},
        {Code::NotSetUp, "not_set_up", 8},
        {Code::NoKey, "no_key", 9},
        {Code::Keychain, "keychain", 10},
        {Code::Unauthorized, "unauthorized", 11},
        {Code::RateLimited, "rate_limited", 12},
        {Code::Unreachable, "unreachable", 13},
        {Code::ProviderError, "provider_error", 14},
        {Code::BadReply, "bad_reply", 15},
    };
    // Compares the row count with code_count, so a code added there without a row stops the build
    // instead of going untested.
    static_assert(std::size(cases) == CleanupError::code_count);
    for (const Case& c : cases) {
        const CleanupError e{c.code, {}};
        EXPECT_EQ(e.code_word(), c.word);
        // The word is printed on a mismatch because the loop's line number alone would not tell
        // which row failed.
        EXPECT_EQ(e.index(), c.index) << c.word;
    }
}

}  // namespace
}  // namespace quorvane_llm
