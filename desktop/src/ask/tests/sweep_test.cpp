/*
 * Runs the sweep that embeds owed notes and checks the events it sends, the model calls it makes
 * and what is still pending afterwards. Each sweep gets a notifier that passes through
 * emit_reembed into a recording sink, and notices reads the payloads back as structs. The notifier
 * is told only whether the sweep is running; the done and total numbers come from the pack state
 * that the fixture registers. One test holds a sweep inside the model while the active pack is
 * switched twice, to show that outdated sweeps stop quietly.
 */
#include <future>
#include <thread>

#include "ask/reembed.hpp"
#include "ask/tests/ask_fixture.hpp"
#include "dispatch/events.hpp"

namespace quorvane::ask::testing {
namespace {

using models::SearchPack;
using quorvane_storage::Connection;

struct Notice {
    std::string pack;
    bool running;
    std::uint32_t done;
    std::uint32_t total;
};

// The events a sweep sends, through the real "ask:reembed" emitter.
class Sweep : public AskFixture {
protected:
    dispatch::StateRegistry states;
    dispatch::RecordingEventSink events;

    void SetUp() override {
        AskFixture::SetUp();
        // emit_reembed finds the progress numbers through this registry, so the packs must be in
        // it before a notifier is called.
        states.manage(packs);
    }
    // The pack is fixed when the notifier is made, so an event names the pack of its sweep and not
    // the one active by then. The function holds a pointer to the fixture and must not outlive the
    // test.
    SweepNotifier notifier(SearchPack pack) {
        return [this, pack](bool running) { emit_reembed({states, events}, pack, running); };
    }
    std::vector<Notice> notices() {
        std::vector<Notice> out;
        for (const auto& e : events.named("ask:reembed")) {
            auto p = e.payload();
            out.push_back({p["pack"], p["running"], p["done"], p["total"]});
        }
        return out;
    }
    // The number is also passed as the note's order in time, so the highest one is the newest and
    // is swept first.
    void put_many(int count, int first = 1) {
        for (int n = first; n < first + count; ++n) put(note(n, "note " + std::to_string(n), n));
    }
};

TEST_F(Sweep, with_nothing_owed_it_starts_and_ends_at_zero) {
    run_sweep(*ask, *notebook, false, notifier(SearchPack::English));
    const auto seen = notices();
    ASSERT_EQ(seen.size(), 2u);
    // Comparing the raw text once fixes the key names, their order and the spelling of the pack.
    EXPECT_EQ(events.named("ask:reembed")[0].payload_json,
              R"({"pack":"english","running":true,"done":0,"total":0})");
    EXPECT_FALSE(seen[1].running);
    EXPECT_FALSE(packs->running.load());
}

TEST_F(Sweep, pages_through_every_entry_and_reports_each_written_page) {
    put_many(70);
    run_sweep(*ask, *notebook, false, notifier(SearchPack::English));
    const auto seen = notices();
    ASSERT_EQ(seen.size(), 4u);  // start, two pages, end
    EXPECT_EQ(seen[0].total, 70u);
    // A page holds 64 notes, so 70 notes are written as 64 and then 6, and done goes from 64 to
    // 70.
    EXPECT_EQ(seen[1].done, 64u);
    EXPECT_EQ(seen[2].done, 70u);
    EXPECT_FALSE(seen[3].running);
    EXPECT_EQ(english->calls.load(), 70);
    EXPECT_EQ(english->texts.front(), "note 70") << "newest first";
    EXPECT_EQ(ask->pending_count(*notebook, kEnglishVersion), 0u);
}

TEST_F(Sweep, an_entry_edited_while_it_is_embedded_keeps_its_own_vector) {
    put_many(2);
    // While note 2 is at the model, its row gets a new text and a vector of its own. The sweep's
    // result for the old text must neither overwrite that vector nor be counted as done.
    english->during = [&](const std::string& text) {
        if (text != "note 2") return;
        auto edited = note(2, "edited", 2);
        edited.embedding = {5.0f, 5.0f};
        edited.embeddingModelVersion = kEnglishVersion;
        put(edited);
    };
    run_sweep(*ask, *notebook, false, notifier(SearchPack::English));
    EXPECT_EQ(stored(2)->text, "edited");
    EXPECT_EQ(stored(2)->embedding, (std::vector<float>{5.0f, 5.0f}));
    EXPECT_EQ(notices().back().done, 1u) << "only note 1's vector is counted";
}

// English is swept, then the user switches to all languages and back before
// the first page is written.
TEST_F(Sweep, quick_switches_leave_only_the_last_sweep_reporting_its_end) {
    put_many(3);
    std::promise<void> release;
    auto released = release.get_future().share();
    std::promise<void> embedding;
    std::atomic<bool> first{true};
    english->during = [&](const std::string&) {
        // Only the first call waits here. A second set_value on the same promise would throw, and
        // later calls have to run through.
        if (first.exchange(false)) {
            embedding.set_value();
            released.wait();
        }
    };
    std::thread a([&] { run_sweep(*ask, *notebook, false, notifier(SearchPack::English)); });
    // Goes on only once sweep a is inside the model, so both switches surely happen while it is at
    // work.
    embedding.get_future().wait();

    packs->set_active(SearchPack::Multilingual);
    // Each switch sets the active pack and then raises the generation, which leaves the sweeps
    // started before it outdated.
    packs->generation.fetch_add(1);
    std::thread b([&] { run_sweep(*ask, *notebook, true, notifier(SearchPack::Multilingual)); });
    packs->set_active(SearchPack::English);
    packs->generation.fetch_add(1);
    std::thread c([&] { run_sweep(*ask, *notebook, false, notifier(SearchPack::English)); });
    // All three sweeps have been started before the first one is let go.
    release.set_value();
    a.join();
    b.join();
    c.join();

    const auto seen = notices();
    int ends = 0;
    // Sweep a may report its start but not its end, and b must report nothing, so the single end
    // belongs to c.
    for (const auto& n : seen) {
        EXPECT_EQ(n.pack, "english") << "the all-languages sweep gave up while waiting";
        ends += n.running ? 0 : 1;
    }
    EXPECT_EQ(ends, 1);
    EXPECT_FALSE(seen.back().running);
    EXPECT_EQ(multilingual->calls.load(), 0);
    EXPECT_EQ(ask->pending_count(*notebook, kEnglishVersion), 0u);
}

TEST_F(Sweep, nothing_is_owed_at_launch_when_every_vector_is_the_english_model) {
    for (int n = 1; n <= 3; ++n) {
        auto e = note(n, "kept " + std::to_string(n), n);
        e.embedding = {1.0f, 6.0f};
        e.embeddingModelVersion = kEnglishVersion;
        put(e);
    }
    sweep_at_launch(*ask, *notebook, notifier(SearchPack::English));
    // A launch with nothing owed sends no event at all, whereas run_sweep sends a start and an end
    // even for a total of 0.
    EXPECT_TRUE(notices().empty());

    put(note(4, "new", 4));
    sweep_at_launch(*ask, *notebook, notifier(SearchPack::English));
    ASSERT_FALSE(notices().empty());
    // The total counts only what is owed: 1, not the 4 notes stored.
    EXPECT_EQ(notices().front().total, 1u);
    EXPECT_EQ(english->calls.load(), 1);
}

}  // namespace
}  // namespace quorvane::ask::testing
