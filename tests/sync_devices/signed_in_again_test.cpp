// A device that lost its session keeps what it wrote. The service rotates
// the device's refresh token but the answer never arrives, so the device
// still holds the old token; the next renewal offers it and the service
// refuses it as reused, which ends the session. Edits made before and after
// that wait in the device's outbox, and once its user signs in again to the
// same account they reach the other device.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "device_install.hpp"
#include "device_steps.hpp"
#include "fake_service_process.hpp"
#include "notebook_view.hpp"
#include "sign_in.hpp"
#include "test_device.hpp"
#include "test_support/temp_folder.hpp"

namespace quorvane::testing {
namespace {
// Its own names: the test program is built as one unit.
namespace lost_renewal {

using namespace std::chrono_literals;

nlohmann::json note(const std::string& id, const std::string& text) {
    return {{"entry", {{"id", id}, {"text", text}, {"createdAt", "2026-12-17T09:00:00.000Z"},
                       {"updatedAt", "2026-12-17T09:00:00.000Z"}}}};
}

bool shows(TestDevice& device, const std::string& id, const std::string& text) {
    auto shown = device.ok("entry_show", {{"id", id}});
    return shown && shown->is_object() && (*shown)["text"] == text;
}

std::string auth_state(TestDevice& device) {
    auto status = device.ok("auth_status");
    return status && status->contains("state") ? (*status)["state"].get<std::string>() : "(no answer)";
}

long long reused_refused(FakeServiceProcess& service) {
    auto refusals = service.get_json("/__fake/auth/refusals");
    return refusals ? (*refusals)["reusedRefreshTokens"].get<long long>() : -1;
}

TEST(SignedInAgain, a_device_signed_out_by_a_lost_renewal_answer_delivers_its_waiting_edits_after_signing_in) {
    TempFolder dir;
    FakeServiceProcess service(service_fake_program(), dir.path());
    ASSERT_TRUE(service.ready());
    std::array<std::uint8_t, 32> key{};
    for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(i * 11 + 5);
    TestDevice a(dir.path() / "a", service.base(), "Desk A");
    TestDevice b(dir.path() / "b", service.base(), "Desk B");
    ASSERT_TRUE(a.keyring_ready() && b.keyring_ready());
    ASSERT_EQ(install_sync(a, service.base(), {kFakeAccount, "D0000000-0000-4000-8000-000000000001", key}), "");
    ASSERT_EQ(install_sync(b, service.base(), {kFakeAccount, "D0000000-0000-4000-8000-000000000002", key}), "");
    ASSERT_TRUE(a.start());
    ASSERT_TRUE(b.start());
    ASSERT_EQ(sign_in(a, service), "");
    ASSERT_EQ(sign_in(b, service), "");
    auto nudged = a.invoke("sync_nudge");
    if (!nudged || !nudged->contains("ok"))
        GTEST_SKIP() << "this build has no sync client to drive: \"sync_nudge\" answers "
                     << (nudged ? nudged->dump() : "nothing");

    const std::string first = "3F2504E0-4F89-41D3-9A0C-0305E82C3401";
    ASSERT_TRUE(a.ok("entry_upsert", note(first, "before the renewal")));
    ASSERT_TRUE(passes_until(a, [&] { return read_notebook(a.notebook().string()).outbox == 0; }, 120s));
    ASSERT_TRUE(passes_until(b, [&] { return shows(b, first, "before the renewal"); }, 120s));

    // B is away meanwhile: the scripted answer below goes to whichever
    // device renews next, and it must be A's.
    b.kill();
    // The relay calls A's access token expired; A renews, the service
    // rotates the refresh token and the answer is cut off on the way.
    ASSERT_TRUE(service.post("/__fake/auth/script?path=/auth/refresh", {{"status", 0}, {"drop", true}}));
    ASSERT_TRUE(service.post("/__fake/relay/fault?route=pull", {{"kind", "tokenExpiredOnce"}, {"times", 1}}));
    const std::string waiting = "3F2504E0-4F89-41D3-9A0C-0305E82C3402";
    ASSERT_TRUE(a.ok("entry_upsert", note(waiting, "written as the renewal was lost")));
    (void)a.invoke("sync_now");
    // Started again, A has only the old refresh token; the next renewal is
    // refused as reused and ends its session.
    a.kill();
    ASSERT_TRUE(a.start());
    ASSERT_TRUE(service.post("/__fake/relay/fault?route=pull", {{"kind", "tokenExpiredOnce"}, {"times", 1}}));
    ASSERT_TRUE(passes_until(a, [&] { return auth_state(a) == "signedOut"; }, 120s))
        << "A is still " << auth_state(a) << "\n" << a.log_tail();
    EXPECT_EQ(reused_refused(service), 1);

    // Signed out, A still writes; everything waits in its outbox.
    const std::string signed_out = "3F2504E0-4F89-41D3-9A0C-0305E82C3403";
    ASSERT_TRUE(a.ok("entry_upsert", note(signed_out, "written while signed out")));
    EXPECT_GT(read_notebook(a.notebook().string()).outbox, 0u);

    ASSERT_EQ(sign_in(a, service), "");
    ASSERT_TRUE(b.start());
    ASSERT_TRUE(passes_until(a, [&] { return read_notebook(a.notebook().string()).outbox == 0; }, 120s))
        << a.log_tail();
    ASSERT_TRUE(passes_until(
        b, [&] { return shows(b, waiting, "written as the renewal was lost") && shows(b, signed_out, "written while signed out"); },
        120s));
    EXPECT_TRUE(shows(a, first, "before the renewal"));
    b.kill();
    a.kill();
}

}  // namespace lost_renewal
}  // namespace
}  // namespace quorvane::testing
