// Two real devices of one account against a relay that lies in ways no
// single answer shows: it answers a push and then forgets it, it serves an
// op read before in another op's place (the count and the cursor kept), and
// it is full while one device is behind. Each time every note must still
// reach both devices, with nobody doing more than asking for a sync, and no
// device may take the relay for one that lost its log. Passes are counted,
// never timed: a device gets a bounded number of sync_now calls.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <thread>

#include "campaign_knobs.hpp"
#include "device_install.hpp"
#include "fake_service_process.hpp"
#include "notebook_view.hpp"
#include "sign_in.hpp"
#include "test_device.hpp"
#include "test_support/temp_folder.hpp"

namespace quorvane::testing {
namespace {

constexpr int kPasses = 30;
// How long the three-device rounds give the devices to settle: a give-up.
constexpr std::chrono::seconds kSettleBound{180};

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

// Three devices, one note all of them had: A writes over it while its pushes
// are refused, B writes over it too, and A writes over its own first text
// before it has seen B's. The two last texts are concurrent (one of them is
// the note, the other its one copy); A's first was written over by its own
// author and must come back nowhere, as a copy or as a plain note, whatever
// order the stamps and the pushes took, whether the pages carried the texts
// together or an op at a time, and with the later batch answered and then
// forgotten by the relay (sent again). Counted over every round: texts lost,
// devices that disagree, devices that never settled, and stray copies.
class LyingRelayOwnChain : public ::testing::Test {
protected:
    void SetUp() override {
        service = std::make_unique<FakeServiceProcess>(service_fake_program(), dir.path());
        ASSERT_TRUE(service->ready());
        std::array<std::uint8_t, 32> key{};
        for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(i * 7 + 3);
        const char* const names[] = {"a", "b", "c"};
        for (int d = 0; d < 3; ++d) {
            devices[d] = std::make_unique<TestDevice>(dir.path() / names[d], service->base(),
                                                      std::string("Desk ") + static_cast<char>('A' + d));
            ASSERT_TRUE(devices[d]->keyring_ready());
            const std::string id = std::string("D0000000-0000-4000-8000-0000000000") + static_cast<char>('A' + d) + "2";
            ASSERT_EQ(install_sync(*devices[d], service->base(), {kFakeAccount, id, key}), "");
        }
        for (auto& device : devices) ASSERT_TRUE(device->start());
        for (auto& device : devices) ASSERT_EQ(sign_in(*device, *service), "");
        auto nudged = devices[0]->invoke("sync_nudge");
        if (!nudged || !nudged->contains("ok"))
            GTEST_SKIP() << "this build has no sync client to drive: \"sync_nudge\" answers "
                         << (nudged ? nudged->dump() : "nothing");
    }
    void TearDown() override {
        for (auto& device : devices)
            if (device) device->kill();
    }
    TestDevice& a() { return *devices[0]; }
    TestDevice& b() { return *devices[1]; }
    TestDevice& c() { return *devices[2]; }

    std::uint64_t relay_head() {
        auto account = service->get_json(std::string("/__fake/relay/account?account=") + kFakeAccount);
        return account ? (*account)["head"].get<std::uint64_t>() : 0;
    }
    // Every device at the relay's head with nothing to push, each asked for
    // passes meanwhile. A device whose pushes were refused keeps the wait it
    // was given before it pushes again, so the bound is a give-up in time,
    // not a count of passes.
    bool settled() {
        const auto give_up = std::chrono::steady_clock::now() + kSettleBound;
        while (std::chrono::steady_clock::now() < give_up) {
            const std::uint64_t head = relay_head();
            bool all = true;
            for (auto& device : devices) {
                const auto seen = read_notebook(device->notebook().string());
                all = all && seen.outbox == 0 && seen.position == head;
            }
            if (all) return true;
            for (auto& device : devices) (void)device->invoke("sync_now");
        }
        return false;
    }
    // Saves, each after the wall clock moved past the last one's
    // millisecond, so the stamps follow the order of the saves.
    void save_in_turn(TestDevice& device, const std::string& id, const std::string& text) {
        const std::int64_t last = last_save_ms;
        while (wall_ms() <= last) std::this_thread::yield();
        ASSERT_TRUE(device.ok("entry_upsert", note_args(id, text))) << device.label();
        last_save_ms = wall_ms();
    }
    // The copy rows a device lists, as "copy>original".
    static std::vector<std::string> conflicts_on(TestDevice& device) {
        std::vector<std::string> rows;
        if (auto listed = device.ok("sync_conflicts"))
            for (const auto& row : (*listed)["rows"])
                rows.push_back(row["copyId"].get<std::string>() + ">" + row["original"].get<std::string>());
        std::sort(rows.begin(), rows.end());
        return rows;
    }

    TempFolder dir;
    std::unique_ptr<FakeServiceProcess> service;
    std::array<std::unique_ptr<TestDevice>, 3> devices;
    std::int64_t last_save_ms = 0;
};

TEST_F(LyingRelayOwnChain, a_text_its_own_author_wrote_over_comes_back_nowhere) {
    enum class Stamps { TheirsBetween, TheirsBefore, TheirsAfter };
    struct Round {
        Stamps stamps;
        bool theirs_pushed_first;
        bool op_a_page;
    };
    std::vector<Round> rounds;
    for (const bool op_a_page : {false, true})
        for (const Stamps stamps : {Stamps::TheirsBetween, Stamps::TheirsBefore, Stamps::TheirsAfter})
            for (const bool theirs_first : {true, false}) rounds.push_back({stamps, theirs_first, op_a_page});

    std::size_t lost = 0, divergent = 0, stuck = 0, stray = 0;
    for (std::size_t r = 0; r < rounds.size(); ++r) {
        const Round& round = rounds[r];
        SCOPED_TRACE("round " + std::to_string(r));
        if (round.op_a_page) {
            auto limits = service->post(std::string("/__fake/relay/limits?account=") + kFakeAccount,
                                        {{"pullByteBudget", 1}});
            ASSERT_TRUE(limits && limits->status == 204);
        }
        const std::string id = note_id(100 + static_cast<int>(r));
        const std::string tag = "round " + std::to_string(r) + ": ";
        const std::string had = tag + "had", first = tag + "A first", theirs = tag + "B", second = tag + "A second";
        save_in_turn(a(), id, had);
        ASSERT_TRUE(settled()) << "the first version never reached every device";

        auto refused = service->post("/__fake/relay/fault?route=push", {{"kind", "status"}, {"status", 503}, {"times", 0}});
        ASSERT_TRUE(refused && refused->status == 204);
        switch (round.stamps) {
            case Stamps::TheirsBetween:
                save_in_turn(a(), id, first);
                save_in_turn(b(), id, theirs);
                save_in_turn(a(), id, second);
                break;
            case Stamps::TheirsBefore:
                save_in_turn(b(), id, theirs);
                save_in_turn(a(), id, first);
                save_in_turn(a(), id, second);
                break;
            case Stamps::TheirsAfter:
                save_in_turn(a(), id, first);
                save_in_turn(a(), id, second);
                save_in_turn(b(), id, theirs);
                break;
        }
        // The later pusher is down while the first pushes and C reads it alone.
        TestDevice& early = round.theirs_pushed_first ? b() : a();
        TestDevice& late = round.theirs_pushed_first ? a() : b();
        late.kill();
        ASSERT_TRUE(service->post("/__fake/relay/clear-faults"));
        const auto pushed_by = std::chrono::steady_clock::now() + kSettleBound;
        while (read_notebook(early.notebook().string()).outbox > 0 && std::chrono::steady_clock::now() < pushed_by)
            (void)early.invoke("sync_now");
        (void)c().invoke("sync_now");
        // The later batch is answered and then forgotten by the relay, once.
        auto forgets = service->post("/__fake/relay/fault?route=push", {{"kind", "forgetPush"}});
        ASSERT_TRUE(forgets && forgets->status == 204);
        ASSERT_TRUE(late.start());

        if (!settled()) ++stuck;
        const std::string winner = round.stamps == Stamps::TheirsAfter ? theirs : second;
        const std::string loser = round.stamps == Stamps::TheirsAfter ? second : theirs;
        std::optional<std::vector<std::pair<std::string, std::string>>> first_texts;
        std::optional<std::vector<std::string>> first_rows;
        bool apart = false;
        for (auto& device : devices) {
            const auto seen = read_notebook(device->notebook().string());
            bool holds_winner = false, holds_loser = false, holds_stray = false;
            for (const auto& [note, text] : seen.texts) {
                holds_winner = holds_winner || (note == id && text == winner);
                holds_loser = holds_loser || (note != id && text == loser);
                holds_stray = holds_stray || text == first || (note != id && text == had);
            }
            const auto rows = conflicts_on(*device);
            const auto of_note = std::count_if(rows.begin(), rows.end(), [&](const std::string& row) {
                return row.ends_with(">" + id);
            });
            if (!holds_winner || !holds_loser) {
                ++lost;
                ADD_FAILURE() << device->label() << " lacks " << (holds_winner ? loser : winner);
            }
            if (holds_stray || of_note != 1) {
                ++stray;
                ADD_FAILURE() << device->label() << " holds a stray copy: " << of_note << " conflicts on the note"
                              << (holds_stray ? ", a text written over as a note" : "");
            }
            if (!first_texts) {
                first_texts = seen.texts;
                first_rows = rows;
            } else if (seen.texts != *first_texts || rows != *first_rows) {
                apart = true;
            }
        }
        if (apart) {
            ++divergent;
            ADD_FAILURE() << "the devices disagree on their notes or their conflicts";
        }
    }
    auto told = service->get_json("/__fake/relay/lie");
    std::printf("own chain: %zu rounds, %zu lost, %zu divergent, %zu stuck, %zu stray copies; %s pushes forgotten\n",
                rounds.size(), lost, divergent, stuck, stray, told ? (*told)["forgotten"].dump().c_str() : "?");
    EXPECT_EQ(lost + divergent + stuck + stray, 0u);
}

}  // namespace
}  // namespace quorvane::testing
