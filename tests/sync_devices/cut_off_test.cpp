// A device cut off at the relay while it was away. On its return every push
// and pull is refused as "device cut off": the device must take that as the
// cut-off it is (the account's synced data forgotten here, the cut-off notice
// owed, the session ended), never as a sign-in that is no longer valid, which
// asks the person to sign in again and would let the switch answer as if the
// device were a member again.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "device_install.hpp"
#include "device_steps.hpp"
#include "fake_service_process.hpp"
#include "notebook_view.hpp"
#include "quorvane_storage/setup.hpp"
#include "quorvane_sync/store/cursor.hpp"
#include "sign_in.hpp"
#include "test_device.hpp"
#include "test_support/temp_folder.hpp"

namespace quorvane::testing {
namespace {
// Its own names: the test program is built as one unit.
namespace cut_off_away {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

nlohmann::json note(const std::string& id, const std::string& text) {
    return {{"entry", {{"id", id}, {"text", text}, {"createdAt", "2026-12-17T09:00:00.000Z"},
                       {"updatedAt", "2026-12-17T09:00:00.000Z"}}}};
}

bool shows(TestDevice& device, const std::string& id, const std::string& text) {
    auto shown = device.ok("entry_show", {{"id", id}});
    return shown && shown->is_object() && (*shown)["text"] == text;
}

// The relay's handle for the device, as its notebook keeps it.
std::optional<std::string> relay_handle(const TestDevice& device) {
    auto opened = quorvane_storage::setup::open(device.notebook().string(), quorvane_storage::setup::Role::Reader);
    if (!opened) return std::nullopt;
    auto row = quorvane_sync::store::cursor::load(*opened);
    if (!row || !*row) return std::nullopt;
    return (**row).relay_device;
}

std::string auth_state(TestDevice& device) {
    auto status = device.ok("auth_status");
    return status && status->contains("state") ? (*status)["state"].get<std::string>() : "(no answer)";
}

TEST(CutOffAway, a_device_cut_off_while_away_is_told_it_was_cut_off_and_forgets_the_account_here) {
    TempFolder dir;
    FakeServiceProcess service(service_fake_program(), dir.path());
    ASSERT_TRUE(service.ready());
    std::array<std::uint8_t, 32> key{};
    for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(i * 7 + 3);
    TestDevice a(dir.path() / "a", service.base(), "Desk A");
    TestDevice b(dir.path() / "b", service.base(), "Desk B");
    ASSERT_TRUE(a.keyring_ready() && b.keyring_ready());
    ASSERT_EQ(install_sync(a, service.base(), {kFakeAccount, "D0000000-0000-4000-8000-00000000C001", key}), "");
    ASSERT_EQ(install_sync(b, service.base(), {kFakeAccount, "D0000000-0000-4000-8000-00000000C002", key}), "");
    ASSERT_TRUE(a.start());
    ASSERT_TRUE(b.start());
    ASSERT_EQ(sign_in(a, service), "");
    ASSERT_EQ(sign_in(b, service), "");

    const std::string first = "3F2504E0-4F89-41D3-9A0C-0305E82CC001";
    ASSERT_TRUE(a.ok("entry_upsert", note(first, "before the cut-off")));
    ASSERT_TRUE(passes_until(a, [&] { return read_notebook(a.notebook().string()).outbox == 0; }, 120s));
    ASSERT_TRUE(passes_until(b, [&] { return shows(b, first, "before the cut-off"); }, 120s)) << b.log_tail();

    // B is away when another device cuts it off at the relay.
    b.kill();
    const auto handle = relay_handle(b);
    ASSERT_TRUE(handle) << "B was registered at the relay";
    auto cut = service.post("/__fake/relay/cut-off?device=" + *handle, nlohmann::json::object());
    ASSERT_TRUE(cut && cut->status == 204);

    // Back, B writes and passes: the relay refuses it as cut off.
    ASSERT_TRUE(b.start());
    const std::string later = "3F2504E0-4F89-41D3-9A0C-0305E82CC002";
    ASSERT_TRUE(b.ok("entry_upsert", note(later, "written after the cut-off")));
    ASSERT_TRUE(passes_until(b, [&] { return auth_state(b) == "signedOut"; }, 120s))
        << "B is still " << auth_state(b) << ", its status " << b.ok("sync_status")->dump() << "\n" << b.log_tail();
    const auto status = b.ok("sync_status");
    ASSERT_TRUE(status);
    EXPECT_NE((*status)["health"], "unauthorized") << "told its sign-in is no longer valid: " << status->dump();
    // The cut-off line is owed to the page, once.
    EXPECT_EQ(b.ok("sync_cut_off_notice_take"), nlohmann::json(true));
    EXPECT_EQ(b.ok("sync_cut_off_notice_take"), nlohmann::json(false));
    // The account's synced data is forgotten here; the notes stay.
    const auto forgotten_give_up = Clock::now() + 120s;
    while (relay_handle(b) && Clock::now() < forgotten_give_up) (void)b.invoke("auth_status");
    EXPECT_FALSE(relay_handle(b)) << "the relay's handle is still kept: " << b.log_tail();
    EXPECT_TRUE(shows(b, first, "before the cut-off"));
    EXPECT_TRUE(shows(b, later, "written after the cut-off"));
    b.kill();
    a.kill();
}

}  // namespace cut_off_away
}  // namespace
}  // namespace quorvane::testing
