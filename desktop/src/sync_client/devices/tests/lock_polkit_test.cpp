// The device lock over the desktop's owner check, against python3-dbusmock's
// polkit authority on a private system bus. The template has no
// CancelCheckAuthorization; each test adds it, so the mock's call log shows
// a withdrawn question.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "shell/services/polkit_owner_check.hpp"
#include "sync_client/devices/lock.hpp"
#include "test_support/private_bus.hpp"

namespace quorvane::sync_client {
namespace {

using namespace std::chrono_literals;
using quorvane::testing::PrivateBus;

constexpr const char* kAuthority = "org.freedesktop.PolicyKit1";
constexpr const char* kAuthorityPath = "/org/freedesktop/PolicyKit1/Authority";

// Gives each test its own system bus with a mock authority, so allowed actions, hangs and logged
// calls do not carry over from one test to the next.
class PolkitLock : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(system.ready());
        system.spawn({"/usr/bin/python3", "-m", "dbusmock", "--system", "-t", "polkitd"});
        // Starting the process does not mean the name is taken yet; a call made before that would
        // find no authority.
        ASSERT_TRUE(PrivateBus::wait_for([&] { return system.owned(kAuthority); }, 20s));
        // The inner quotes are GVariant string literals, needed so that '' arrives as an empty
        // string. With no return signature and no code the added method does nothing but get
        // logged.
        ASSERT_EQ(mock("AddMethod", {"org.freedesktop.PolicyKit1.Authority", "CancelCheckAuthorization", "'s'",
                                     "''", "''"}),
                  0);
    }

    // Returns the exit status of gdbus, 0 when the call went through. The arguments are passed
    // without a shell, so quotes inside them reach gdbus unchanged.
    int mock(const std::string& method, const std::vector<std::string>& args) {
        std::vector<std::string> argv = {"/usr/bin/gdbus", "call", "--system", "--dest", kAuthority,
                                         "--object-path", kAuthorityPath, "--method",
                                         "org.freedesktop.DBus.Mock." + method};
        argv.insert(argv.end(), args.begin(), args.end());
        return system.run(argv);
    }
    // Whether the mock's answer to `method` holds `text`.
    bool mock_says(const std::string& method, const std::string& args, const std::string& text) {
        // The status is that of grep, the last command of the pipe, so a failed gdbus call also
        // reads as "not found". `text` stands inside double quotes in the shell and is a grep
        // pattern: it must hold no quote or dollar sign.
        return system.run({"/usr/bin/sh", "-c",
                           std::string("gdbus call --system --dest ") + kAuthority + " --object-path " +
                               kAuthorityPath + " --method org.freedesktop.DBus.Mock." + method + " " + args +
                               " | grep -q \"" + text + "\""}) == 0;
    }
    // Looks for the start of the id handed to the cancel call, not merely for a logged call.
    bool withdrawn() { return mock_says("GetMethodCalls", "CancelCheckAuthorization", "quorvane-owner-"); }

    static nlohmann::json lock_word(const char* word) { return {{"kind", "lock"}, {"message", word}}; }

    PrivateBus system{PrivateBus::Kind::System};
};

TEST_F(PolkitLock, our_action_allowed_confirms_and_the_default_refusal_fails) {
    shell::PolkitOwnerCheck owner;
    SystemLock lock(owner);
    std::atomic<bool> cancel{false};

    // Nothing is allowed yet, so the authority says no by itself: the word is "failed", while
    // "cancelled" is kept for questions that were withdrawn or dismissed.
    auto refused = LockGate(lock, std::string("remove the old laptop")).confirm(LockPurpose::RemoveDevice, cancel);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().serialize(), lock_word("failed"));

    ASSERT_EQ(mock("SetAllowed", {"['app.quorvane.desktop.confirm-owner']"}), 0);
    EXPECT_TRUE(LockGate(lock, std::nullopt).confirm(LockPurpose::RemoveDevice, cancel));
    // A question that got its answer must not be cancelled afterwards.
    EXPECT_FALSE(withdrawn());
    EXPECT_FALSE(SystemLock::prompt_showing());
}

TEST_F(PolkitLock, a_raised_flag_and_the_deadline_each_withdraw_a_hanging_question) {
    // The action is allowed on purpose: if the hang did not take effect, confirm would succeed and
    // the test would fail.
    ASSERT_EQ(mock("SetAllowed", {"['app.quorvane.desktop.confirm-owner']"}), 0);
    ASSERT_EQ(mock("SimulateHang", {"true"}), 0);

    {
        shell::PolkitOwnerCheck owner;
        SystemLock lock(owner);
        std::atomic<bool> cancel{false};
        // confirm blocks this thread, so the flag has to be raised from another. Raising it before
        // the question is pending could end the call with nothing to withdraw.
        std::thread raise([&] {
            // Raised once the question is pending at the authority.
            PrivateBus::wait_for([&] { return mock_says("HaveHangingCalls", "", "true"); });
            cancel = true;
        });
        auto answer = LockGate(lock, std::nullopt).confirm(LockPurpose::AddDevice, cancel);
        // Joined before the assertions, because a failing ASSERT returns from the test and
        // destroying a joinable thread ends the process.
        raise.join();
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error().serialize(), lock_word("cancelled"));
        EXPECT_TRUE(withdrawn());
    }
    // Clears the first cancel from the log; otherwise the second block would pass on it.
    ASSERT_EQ(mock("ClearCalls", {}), 0);
    ASSERT_FALSE(withdrawn());
    {
        // The flag is never raised in this block, so the one-second deadline alone must end the
        // question, with the same word.
        shell::PolkitOwnerCheck owner(shell::kOwnerAction, 1s);
        SystemLock lock(owner);
        std::atomic<bool> cancel{false};
        auto answer = LockGate(lock, std::nullopt).confirm(LockPurpose::NewRecoveryCode, cancel);
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error().serialize(), lock_word("cancelled"));
        EXPECT_TRUE(withdrawn());
    }
}

TEST_F(PolkitLock, an_authority_that_refuses_the_detail_is_asked_again_without_it) {
    // As polkit answers an unprivileged caller that passes any detail.
    ASSERT_EQ(mock("AddMethod", {"org.freedesktop.PolicyKit1.Authority", "CheckAuthorization", "'(sa{sv})sa{ss}us'",
                                 "'(bba{ss})'",
                                 "'if args[2]: raise dbus.exceptions.DBusException(\"Only trusted callers\", "
                                 "name=\"org.freedesktop.PolicyKit1.Error.NotAuthorized\")\nret = (True, False, {})'"}),
              0);
    // In the replaced method args[2] is the details dictionary: any entry raises NotAuthorized, an
    // empty one is authorized. Confirmed can therefore come only from a second call without
    // details.
    shell::PolkitOwnerCheck owner;
    std::atomic<bool> cancel{false};
    EXPECT_EQ(owner.confirm_owner("remove the old laptop", cancel), shell::OwnerAnswer::Confirmed);
    EXPECT_TRUE(mock_says("GetMethodCalls", "CheckAuthorization", "polkit.message"));
    // This is how gdbus prints an empty string dictionary. Finding it beside the entry with
    // polkit.message shows that both calls were made, the one with the detail and the one without.
    EXPECT_TRUE(mock_says("GetMethodCalls", "CheckAuthorization", "@a{ss} {}"));
}

// Stands outside the fixture, whose SetUp would start the mock. The bus runs but nobody owns the
// authority's name, which must read as "unavailable" and not as a failed check.
TEST(PolkitLockAlone, no_authority_on_the_bus_is_unavailable) {
    PrivateBus system(PrivateBus::Kind::System);
    ASSERT_TRUE(system.ready());
    shell::PolkitOwnerCheck owner;
    SystemLock lock(owner);
    std::atomic<bool> cancel{false};
    auto answer = LockGate(lock, std::nullopt).confirm(LockPurpose::RemoveDevice, cancel);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().serialize(), (nlohmann::json{{"kind", "lock"}, {"message", "unavailable"}}));
}

TEST(PolkitLockAlone, replies_and_errors_decode_to_their_answers) {
    using shell::OwnerAnswer;
    // The arguments follow polkit's result: authorized, challenge, details. A refusal counts as
    // cancelled only with the polkit.dismissed detail; other details leave it failed, and an open
    // challenge is unavailable.
    EXPECT_EQ(shell::owner_answer(true, false, {}), OwnerAnswer::Confirmed);
    EXPECT_EQ(shell::owner_answer(false, false, {{"polkit.dismissed", "true"}}), OwnerAnswer::Cancelled);
    EXPECT_EQ(shell::owner_answer(false, true, {}), OwnerAnswer::Unavailable);
    EXPECT_EQ(shell::owner_answer(false, false, {{"test", "test"}}), OwnerAnswer::Failed);
    EXPECT_EQ(shell::owner_answer_of_error("org.freedesktop.PolicyKit1.Error.Cancelled"), OwnerAnswer::Cancelled);
    // Every error name but Cancelled means the check could not be made, even an empty name, so
    // none of them reads as a refusal by the person.
    for (const char* name : {"org.freedesktop.DBus.Error.ServiceUnknown", "org.freedesktop.PolicyKit1.Error.Failed",
                             "org.freedesktop.PolicyKit1.Error.NotAuthorized", ""})
        EXPECT_EQ(shell::owner_answer_of_error(name), OwnerAnswer::Unavailable) << name;
}

}  // namespace
}  // namespace quorvane::sync_client
