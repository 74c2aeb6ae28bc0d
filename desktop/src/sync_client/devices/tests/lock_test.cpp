// The device-lock gate over a scripted check, and the process-wide prompt
// of the system check over a scripted owner check that holds its prompt
// until told.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "shell/session_services.hpp"
#include "sync_client/devices/lock.hpp"
#include "test_support/eventually.hpp"

namespace quorvane::sync_client {
namespace {

// Each reason is recorded before the answer goes back, so an empty list shows that the gate
// returned without asking.
struct ScriptedCheck final : LockCheck {
    LockOutcome answer = LockOutcome::Confirmed;
    std::vector<std::string> reasons;
    LockOutcome confirm(LockPurpose, const std::string& reason, const std::atomic<bool>&) override {
        reasons.push_back(reason);
        return answer;
    }
};

// Counts the bytes that do not continue a UTF-8 character (those not of the form 10xxxxxx). For
// "\xC3\xA9", C3 masks to C0 and counts, while A9 masks to 80 and does not, giving one character.
std::size_t characters(const std::string& text) {
    std::size_t n = 0;
    for (char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

TEST(LockGate, the_reason_is_trimmed_and_cut_to_200_characters) {
    ScriptedCheck check;
    std::atomic<bool> cancel{false};
    // 249 characters and one of two bytes, past the 200th character.
    std::string long_reason = "  " + std::string(199, 'a') + "\xC3\xA9" + std::string(50, 'b') + " \t";
    // The blanks must go before the cut is made; otherwise the two leading spaces would take two
    // of the 200 places and the reason would end in the a's.
    ASSERT_TRUE(LockGate(check, long_reason).confirm(LockPurpose::RemoveDevice, cancel));
    // The 200th character is the two-byte one, kept whole.
    std::string cut = std::string(199, 'a') + "\xC3\xA9";
    EXPECT_EQ(check.reasons.back(), cut);
    // This is 201 bytes in 200 characters, so a cut by bytes would have split the last one.
    EXPECT_EQ(characters(check.reasons.back()), 200u);

    // The ends hold an em space and a no-break space, so trimming has to know blanks beyond ASCII;
    // the spaces between the words stay.
    ASSERT_TRUE(LockGate(check, std::string("\xE2\x80\x83 remove the laptop\xC2\xA0")).confirm(LockPurpose::RemoveDevice, cancel));
    EXPECT_EQ(check.reasons.back(), "remove the laptop");

    // A missing reason and one that is blank after trimming both fall back to a sentence chosen by
    // the purpose.
    struct Case {
        std::optional<std::string> given;
        LockPurpose purpose;
        const char* shown;
    } const cases[] = {
        {std::nullopt, LockPurpose::RemoveDevice, "confirm it's you before removing a device"},
        {std::string("   \n\t "), LockPurpose::RemoveDevice, "confirm it's you before removing a device"},
        {std::string(""), LockPurpose::NewRecoveryCode, "confirm it's you before making a new recovery code"},
        {std::nullopt, LockPurpose::AddDevice, "confirm it's you before a device is added to your account"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(LockGate(check, c.given).confirm(c.purpose, cancel));
        EXPECT_EQ(check.reasons.back(), c.shown);
    }
}

TEST(LockGate, each_outcome_answers_its_word_and_a_raised_flag_asks_nothing) {
    ScriptedCheck check;
    std::atomic<bool> cancel{false};
    struct Case {
        LockOutcome outcome;
        const char* word;
    } const cases[] = {{LockOutcome::Failed, "failed"},
                       {LockOutcome::Cancelled, "cancelled"},
                       {LockOutcome::NoLock, "noLock"},
                       {LockOutcome::Unavailable, "unavailable"}};
    for (const auto& c : cases) {
        check.answer = c.outcome;
        auto answer = LockGate(check, std::nullopt).confirm(LockPurpose::AddDevice, cancel);
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error().serialize(), (nlohmann::json{{"kind", "lock"}, {"message", c.word}}));
    }

    check.answer = LockOutcome::Confirmed;
    check.reasons.clear();
    // The script would confirm and the list was just cleared, so the refusal below can come from
    // the flag alone. It reads the same as a prompt the user cancelled.
    cancel = true;
    auto answer = LockGate(check, std::string("why")).confirm(LockPurpose::RemoveDevice, cancel);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().serialize(), (nlohmann::json{{"kind", "lock"}, {"message", "cancelled"}}));
    EXPECT_TRUE(check.reasons.empty());
}

// An owner check whose prompt stays up until the test answers it.
struct HeldPrompt final : shell::SessionServices {
    // Guards `answer` and `asked`, which the prompting thread and the test thread share.
    std::mutex mutex;
    std::condition_variable changed;
    // Stays set once given, so a later prompt returns at once with whatever was set last.
    std::optional<shell::OwnerAnswer> answer;
    int asked = 0;
    shell::OwnerAnswer confirm_owner(const std::string&, const std::atomic<bool>&) override {
        std::unique_lock lock(mutex);
        // Counted before the wait, so a count of 1 tells the test that the prompt is up and still
        // unanswered.
        ++asked;
        changed.notify_all();
        // Waiting releases the mutex, which lets `answer_with` and `asked_now` in. The predicate
        // covers an answer given before the wait began as well as spurious wake-ups.
        changed.wait(lock, [&] { return answer.has_value(); });
        return *answer;
    }
    void answer_with(shell::OwnerAnswer a) {
        std::lock_guard lock(mutex);
        answer = a;
        changed.notify_all();
    }
    int asked_now() {
        std::lock_guard lock(mutex);
        return asked;
    }
};

TEST(SystemLock, a_second_check_while_a_prompt_shows_is_cancelled_and_leaves_the_first) {
    HeldPrompt services;
    SystemLock lock(services);
    std::atomic<bool> cancel{false};
    std::optional<quorvane_support::Result<void, error::BridgeError>> first;
    // Runs on its own thread because the confirmation blocks until the prompt is answered. `first`
    // is read after the join, so it needs no lock.
    std::thread showing([&] { first = LockGate(lock, std::nullopt).confirm(LockPurpose::RemoveDevice, cancel); });
    // Without this wait the second check could reach the prompt first and block the test thread,
    // the one thread that gives answers.
    ASSERT_TRUE(quorvane::testing::eventually([&] { return services.asked_now() == 1; }));
    EXPECT_TRUE(SystemLock::prompt_showing());

    auto second = LockGate(lock, std::nullopt).confirm(LockPurpose::AddDevice, cancel);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().serialize(), (nlohmann::json{{"kind", "lock"}, {"message", "cancelled"}}));
    // Still 1: the second check was turned away without reaching the owner check.
    EXPECT_EQ(services.asked_now(), 1);

    services.answer_with(shell::OwnerAnswer::Confirmed);
    showing.join();
    // Two separate things are tested: that the thread stored a result, and then that this result
    // is a success.
    ASSERT_TRUE(first.has_value());
    EXPECT_TRUE(*first);
    EXPECT_FALSE(SystemLock::prompt_showing());

    // The flag is down again: the next check asks, and its answer maps.
    services.answer_with(shell::OwnerAnswer::Failed);
    // Runs on the test thread, which works because the answer was set beforehand and the held
    // prompt has nothing to wait for.
    auto third = LockGate(lock, std::nullopt).confirm(LockPurpose::AddDevice, cancel);
    ASSERT_FALSE(third);
    EXPECT_EQ(third.error().serialize(), (nlohmann::json{{"kind", "lock"}, {"message", "failed"}}));
}

}  // namespace
}  // namespace quorvane::sync_client
