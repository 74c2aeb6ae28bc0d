/*
 * Checks what a read-all offer promises: how many notes will be read, in how many calls, and the
 * words that say so. price is compared with request::preview, which counts the calls of the actual
 * request, so the offer and the later read cannot drift apart unnoticed. The fixture pairs a scope
 * of ids with the notes loaded so far, which lets a test model a load that stopped early. The last
 * tests cover the texts for whole and partial reads and the selection of the notes to send.
 */
#include "readall/offer.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "notebook_doubles.hpp"
#include "readall/request.hpp"

namespace quorvane_ask::readall::offer {
namespace {

using namespace std::chrono;
using quorvane_storage::domain::Uuid;
using testing::id_of;

// created moves a day further with each n, so no two notes share a time, while date is the same
// for all of them.
lines::LeanNote lean(int n, std::string line = "paid 40 for tiles") {
    lines::LeanNote note;
    note.id = id_of(n).text();
    note.line = std::move(line);
    note.created = quorvane_storage::domain::Timestamp{sys_days{2026y / 1 / 1} + days{n}};
    note.date = date::year{2026} / 1 / 1;
    return note;
}

plan::ReadAllPlan plan_of(plan::ReadAllMeasure measure) {
    plan::ReadAllPlan p;
    p.measure = measure;
    p.topic = "roof";
    return p;
}

// A scope of `total` notes, newest first, of which the first `loaded`
// are in hand.
struct Fixture {
    scope::Scope scope;
    scope::Loaded loaded;
};

Fixture fixture(int total, int loaded, std::string line = "paid 40 for tiles",
                std::vector<int> pinned = {}) {
    std::vector<Uuid> ids;
    for (int i = 1; i <= total; ++i) ids.push_back(id_of(i));
    std::vector<Uuid> pins;
    for (int p : pinned) pins.push_back(id_of(p));
    // The loaded notes are picked through the scope itself, so pinned notes are among them even
    // when only part of the scope is in hand.
    Fixture f{scope::Scope::of(ids, pins), {}};
    // The last UUID group starts at character 24, so 000000000004 is read back as 4 and the note
    // gets the id that the scope knows.
    for (const auto& id : f.scope.take_n(static_cast<std::uint32_t>(loaded)).ordered)
        f.loaded.notes.push_back(lean(std::stoi(id.text().substr(24)), line));
    return f;
}

// Uses the same question and empty argument as the price calls below, since any difference in the
// request could change the count.
std::uint32_t calls_for(const plan::ReadAllPlan& plan, const std::vector<lines::LeanNote>& notes,
                        std::uint32_t call_tokens) {
    return request::preview(plan, "q", notes, {}, call_tokens).calls;
}

TEST(Price, a_whole_scope_that_fits_is_read_whole) {
    const auto plan = plan_of(plan::ReadAllMeasure::Total);
    const auto f = fixture(20, 20);
    // With one token per call, the number of calls equals the size of the whole work in tokens. A
    // third of it, rounded up, should then need three calls: 100 would give 34, where two calls
    // hold 68 and three hold 102. The assertion confirms this before the price relies on it.
    const auto sum = calls_for(plan, f.loaded.notes, 1);
    const std::uint32_t call_tokens = (sum + 2) / 3;
    ASSERT_EQ(calls_for(plan, f.loaded.notes, call_tokens), 3u);

    const auto p = price(plan, "q", {}, f.scope, f.loaded, {call_tokens, 5});
    EXPECT_EQ(p, (ReadAllPrice{20, 3, false}));
    EXPECT_EQ(render(20, 20, 0, 3, "roof", AskLanguage::En).offer,
              "Read all 20 notes · about 3 questions");

    const auto one = fixture(1, 1);
    EXPECT_EQ(price(plan, "q", {}, one.scope, one.loaded, {4000, 5}), (ReadAllPrice{1, 1, false}));
    EXPECT_EQ(render(1, 1, 0, 1, "roof", AskLanguage::En).offer,
              "Read the 1 note · about 1 question");
}

TEST(Price, none_without_calls_or_notes) {
    const auto plan = plan_of(plan::ReadAllMeasure::Count);
    const auto f = fixture(5, 5);
    EXPECT_EQ(price(plan, "q", {}, f.scope, f.loaded, {4000, 0}), std::nullopt);
    EXPECT_EQ(price(plan, "q", {}, f.scope, f.loaded, {1, 1}),
              std::nullopt);  // one note takes more calls

    auto deleted = fixture(1, 0);
    // The scope still names one note but none could be loaded, so there is nothing to offer.
    deleted.loaded.missing = 1;
    EXPECT_EQ(price(plan, "q", {}, deleted.scope, deleted.loaded, {4000, 5}), std::nullopt);
}

TEST(Price, a_stopped_load_reads_the_most_notes_that_fit) {
    const auto plan = plan_of(plan::ReadAllMeasure::Count);
    const auto f = fixture(500, 180);
    const std::uint32_t call_tokens = 500;
    const std::uint32_t max_calls = 3;
    const auto p = price(plan, "q", {}, f.scope, f.loaded, {call_tokens, max_calls});
    ASSERT_TRUE(p);
    EXPECT_TRUE(p->partial);
    // The check with shown + 1 below needs one more loaded note; at 180 there would be none to
    // add.
    ASSERT_LT(p->shown, 180u);
    // Rebuilds what would be sent for the first m notes of the scope, so the calls can be counted
    // on both sides of the limit.
    auto first = [&](std::uint32_t m) { return sent(f.loaded.notes, f.scope.take_n(m)); };
    EXPECT_EQ(calls_for(plan, first(p->shown), call_tokens), p->calls);
    EXPECT_LE(p->calls, max_calls);
    // One note more would break the call limit, which proves that shown is the largest count that
    // fits and not just one that does.
    EXPECT_GT(calls_for(plan, first(p->shown + 1), call_tokens), max_calls);

    const auto all_in = fixture(500, 180);
    auto whole_loaded = price(plan, "q", {}, all_in.scope, all_in.loaded, {4'000'000, 1});
    ASSERT_TRUE(whole_loaded);
    EXPECT_EQ(whole_loaded->shown, 180u);  // never past what was loaded
}

TEST(Price, a_direct_answer_reads_only_the_notes_its_request_holds) {
    const auto plan = plan_of(plan::ReadAllMeasure::Summary);
    // 60 notes of 2000 characters make 120,000 characters of text, more than the single answer
    // request has room for.
    const auto f = fixture(60, 60, std::string(2000, 'w'));
    const auto p = price(plan, "q", {}, f.scope, f.loaded, {100'000, 5});
    ASSERT_TRUE(p);
    EXPECT_TRUE(p->partial);
    // The request itself decides which notes it holds. All 60 are loaded, yet the price must name
    // this smaller count and be partial.
    const auto held = request::preview(plan, "q", f.loaded.notes, {}, 100'000).answer_notes.size();
    EXPECT_EQ(p->shown, held);
    EXPECT_LT(held, 60u);
}

TEST(Copy, whole_and_partial_texts) {
    const auto whole = render(20, 20, 0, 3, "roof", AskLanguage::En);
    EXPECT_EQ(whole,
              (ReadAllOfferCopy{
                  "Read all 20 notes about “roof”?", "Read all 20 notes · about 3 questions",
                  "Read all 20 notes · about 3 questions", "Quick answer · 1 question",
                  "Quick answer instead", "Sending 20 notes about “roof” to the AI · 3 questions",
                  "Reading 20 notes…", "Stop"}));
    const auto part = render(150, 500, 0, 5, "roof", AskLanguage::En);
    EXPECT_EQ(part.title, "Read 150 of 500 notes about “roof”?");
    // Without pins the notes read are simply the newest. With pins that would be untrue, so the
    // text says "pinned first" instead.
    EXPECT_EQ(part.offer, "Read the newest 150 of 500 notes · about 5 questions");
    EXPECT_EQ(part.read, part.offer);
    EXPECT_EQ(part.live, "Sending 150 of 500 notes about “roof” to the AI · 5 questions");
    EXPECT_EQ(part.progress, "Reading 150 of 500 notes…");
    EXPECT_EQ(render(150, 500, 2, 5, "roof", AskLanguage::En).offer,
              "Read 150 of 500 notes, pinned first · about 5 questions");
    // A topic that looks like a placeholder must come out as typed; filling in the finished text a
    // second time would turn its {n} into 1.
    EXPECT_EQ(render(1, 1, 0, 1, "{n} and {topic}", AskLanguage::En).title,
              "Read the 1 note about “{n} and {topic}”?");
    EXPECT_EQ(render(3, 3, 0, 1, "techo", AskLanguage::Es).stop, "Detener");
    EXPECT_EQ(render(3, 3, 0, 1, "techo", AskLanguage::Es).quick_instead,
              "Mejor una respuesta rápida");
}

TEST(Sent, copies_the_taken_notes_in_their_own_order) {
    const auto f = fixture(5, 5, "x", {4});
    // Pin 4 takes one of the two places, which leaves room for note 1 and pushes out note 2.
    const auto take = f.scope.take_n(2);  // 4, then 1
    const auto out = sent(f.loaded.notes, take);
    ASSERT_EQ(out.size(), 2u);
    // The output does not follow the order of picking: note 1 comes before note 4 although the pin
    // was taken first.
    EXPECT_EQ(out[0].id, id_of(1).text());
    EXPECT_EQ(out[1].id, id_of(4).text());
}

}  // namespace
}  // namespace quorvane_ask::readall::offer
