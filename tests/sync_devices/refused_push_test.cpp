// Two real devices of one account against a relay that refuses one
// device's pushes: too large, too many (with the wait it asks), unavailable,
// and unavailable after it applied the push. While its pushes are refused
// the device still receives the other's notes and reads on to the head, its
// own edit waiting in order; once the relay takes pushes again the edit goes
// out, and a push the relay had applied is not logged twice. The pushes keep
// to the wait asked (or the back-off) whatever the device's saves nudge:
// the fake measures the time between them.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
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
namespace refused_push {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::string note_id(int n) {
    char id[37];
    std::snprintf(id, sizeof id, "6C1D3E20-7A4B-4C5D-9E0F-%012d", n);
    return id;
}

struct Refusal {
    const char* name;
    nlohmann::json fault;  // met by every push until cleared
    bool applied;          // the relay logged the push before refusing it
};

const Refusal kRefusals[] = {
    {"413", {{"kind", "status"}, {"status", 413}, {"times", 0}}, false},
    {"429 asking 5 s", {{"kind", "status"}, {"status", 429}, {"retryAfter", "5"}, {"times", 0}}, false},
    {"503", {{"kind", "status"}, {"status", 503}, {"times", 0}}, false},
    {"503 after applying", {{"kind", "applyThenStatus"}, {"status", 503}, {"times", 0}}, true},
};

class RefusedPush : public ::testing::Test {
protected:
    void SetUp() override {
        service = std::make_unique<FakeServiceProcess>(service_fake_program(), dir.path());
        ASSERT_TRUE(service->ready());
        std::array<std::uint8_t, 32> key{};
        for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(i * 7 + 3);
        a = std::make_unique<TestDevice>(dir.path() / "a", service->base(), "Desk A");
        b = std::make_unique<TestDevice>(dir.path() / "b", service->base(), "Desk B");
        ASSERT_TRUE(a->keyring_ready() && b->keyring_ready());
        ASSERT_EQ(install_sync(*a, service->base(), {kFakeAccount, "D0000000-0000-4000-8000-0000000000A7", key}), "");
        ASSERT_EQ(install_sync(*b, service->base(), {kFakeAccount, "D0000000-0000-4000-8000-0000000000B7", key}), "");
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
    static void save(TestDevice& device, const std::string& id, const std::string& text) {
        ASSERT_TRUE(device.ok("entry_upsert", {{"entry", {{"id", id}, {"text", text},
                                                          {"createdAt", "2026-12-17T09:00:00.000Z"},
                                                          {"updatedAt", "2026-12-17T09:00:00.000Z"}}}}))
            << device.label();
    }
    // Asks the devices for a pass each, in turn, until `done` holds; false
    // when it did not before `bound` (which only ends a run whose event
    // never comes).
    static bool synced_until(std::initializer_list<TestDevice*> devices, const std::function<bool()>& done,
                             std::chrono::seconds bound = 120s) {
        const auto give_up = Clock::now() + bound;
        while (!done()) {
            if (Clock::now() > give_up) return false;
            for (TestDevice* device : devices) (void)device->invoke("sync_now");
            std::this_thread::sleep_for(100ms);
        }
        return true;
    }
    void refuse_pushes(const nlohmann::json& fault) {
        auto queued = service->post("/__fake/relay/fault?route=push", fault);
        ASSERT_TRUE(queued && queued->status == 204);
    }
    void clear_faults() { ASSERT_TRUE(service->post("/__fake/relay/clear-faults")); }
    std::uint64_t faults_met() {
        auto met = service->get_json("/__fake/relay/fault");
        return met ? (*met)["met"].get<std::uint64_t>() : 0;
    }
    nlohmann::json account() {
        auto doc = service->get_json(std::string("/__fake/relay/account?account=") + kFakeAccount);
        return doc ? *doc : nlohmann::json::object();
    }
    std::uint64_t relay_head() { return account().value("head", std::uint64_t{0}); }
    static NotebookView view_of(TestDevice& device) { return read_notebook(device.notebook().string()); }

    TempFolder dir;
    std::unique_ptr<FakeServiceProcess> service;
    std::unique_ptr<TestDevice> a, b;
};

class RefusedPushOf : public RefusedPush, public ::testing::WithParamInterface<Refusal> {};

TEST_P(RefusedPushOf, a_device_whose_pushes_are_refused_still_receives_and_its_edit_goes_out_once) {
    const Refusal& refusal = GetParam();
    // A's note meets the refusal and waits; A stops while B's notes go up.
    refuse_pushes(refusal.fault);
    save(*a, note_id(0), "from A");
    ASSERT_TRUE(synced_until({a.get()}, [&] { return faults_met() >= 1; }));
    a->kill();
    clear_faults();
    for (int n = 1; n <= 3; ++n) save(*b, note_id(n), "from B " + std::to_string(n));
    ASSERT_TRUE(synced_until({b.get()}, [&] { return view_of(*b).outbox == 0; }));

    // Every push of A refused again: A reads B's notes all the same.
    refuse_pushes(refusal.fault);
    ASSERT_TRUE(a->start());
    ASSERT_TRUE(synced_until({a.get()}, [&] {
        for (int n = 1; n <= 3; ++n)
            if (!text_on(*a, note_id(n))) return false;
        return true;
    })) << refusal.name << ": B's notes never reached A while its pushes were refused\n"
        << a->log_tail(2000);
    const std::uint64_t head_while_refused = relay_head();
    const auto waiting = view_of(*a);
    // A's own note waits, unless the relay applied it: read back, it is held.
    if (refusal.applied) {
        EXPECT_EQ(waiting.outbox, 0u) << refusal.name << ": read back, A's note still waits";
    } else {
        EXPECT_GE(waiting.outbox, 1u) << refusal.name << ": A's own note waits";
    }
    EXPECT_EQ(waiting.position, head_while_refused) << refusal.name << ": A reads on to the head";
    EXPECT_FALSE(waiting.relay_behind);

    // The relay takes pushes again: A's note reaches B, logged once.
    clear_faults();
    ASSERT_TRUE(synced_until({a.get(), b.get()}, [&] {
        return view_of(*a).outbox == 0 && text_on(*b, note_id(0)) == std::optional<std::string>("from A");
    })) << refusal.name << ": A's note never went out\n"
        << a->log_tail(2000);
    ASSERT_TRUE(synced_until({a.get(), b.get()}, [&] { return view_of(*b).position == relay_head(); }));
    if (refusal.applied) {
        EXPECT_EQ(relay_head(), head_while_refused) << refusal.name << ": the push sent again was logged again";
    } else {
        EXPECT_GT(relay_head(), head_while_refused);
    }
    EXPECT_EQ(account().value("secondBodies", std::uint64_t{1}), 0u) << "an op id offered with another body";
    // The four notes once each on both, no copy of any.
    const auto on_a = view_of(*a);
    const auto on_b = view_of(*b);
    EXPECT_EQ(on_a.texts.size(), 4u) << refusal.name;
    EXPECT_TRUE(on_a.texts == on_b.texts) << refusal.name;
    EXPECT_TRUE(on_a.shared.entries == on_b.shared.entries)
        << refusal.name << ": " << first_difference(on_a.shared.entries, on_b.shared.entries);
}

INSTANTIATE_TEST_SUITE_P(Refusals, RefusedPushOf, ::testing::ValuesIn(kRefusals),
                         [](const ::testing::TestParamInfo<Refusal>& info) {
                             std::string name;
                             for (const char* c = info.param.name; *c; ++c)
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             return name;
                         });

struct Paced {
    const char* name;
    nlohmann::json fault;
    std::int64_t least_gap_ms;  // the wait asked, or the back-off's floor
};

const Paced kPaced[] = {
    {"429_asking_5_s", {{"kind", "status"}, {"status", 429}, {"retryAfter", "5"}, {"times", 0}}, 5000},
    {"503", {{"kind", "status"}, {"status", 503}, {"times", 0}}, 5000},
    {"413", {{"kind", "status"}, {"status", 413}, {"times", 0}}, 5000},
};

class PacedPushOf : public RefusedPush, public ::testing::WithParamInterface<Paced> {};

TEST_P(PacedPushOf, refused_pushes_keep_the_asked_wait_whatever_the_saves_nudge) {
    const Paced& paced = GetParam();
    refuse_pushes(paced.fault);
    save(*a, note_id(0), "first");
    ASSERT_TRUE(synced_until({}, [&] { return faults_met() >= 1; })) << a->log_tail(2000);
    ASSERT_TRUE(service->post("/__fake/relay/window"));
    // A note saved on A every tenth of a second, each save nudging its
    // loop, until the relay has met three pushes more.
    int saved = 1;
    nlohmann::json window;
    const auto give_up = Clock::now() + 180s;
    for (;;) {
        auto read = service->get_json("/__fake/relay/window");
        ASSERT_TRUE(read);
        window = *read;
        if (window["pushes"].get<std::uint64_t>() >= 3) break;
        ASSERT_LT(Clock::now(), give_up) << paced.name << ": " << window.dump() << "\n" << a->log_tail(2000);
        save(*a, note_id(saved), "note " + std::to_string(saved));
        ++saved;
        std::this_thread::sleep_for(100ms);
    }
    const double seconds = static_cast<double>(window["spanMs"].get<std::int64_t>()) / 1000.0;
    std::printf("%s: %llu pushes in %.1f s (%.2f a second) while %d notes were saved; least gap %lld ms, asked %lld ms\n",
                paced.name, static_cast<unsigned long long>(window["pushes"].get<std::uint64_t>()), seconds,
                static_cast<double>(window["pushes"].get<std::uint64_t>()) / seconds, saved,
                static_cast<long long>(window["leastGapMs"].get<std::int64_t>()),
                static_cast<long long>(paced.least_gap_ms));
    EXPECT_GE(window["leastGapMs"].get<std::int64_t>(), paced.least_gap_ms) << paced.name;
    // Meanwhile every save was answered and waits in order.
    EXPECT_GE(view_of(*a).outbox, static_cast<std::uint64_t>(saved)) << paced.name;
}

INSTANTIATE_TEST_SUITE_P(Refusals, PacedPushOf, ::testing::ValuesIn(kPaced),
                         [](const ::testing::TestParamInfo<Paced>& info) { return std::string(info.param.name); });

}  // namespace refused_push
}  // namespace
}  // namespace quorvane::testing
