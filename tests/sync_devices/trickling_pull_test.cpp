// A relay that answers every pull a byte at a time and never finishes: a
// note saved on the device meanwhile is answered while the pull is still on
// the wire, because a pass lends the notebook's writer while it waits on the
// relay. "Still on the wire" is read at the fake: the very answer that was
// trickling when the save went out is still being written after the save was
// answered (no new one begun). Once the relay answers again the note goes up.
#include <gtest/gtest.h>

#include <chrono>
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
namespace trickling_pull {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

nlohmann::json note(const std::string& id, const std::string& text) {
    return {{"entry", {{"id", id}, {"text", text}, {"createdAt", "2026-12-17T09:00:00.000Z"},
                       {"updatedAt", "2026-12-17T09:00:00.000Z"}}}};
}

struct Trickles {
    std::uint64_t begun = 0, open = 0, sent = 0;
};

std::optional<Trickles> trickles(FakeServiceProcess& service) {
    auto doc = service.get_json("/__fake/relay/trickle");
    if (!doc) return std::nullopt;
    return Trickles{(*doc)["begun"].get<std::uint64_t>(), (*doc)["open"].get<std::uint64_t>(),
                    (*doc)["sent"].get<std::uint64_t>()};
}

// Polls the fake until `done` holds of its trickles; false when `bound`
// passed first (the bound only ends a test whose event never comes).
template <typename Done>
bool trickles_until(FakeServiceProcess& service, Done done, std::chrono::seconds bound) {
    const auto give_up = Clock::now() + bound;
    for (;;) {
        auto now = trickles(service);
        if (now && done(*now)) return true;
        if (Clock::now() > give_up) return false;
        std::this_thread::sleep_for(10ms);
    }
}

TEST(TricklingPull, a_note_saved_while_every_pull_trickles_is_answered_while_the_pull_is_on_the_wire) {
    TempFolder dir;
    FakeServiceProcess service(service_fake_program(), dir.path());
    ASSERT_TRUE(service.ready());
    std::array<std::uint8_t, 32> key{};
    for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(i * 13 + 1);
    TestDevice a(dir.path() / "a", service.base(), "Desk A");
    ASSERT_TRUE(a.keyring_ready());
    ASSERT_EQ(install_sync(a, service.base(), {kFakeAccount, "D0000000-0000-4000-8000-000000000001", key}), "");
    ASSERT_TRUE(a.start());
    ASSERT_EQ(sign_in(a, service), "");
    auto nudged = a.invoke("sync_nudge");
    if (!nudged || !nudged->contains("ok"))
        GTEST_SKIP() << "this build has no sync client to drive: \"sync_nudge\" answers "
                     << (nudged ? nudged->dump() : "nothing");

    // A first note up, so the device has a cursor and a log to read.
    ASSERT_TRUE(a.ok("entry_upsert", note("3F2504E0-4F89-41D3-9A0C-0305E82C3501", "before the relay slowed")));
    const auto settled = Clock::now() + 120s;
    while (read_notebook(a.notebook().string()).outbox != 0) {
        ASSERT_LT(Clock::now(), settled) << a.log_tail();
        (void)a.invoke("sync_now");
    }

    // From now on every pull trickles spaces until the fake lets it go.
    ASSERT_TRUE(service.post("/__fake/relay/fault?route=pull", {{"kind", "trickle"}, {"times", 0}}));
    ASSERT_TRUE(a.ok("sync_nudge"));
    ASSERT_TRUE(trickles_until(service, [](const Trickles& t) { return t.open >= 1; }, 120s))
        << "no pull ever reached the relay\n" << a.log_tail();
    const auto before = trickles(service);
    ASSERT_TRUE(before);

    const std::string typed = "3F2504E0-4F89-41D3-9A0C-0305E82C3502";
    ASSERT_TRUE(a.ok("entry_upsert", note(typed, "saved while the relay trickles"))) << a.log_tail();
    const auto answered = trickles(service);
    ASSERT_TRUE(answered);
    // The answer that was on the wire is still being written to a reader
    // that is still there: more bytes go out, and no pull began since.
    ASSERT_TRUE(trickles_until(service, [&](const Trickles& t) { return t.sent >= answered->sent + 3 || t.open == 0; },
                               60s));
    const auto after = trickles(service);
    ASSERT_TRUE(after);
    EXPECT_GE(after->open, 1u) << "the pull had ended before the save was answered";
    EXPECT_EQ(after->begun, before->begun) << "the pull had ended before the save was answered";
    EXPECT_GE(after->sent, answered->sent + 3);

    // The relay answers again: the note goes up.
    ASSERT_TRUE(service.post("/__fake/relay/clear-faults"));
    ASSERT_TRUE(service.post("/__fake/relay/release"));
    const auto delivered = Clock::now() + 120s;
    while (read_notebook(a.notebook().string()).outbox != 0) {
        ASSERT_LT(Clock::now(), delivered) << a.log_tail();
        (void)a.invoke("sync_now");
    }
    auto shown = a.ok("entry_show", {{"id", typed}});
    ASSERT_TRUE(shown && shown->is_object());
    EXPECT_EQ((*shown)["text"], "saved while the relay trickles");
    a.kill();
}

}  // namespace trickling_pull
}  // namespace
}  // namespace quorvane::testing
