// A relay that serves one op with a byte flipped, once: the device that
// reads it refuses the page before anything of it is applied, and its drive
// loop reads it again after a back-off, with nobody asking, so the note
// arrives and sync never stops. The other device writes the note while the
// reader is down; the reader's first pass meets the tampered page (its first
// pull checks the op at its cursor, the second reads the page).
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "device_install.hpp"
#include "fake_service_process.hpp"
#include "notebook_view.hpp"
#include "sign_in.hpp"
#include "test_device.hpp"
#include "test_support/temp_folder.hpp"

namespace quorvane::testing {
namespace {
// Its own names: the test program is built as one unit.
namespace tampered_op {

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

void pushed_up(TestDevice& device) {
    const auto bound = Clock::now() + 120s;
    while (read_notebook(device.notebook().string()).outbox != 0) {
        ASSERT_LT(Clock::now(), bound) << device.log_tail();
        (void)device.invoke("sync_now");
    }
}

std::string diagnostic_log(TestDevice& device) {
    std::ifstream in(device.data().parent_path().parent_path() / "state" / "quorvane" / "logs" / "diagnostic.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(TamperedOp, one_op_served_tampered_once_is_read_again_and_arrives_without_a_person) {
    TempFolder dir;
    FakeServiceProcess service(service_fake_program(), dir.path());
    ASSERT_TRUE(service.ready());
    std::array<std::uint8_t, 32> key{};
    for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(i * 5 + 9);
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

    // Both devices sync, and B holds a cursor with an op at it.
    const std::string first = "3F2504E0-4F89-41D3-9A0C-0305E82C3601";
    ASSERT_TRUE(a.ok("entry_upsert", note(first, "before the tamper")));
    pushed_up(a);
    const auto bound = Clock::now() + 120s;
    while (!shows(b, first, "before the tamper")) {
        ASSERT_LT(Clock::now(), bound) << b.log_tail();
        (void)b.invoke("sync_now");
    }
    b.kill();
    const std::string tampered = "3F2504E0-4F89-41D3-9A0C-0305E82C3602";
    ASSERT_TRUE(a.ok("entry_upsert", note(tampered, "flipped on its way once")));
    pushed_up(a);
    a.kill();

    ASSERT_TRUE(service.post("/__fake/relay/fault?route=pull", {{"kind", "tamperOp"}, {"times", 1}, {"after", 1}}));
    ASSERT_TRUE(b.start());
    // Nobody asks for a pass: the loop's own pass at the start, and its
    // retry after the back-off, must bring the note.
    const auto healed = Clock::now() + 180s;
    while (!shows(b, tampered, "flipped on its way once")) {
        ASSERT_LT(Clock::now(), healed) << "the note never arrived\n" << b.log_tail();
        std::this_thread::sleep_for(100ms);
    }
    auto met = service.get_json("/__fake/relay/fault");
    ASSERT_TRUE(met);
    EXPECT_EQ((*met)["met"], 1) << "the tamper was never served";
    EXPECT_NE(diagnostic_log(b).find("relay_page_would_not_open"), std::string::npos)
        << "the tampered page was not refused\n" << b.log_tail();
    auto status = b.ok("sync_status");
    ASSERT_TRUE(status);
    EXPECT_NE((*status)["health"], "unexpected") << status->dump();
    EXPECT_NE((*status)["health"], "relayUnopenable") << status->dump();
    EXPECT_TRUE(shows(b, first, "before the tamper"));
    b.kill();
}

}  // namespace tampered_op
}  // namespace
}  // namespace quorvane::testing
