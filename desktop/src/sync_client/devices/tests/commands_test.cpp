// The roster's commands through the dispatcher, over the service fake's
// relay routes and the headless platform's scripted device lock.
#include "sync_client/wiring/device_commands.hpp"

#include <future>

#include <quorvane_sync/crypto.hpp>

#include "auth/session_marks.hpp"
#include "relay_routes.hpp"
#include "shell/windows/app.hpp"
#include "sync_client/cut_off/cut_off.hpp"
#include "sync_client/tests/forgetting_fixture.hpp"

namespace quorvane::sync_client::devices_commands {
namespace {

using Json = nlohmann::json;
using quorvane::testing::RelayFault;
using quorvane::testing::RelayRoute;

// The reply when no valid pass was there to spend; it has the same words as a prompt the person
// dismissed.
const Json kCancelled = {{"kind", "lock"}, {"message", "cancelled"}};

class DeviceCommands : public testing::ForgettingTest {
protected:
    dispatch::Dispatcher dispatcher{dispatch::Services{registry, events}};
    std::string a, b;

    // Leaves each test with sync set up here, two further rows at the relay and an owner check
    // that confirms without delay, so a lock call yields a pass unless its arguments are refused.
    void SetUp() override {
        ForgettingTest::SetUp();
        ASSERT_TRUE(register_commands(dispatcher));
        synced_here();
        a = served_device();
        b = served_device();
        platform.scripted_owner_check().script(shell::OwnerAnswer::Confirmed, std::chrono::milliseconds(0));
    }
    // Registers a row directly in the relay's model and returns the id the relay gave it, which is
    // what the commands take. The device id sealed into the label is the same for both rows and
    // plays no part in telling them apart.
    std::string served_device() {
        auto sealed = quorvane_sync::crypto::label::seal_device_label(
            key, *auth::DeviceId::parse("5A1B2C3D-4E5F-4061-8172-93A4B5C6D7E8"), "laptop");
        return service.relay().model().account(auth::testing::kUser).register_device(*sealed)->value;
    }
    // The reply's value, or its error object.
    Json send(const std::string& command, const Json& payload = Json::object()) {
        // Shared with the responder, so a reply that comes after the wait has timed out still
        // finds a live promise.
        auto promise = std::make_shared<std::promise<dispatch::Reply>>();
        auto reply = promise->get_future();
        dispatch::guarded(dispatcher, dispatch::Call{command, dispatch::Payload::json(payload.dump()), "main",
                                                     dispatch::Responder([promise](dispatch::Reply r) {
                                                         promise->set_value(std::move(r));
                                                     })});
        // The null returned here equals the reply of a successful lock, so only the recorded
        // failure tells a timeout from success.
        if (reply.wait_for(quorvane::testing::kWaitLimit) != std::future_status::ready) {
            ADD_FAILURE() << command << " was never answered";
            return nullptr;
        }
        return Json::parse(reply.get().json);
    }
    Json lock(const std::string& id, const std::string& act) {
        return send("sync_device_lock", {{"id", id}, {"act", act}, {"reason", ""}});
    }
    Json forget(const std::string& id) { return send("sync_forget_device", {{"id", id}}); }
    Json removed(bool yes, const Json& failure) { return {{"removed", yes}, {"failure", failure}}; }
};

TEST_F(DeviceCommands, a_wrong_act_shows_no_prompt_and_keeps_the_earlier_pass) {
    auto& owner = platform.scripted_owner_check();
    EXPECT_EQ(lock(b, "remove"), nullptr);
    // Counted after the valid confirmation, so any prompt raised by the two wrong acts would show
    // as a difference. The acts are matched exactly: "Remove" fails on its capital and "cut-off"
    // on its hyphen.
    const int asked = owner.asked();
    for (const char* act : {"Remove", "cut-off"}) {
        const Json refused = lock(b, act);
        EXPECT_EQ(refused["kind"], "invalidArgument") << refused.dump();
        EXPECT_NE(refused.dump().find("device act"), std::string::npos) << refused.dump();
    }
    EXPECT_EQ(owner.asked(), asked);
    // Succeeds only if the refused calls left the first pass in the slot.
    EXPECT_EQ(forget(b), removed(true, nullptr));
}

// The slot holds one pass, and trying it empties the slot whether or not it fits. Each mismatch is
// therefore followed by the call the pass was made for, which must be cancelled too.
TEST_F(DeviceCommands, a_pass_serves_only_its_own_device_and_act_and_goes_when_tried) {
    EXPECT_EQ(forget(b), kCancelled) << "no pass";

    ASSERT_EQ(lock(a, "remove"), nullptr);
    EXPECT_EQ(forget(b), kCancelled) << "a pass for another device";
    EXPECT_EQ(forget(a), kCancelled) << "that pass is gone";

    ASSERT_EQ(lock(b, "cutOff"), nullptr);
    EXPECT_EQ(forget(b), kCancelled) << "a pass for the cut-off";
    EXPECT_EQ(send("sync_cut_off_device", {{"id", b}}), kCancelled) << "that pass is gone";

    // Two confirmations in a row: the second replaced the first.
    ASSERT_EQ(lock(a, "remove"), nullptr);
    // This overwrites the pass for a, so b can be removed and a cannot.
    ASSERT_EQ(lock(b, "remove"), nullptr);
    EXPECT_EQ(forget(b), removed(true, nullptr));
    EXPECT_EQ(forget(a), kCancelled);

    // Dropped: no pass is left to spend.
    ASSERT_EQ(lock(a, "cutOff"), nullptr);
    EXPECT_EQ(send("sync_device_pass_drop"), nullptr);
    EXPECT_EQ(send("sync_cut_off_device", {{"id", a}}), kCancelled);
}

TEST_F(DeviceCommands, relay_trouble_is_a_word_and_a_retry_needs_a_new_confirmation) {
    // Status 429 reaches the page as "offline". The fault holds for every call, so a repeated
    // request inside the client could not succeed either.
    service.relay().fault(RelayRoute::RemoveDevice, RelayFault::status_of(429, "0").every_call());
    ASSERT_EQ(lock(b, "remove"), nullptr);
    EXPECT_EQ(forget(b), removed(false, "offline"));
    // The relay would still answer 429 here; "cancelled" shows that the spent pass stops the
    // command before the relay is asked.
    EXPECT_EQ(forget(b), kCancelled);
    service.relay().clear_faults();

    ASSERT_EQ(lock(b, "remove"), nullptr);
    EXPECT_EQ(forget(b), removed(true, nullptr));
    // Removing a row that is already gone is no failure: removed is false and the failure stays
    // null.
    ASSERT_EQ(lock(b, "remove"), nullptr);
    EXPECT_EQ(forget(b), removed(false, nullptr)) << "the relay no longer lists it";
}

TEST_F(DeviceCommands, the_roster_lists_the_accounts_devices) {
    const Json roster = send("sync_devices");
    ASSERT_TRUE(roster.is_object()) << roster.dump();
    EXPECT_EQ(roster["failure"], nullptr);
    EXPECT_EQ(roster["devices"].size(), 2u);
    // Both rows carry the label "laptop", so the check does not depend on which sorts first. A
    // readable label also shows that the backup admitted the account and the key was read.
    EXPECT_EQ(roster["devices"][0]["label"], "laptop");
}

TEST_F(DeviceCommands, the_cut_off_notice_is_taken_once) {
    // The debt is journaled before the sign-out, while the account is still the signed-in one;
    // settling then has to empty it before the notice is asked for.
    ASSERT_TRUE(auth::owe_for_a_cut_off(*owed, auth::testing::kUser));
    state->sign_out_locally();
    cut_off::settle_on_a_thread(registry, events);
    ASSERT_TRUE(journal().cut_off_forgets.empty());
    EXPECT_EQ(send("sync_cut_off_notice_take"), true);
    EXPECT_EQ(send("sync_cut_off_notice_take"), false);
}

}  // namespace
}  // namespace quorvane::sync_client::devices_commands
