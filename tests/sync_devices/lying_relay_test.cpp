// Two real devices of one account against a relay that lies in ways no
// single answer shows: it answers a push and then forgets it, it serves an
// op read before in another op's place (the count and the cursor kept), and
// it is full while one device is behind. Each time every note must still
// reach both devices, with nobody doing more than asking for a sync, and no
// device may take the relay for one that lost its log. Passes are counted,
// never timed: a device gets a bounded number of sync_now calls.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "device_install.hpp"
#include "fake_service_process.hpp"
#include "notebook_view.hpp"
#include "sign_in.hpp"
#include "test_device.hpp"
#include "test_support/temp_folder.hpp"

namespace quorvane::testing {
namespace {

constexpr int kPasses = 30;

nlohmann::json note_args(const std::string& id, const std::string& text) {
    return {{"entry", {{"id", id}, {"text", text}, {"createdAt", "2026-12-17T09:00:00.000Z"},
                       {"updatedAt", "2026-12-17T09:00:00.000Z"}}}};
}

std::string note_id(int n) {
    char id[37];
    std::snprintf(id, sizeof id, "4A7B2C10-5D3E-4F60-8A1B-%012d", n);
    return id;
}

class LyingRelay : public ::testing::Test {
protected:
    void SetUp() override {
        service = std::make_unique<FakeServiceProcess>(service_fake_program(), dir.path());
        ASSERT_TRUE(service->ready());
        std::array<std::uint8_t, 32> key{};
        for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(i * 11 + 5);
        a = std::make_unique<TestDevice>(dir.path() / "a", service->base(), "Desk A");
        b = std::make_unique<TestDevice>(dir.path() / "b", service->base(), "Desk B");
        ASSERT_TRUE(a->keyring_ready() && b->keyring_ready());
        ASSERT_EQ(install_sync(*a, service->base(), {kFakeAccount, "D0000000-0000-4000-8000-0000000000A1", key}), "");
        ASSERT_EQ(install_sync(*b, service->base(), {kFakeAccount, "D0000000-0000-4000-8000-0000000000B1", key}), "");
        ASSERT_TRUE(a->start());
        ASSERT_TRUE(b->start());
        ASSERT_EQ(sign_in(*a, *service), "");
        ASSERT_EQ(sign_in(*b, *service), "");
        auto nudged = a->invoke("sync_nudge");
        if (!nudged || !nudged->contains("ok"))
            GTEST_SKIP() << "this build has no sync client to drive: \"sync_nudge\" answers "
                         << (nudged ? nudged->dump() : "nothing");
        ASSERT_TRUE(a->invoke("sync_now"));
        ASSERT_TRUE(b->invoke("sync_now"));
    }
    void TearDown() override {
        if (a) a->kill();
        if (b) b->kill();
    }

    static std::optional<std::string> text_on(TestDevice& device, const std::string& id) {
        auto shown = device.ok("entry_show", {{"id", id}});
        if (!shown || !shown->is_object() || !(*shown)["text"].is_string()) return std::nullopt;
        return (*shown)["text"].get<std::string>();
    }
    // Whether the device shows every note numbered `first` to `last`.
    static bool holds_notes(TestDevice& device, int first, int last) {
        for (int n = first; n <= last; ++n)
            if (!text_on(device, note_id(n))) return false;
        return true;
    }
    void save(TestDevice& device, const std::string& id, const std::string& text) {
        ASSERT_TRUE(device.ok("entry_upsert", note_args(id, text))) << device.label();
    }
    // Asks the devices for a pass each, in turn, until `done` holds; false
    // when it never did within the passes given.
    static bool synced_until(std::initializer_list<TestDevice*> devices, const std::function<bool()>& done) {
        for (int pass = 0; pass < kPasses; ++pass) {
            if (done()) return true;
            for (TestDevice* device : devices) (void)device->invoke("sync_now");
        }
        return done();
    }
    void fault(const std::string& route, const nlohmann::json& what) {
        auto queued = service->post("/__fake/relay/fault?route=" + route, what);
        ASSERT_TRUE(queued && queued->status == 204) << route;
    }
    std::uint64_t relay_head() {
        auto account = service->get_json(std::string("/__fake/relay/account?account=") + kFakeAccount);
        return account ? (*account)["head"].get<std::uint64_t>() : 0;
    }
    NotebookView view_of(TestDevice& device) { return read_notebook(device.notebook().string()); }

    TempFolder dir;
    std::unique_ptr<FakeServiceProcess> service;
    std::unique_ptr<TestDevice> a, b;
};

TEST_F(LyingRelay, a_push_the_relay_answered_and_then_forgot_reaches_every_device) {
    const std::uint64_t before = relay_head();
    fault("push", {{"kind", "forgetPush"}});
    save(*a, note_id(1), "new on A");
    save(*a, note_id(1), "edited on A");
    ASSERT_TRUE(synced_until({a.get()}, [&] { return view_of(*a).outbox == 0; }));
    ASSERT_TRUE(synced_until({a.get(), b.get()}, [&] {
        return text_on(*b, note_id(1)) == std::optional<std::string>("edited on A");
    })) << "the note never reached B; the relay's head is " << relay_head() << " (" << before << " before)\n"
        << a->log_tail(2000);
    EXPECT_EQ(text_on(*a, note_id(1)), "edited on A");
    for (TestDevice* device : {a.get(), b.get()}) {
        const auto seen = view_of(*device);
        EXPECT_FALSE(seen.relay_behind) << device->label() << " took the relay for one that lost its log";
        EXPECT_EQ(seen.outbox, 0u) << device->label();
    }
}

TEST_F(LyingRelay, an_op_served_in_anothers_place_is_refused_and_every_note_arrives) {
    // B reads a first note and stops; A writes five more and stops. B
    // starts again alone: its check at the cursor meets the first fault as
    // it is, its page read the second, one op of it the first note's again.
    save(*a, note_id(0), "first");
    ASSERT_TRUE(synced_until({a.get(), b.get()}, [&] { return text_on(*b, note_id(0)).has_value(); }));
    b->kill();
    for (int n = 1; n <= 5; ++n) save(*a, note_id(n), "note " + std::to_string(n));
    ASSERT_TRUE(synced_until({a.get()}, [&] { return view_of(*a).outbox == 0; }));
    a->kill();
    fault("pull", {{"kind", "substituteOp"}, {"times", 2}});
    ASSERT_TRUE(b->start());
    ASSERT_TRUE(synced_until({b.get()}, [&] { return holds_notes(*b, 1, 5); }))
        << "B holds only some of the five notes\n"
        << b->log_tail(2000);
    const auto seen = view_of(*b);
    EXPECT_EQ(seen.position, relay_head());
    EXPECT_FALSE(seen.relay_behind);
}

TEST_F(LyingRelay, a_full_relay_still_delivers_the_other_devices_notes) {
    // B's note waits (its pushes refused as the relay went away), and B
    // stops; A writes three notes, then the relay is full, an op a page.
    fault("push", {{"kind", "status"}, {"status", 503}, {"times", 0}});
    save(*b, note_id(10), "from B");
    (void)b->invoke("sync_now");
    ASSERT_EQ(view_of(*b).outbox, 1u);
    b->kill();
    ASSERT_TRUE(service->post("/__fake/relay/clear-faults"));
    for (int n = 1; n <= 3; ++n) save(*a, note_id(n), "from A " + std::to_string(n));
    ASSERT_TRUE(synced_until({a.get()}, [&] { return view_of(*a).outbox == 0; }));
    auto limits = service->post(std::string("/__fake/relay/limits?account=") + kFakeAccount,
                                {{"quotaOps", relay_head()}, {"pullByteBudget", 1}});
    ASSERT_TRUE(limits && limits->status == 204);

    ASSERT_TRUE(b->start());
    ASSERT_TRUE(synced_until({b.get()}, [&] { return holds_notes(*b, 1, 3); }))
        << "B stopped receiving while its push waited\n"
        << b->log_tail(2000);
    EXPECT_EQ(view_of(*b).outbox, 1u) << "its own note still waits";
    EXPECT_EQ(view_of(*b).position, relay_head()) << "at the head while its push waits";

    // Room again: B's note goes out and reaches A.
    limits = service->post(std::string("/__fake/relay/limits?account=") + kFakeAccount, {{"quotaOps", 10'000'000}});
    ASSERT_TRUE(limits && limits->status == 204);
    ASSERT_TRUE(synced_until({b.get(), a.get()}, [&] { return text_on(*a, note_id(10)).has_value(); }));
    EXPECT_EQ(view_of(*b).outbox, 0u);
}

}  // namespace
}  // namespace quorvane::testing
