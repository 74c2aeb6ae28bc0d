// The device pass: granted by a device-lock confirmation for one device,
// one act and one session, spent by the next removal or cut-off whatever
// that finds.
#include <gtest/gtest.h>

#include <functional>

#include "sync_client/devices/pass.hpp"
#include "sync_client/tests/sync_client_fixture.hpp"

namespace quorvane::sync_client {
namespace {

const std::string kThisRow = "row-this";
const std::string kOtherRow = "row-other";
const nlohmann::json kCancelled = {{"kind", "lock"}, {"message", "cancelled"}};

// A check that confirms (or answers as told) and may act while it shows.
struct Check final : LockCheck {
    LockOutcome answer = LockOutcome::Confirmed;
    // Runs inside the prompt, before the answer is returned, to stand for something that happens
    // while the user is still looking at it.
    std::function<void()> meanwhile;
    int asked = 0;
    LockOutcome confirm(LockPurpose purpose, const std::string& reason, const std::atomic<bool>&) override {
        ++asked;
        // Holds for cut-offs too: `grant` asks with the removal purpose and its default sentence
        // whichever act the pass is for.
        EXPECT_EQ(purpose, LockPurpose::RemoveDevice);
        EXPECT_EQ(reason, "confirm it's you before removing a device");
        if (meanwhile) meanwhile();
        return answer;
    }
};

class DevicePassTest : public testing::SignedIn {
protected:
    void SetUp() override {
        SignedIn::SetUp();
        install_identity(kThisRow);
    }
    // Takes the real path through gate and prompt. On success the pass lies in `passes`, where
    // `spend` looks for it.
    quorvane_support::Result<void, error::BridgeError> grant(const std::string& id, DeviceAct act) {
        LockGate gate(check, std::nullopt);
        return cut_off::ask_lock(*state, passes, *notebook, id, act, gate, cancel);
    }
    quorvane_support::Result<void, error::BridgeError> spend(const std::string& id, DeviceAct act) {
        return cut_off::spend_pass(*state, passes, id, act);
    }
    Check check;
    // The one slot that granting and spending share; a test follows a pass by what a later spend
    // finds here.
    DevicePassSlot passes;
    std::atomic<bool> cancel{false};
};

TEST_F(DevicePassTest, a_pass_serves_one_act_on_one_device_once) {
    ASSERT_TRUE(grant(kOtherRow, DeviceAct::Remove));
    auto wrong_act = spend(kOtherRow, DeviceAct::CutOff);
    ASSERT_FALSE(wrong_act);
    EXPECT_EQ(wrong_act.error().serialize(), kCancelled);
    // The failed spend took the pass.
    EXPECT_FALSE(spend(kOtherRow, DeviceAct::Remove));

    // The same rule for the other half of the match: right act, wrong device. A new pass is then
    // granted for the spend that fits on both counts and succeeds exactly once.
    ASSERT_TRUE(grant(kOtherRow, DeviceAct::CutOff));
    EXPECT_FALSE(spend("row-else", DeviceAct::CutOff));
    ASSERT_TRUE(grant(kOtherRow, DeviceAct::CutOff));
    EXPECT_TRUE(spend(kOtherRow, DeviceAct::CutOff));
    EXPECT_FALSE(spend(kOtherRow, DeviceAct::CutOff));
}

TEST_F(DevicePassTest, a_new_session_makes_the_pass_stale) {
    ASSERT_TRUE(grant(kOtherRow, DeviceAct::Remove));
    // Device and act still match in the spend below, so the changed session is the sole reason for
    // its refusal.
    sign_in_again();
    auto stale = spend(kOtherRow, DeviceAct::Remove);
    ASSERT_FALSE(stale);
    EXPECT_EQ(stale.error().serialize(), kCancelled);

    // A session change while the prompt shows grants nothing.
    check.meanwhile = [&] { sign_in_again(); };
    // The check itself still confirms; the grant fails because the session after the prompt is not
    // the one it began in.
    auto moved = grant(kOtherRow, DeviceAct::Remove);
    ASSERT_FALSE(moved);
    EXPECT_EQ(moved.error().serialize(), kCancelled);
    check.meanwhile = nullptr;
    // The refused grant left nothing in the slot, not even a pass for the new session.
    EXPECT_FALSE(spend(kOtherRow, DeviceAct::Remove));
}

TEST_F(DevicePassTest, refusals_leave_no_pass) {
    ASSERT_TRUE(grant(kOtherRow, DeviceAct::Remove));
    // This device's own row: refused before any prompt, and the earlier pass is gone.
    auto own = grant(kThisRow, DeviceAct::Remove);
    ASSERT_FALSE(own);
    EXPECT_EQ(own.error().serialize(), kCancelled);
    // The one prompt counted is that of the first grant, so the refusal for the own row came
    // without asking.
    EXPECT_EQ(check.asked, 1);
    EXPECT_FALSE(spend(kOtherRow, DeviceAct::Remove));
    EXPECT_FALSE(spend(kThisRow, DeviceAct::Remove));

    check.answer = LockOutcome::NoLock;
    auto no_lock = grant(kOtherRow, DeviceAct::Remove);
    ASSERT_FALSE(no_lock);
    // An outcome other than a confirmation reaches the caller with its own word, not folded into
    // "cancelled".
    EXPECT_EQ(no_lock.error().serialize(), (nlohmann::json{{"kind", "lock"}, {"message", "noLock"}}));
    EXPECT_FALSE(spend(kOtherRow, DeviceAct::Remove));

    check.answer = LockOutcome::Confirmed;
    state->sign_out_locally();
    // Being signed out is reported as a gated sync, not as a lock refusal, even though the check
    // would confirm.
    auto signed_out = grant(kOtherRow, DeviceAct::Remove);
    ASSERT_FALSE(signed_out);
    EXPECT_EQ(signed_out.error().kind(), "syncGated");
    EXPECT_EQ(signed_out.error().text(), "sign in to sync");
}

TEST_F(DevicePassTest, the_command_work_asks_the_desktops_owner_check) {
    auto& owner = platform.scripted_owner_check();
    // Passes the act as the raw word a caller sends, so parsing, prompt and grant are exercised
    // together.
    auto work = [&](const char* act) {
        return cut_off::device_lock_work(*state, passes, *notebook, platform.session_services(), cancel, kOtherRow, act,
                                         std::string("  remove the phone "));
    };
    auto wrong = work("Remove");
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error().kind(), "invalidArgument");
    // The word is parsed before the prompt, so a misspelt act never bothers the user.
    EXPECT_EQ(owner.asked(), 0);

    // Unscripted, the headless check has no lock to offer.
    auto none = work("cutOff");
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().serialize(), (nlohmann::json{{"kind", "lock"}, {"message", "unavailable"}}));

    owner.script(shell::OwnerAnswer::Confirmed, std::chrono::milliseconds(0));
    ASSERT_TRUE(work("cutOff"));
    // The unscripted attempt counts as well; the misspelt word is the one call of the three that
    // did not get this far.
    EXPECT_EQ(owner.asked(), 2);
    // The command leaves its pass in the same slot, ready for the act it named.
    EXPECT_TRUE(spend(kOtherRow, DeviceAct::CutOff));
}

TEST(DeviceAct, the_words_are_compared_exactly) {
    EXPECT_EQ(*device_act("remove"), DeviceAct::Remove);
    EXPECT_EQ(*device_act("cutOff"), DeviceAct::CutOff);
    // Each is a near miss: wrong case twice, nothing at all, and a trailing space. The words are
    // neither trimmed nor case-folded.
    for (const char* word : {"Remove", "cutoff", "", "remove "}) {
        auto refused = device_act(word);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().what(), "device act");
        // Quoted, so that an empty or spaced word reads as what was sent.
        EXPECT_EQ(refused.error().text(), "\"" + std::string(word) + "\"");
    }
}

}  // namespace
}  // namespace quorvane::sync_client
