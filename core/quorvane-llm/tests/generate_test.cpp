#include "quorvane_llm/generate.hpp"

#include <gtest/gtest.h>

#include <deque>

namespace quorvane_llm {
namespace {

using namespace std::chrono_literals;

// Pieces handed out in order, then the end; an error in place of a piece
// when one is scripted.
class Script final : public TokenSource {
public:
    explicit Script(std::deque<std::string> pieces) : pieces_(std::move(pieces)) {}
    CleanupResult<std::optional<std::string>> next_piece() override {
        ++asked;
        if (pieces_.empty()) return std::optional<std::string>();
        std::string p = std::move(pieces_.front());
        pieces_.pop_front();
        if (p == "!fail") return quorvane_support::fail(CleanupError::engine_error("scripted"));
        return std::optional<std::string>(std::move(p));
    }
    int asked = 0;

private:
    std::deque<std::string> pieces_;
};

// A clock that moves one second each time it is read.
struct Ticking {
    Instant now{};
    Instant operator()() { return now += 1s; }
};

const Instant kFar = Instant{} + 1h;

std::deque<std::string> pieces(std::size_t n) {
    return std::deque<std::string>(n, "a");
}

TEST(CleanupGenerate, accepts_exactly_the_allowance_and_caps_one_more) {
    const std::size_t L = 5;
    const std::size_t most = 2 * L + 16;
    Script exact(pieces(most));
    auto ok = generate(exact, most, kFar, Ticking{});
    ASSERT_TRUE(ok);
    EXPECT_EQ(*ok, std::string(most, 'a'));

    Script over(pieces(most + 1));
    auto capped = generate(over, most, kFar, Ticking{});
    ASSERT_FALSE(capped);
    EXPECT_EQ(capped.error().code, CleanupError::Code::OutputCap);
}

TEST(CleanupGenerate, trims_the_answer_and_checks_only_the_whole_text) {
    // "é" split over two pieces is text once joined.
    Script split({"\n ", "caf", "\xc3", "\xa9", " \u3000"});
    auto ok = generate(split, 10, kFar, Ticking{});
    ASSERT_TRUE(ok);
    EXPECT_EQ(*ok, "café");

    Script broken({"caf", "\xc3"});
    auto bad = generate(broken, 10, kFar, Ticking{});
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().code, CleanupError::Code::EngineError);
    EXPECT_EQ(bad.error().message, "the model produced bytes that are not text");
}

TEST(CleanupGenerate, the_deadline_is_checked_before_every_piece) {
    // Reads at 1 s, 2 s, 3 s: the third read meets the deadline, so two
    // pieces were taken and the third is never asked for.
    Script slow(pieces(5));
    auto late = generate(slow, 10, Instant{} + 3s, Ticking{});
    ASSERT_FALSE(late);
    EXPECT_EQ(late.error().code, CleanupError::Code::Timeout);
    EXPECT_EQ(slow.asked, 2);

    Script never(pieces(1));
    EXPECT_EQ(generate(never, 10, Instant{}, Ticking{}).error().code, CleanupError::Code::Timeout);
    EXPECT_EQ(never.asked, 0);
}

TEST(CleanupGenerate, an_error_of_the_source_is_returned_as_is) {
    Script failing({"a", "!fail", "b"});
    auto r = generate(failing, 10, kFar, Ticking{});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "scripted");
}

}  // namespace
}  // namespace quorvane_llm
