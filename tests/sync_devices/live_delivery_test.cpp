// Two real devices of one account: a note saved on one reaches the other
// with nobody asking for a pass. The relay rings the other device's live
// stream when the note is pushed, its drive loop pulls, and its windows
// hear "data:changed". The bound is generous: the speed target lives in
// the latency benchmark.
#include <gtest/gtest.h>

#include <chrono>

#include "device_install.hpp"
#include "event_stream.hpp"
#include "fake_service_process.hpp"
#include "sign_in.hpp"
#include "test_device.hpp"
#include "test_support/temp_folder.hpp"

namespace quorvane::testing {
namespace {

using namespace std::chrono_literals;


nlohmann::json note(const std::string& id, const std::string& text) {
    return {{"entry", {{"id", id}, {"text", text}, {"createdAt", "2026-12-17T09:00:00.000Z"},
                       {"updatedAt", "2026-12-17T09:00:00.000Z"}}}};
}

// Waits on B's "data:changed" frames until B shows the note; the time it
// took, or none when it never came.
std::optional<std::chrono::milliseconds> arrives(TestDevice& b, EventStream& events, const std::string& id,
                                                 const std::string& text, std::chrono::seconds bound) {
    const auto start = std::chrono::steady_clock::now();
    const auto give_up = start + bound;
    for (;;) {
        const std::size_t seen = events.count("data:changed");
        auto shown = b.ok("entry_show", {{"id", id}});
        if (shown && shown->is_object() && (*shown)["text"] == text)
            return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        const auto left = give_up - std::chrono::steady_clock::now();
        if (left <= 0s) return std::nullopt;
        events.wait_beyond("data:changed", seen, std::chrono::duration_cast<std::chrono::milliseconds>(left));
    }
}

TEST(LiveDelivery, a_note_saved_on_one_device_reaches_the_other_without_a_sync_now) {
    TempFolder dir;
    FakeServiceProcess service(service_fake_program(), dir.path());
    ASSERT_TRUE(service.ready());
    std::array<std::uint8_t, 32> key{};
    for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(i * 7 + 3);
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
    EventStream events(b.host_port(), b.token());

    // The first note also waits out both devices' first passes; the second
    // travels between two devices that already sync.
    for (const auto& [id, text] : {std::pair{"3F2504E0-4F89-41D3-9A0C-0305E82C3301", "first over the relay"},
                                   std::pair{"3F2504E0-4F89-41D3-9A0C-0305E82C3302", "second over the relay"}}) {
        ASSERT_TRUE(a.ok("entry_upsert", note(id, text)));
        ASSERT_TRUE(a.ok("data_changed"));
        const auto took = arrives(b, events, id, text, 120s);
        ASSERT_TRUE(took) << text << " never reached the other device";
        std::printf("%s: %lld ms\n", text, static_cast<long long>(took->count()));
    }
    b.kill();
    a.kill();
}

}  // namespace
}  // namespace quorvane::testing
