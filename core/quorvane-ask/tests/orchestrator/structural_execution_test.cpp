/*
 * Runs hand-built plans through execute_plan against an in-memory notebook and checks which
 * entries come back, in what order, and with which totals and figures. The fixture fills the
 * notebook with entries whose ages count back from a fixed moment, and run turns a plan into a
 * Retrieval. The limits asserted here (40, 60, 90 and 12) come from the settings in the Structural
 * base, so changing them there breaks these tests. Entry cost and recap trimming are checked first
 * as plain functions, without a notebook. The last test swaps the lease and the connection to
 * reach the two error causes.
 */
#include "quorvane_ask/orchestrator/structural_execution.hpp"

#include "quorvane_ask/calendar.hpp"
#include "structural_fixture.hpp"

namespace quorvane_ask::testing {
namespace {

using namespace orchestrator;
namespace plan = planner::plan;
using planner::periods::Period;

class Execution : public Structural {
protected:
    // Passes no exclusions, so a test that needs them calls execute_plan itself. A failed plan is
    // recorded as a test failure and yields an empty Retrieval, which lets the caller's remaining
    // checks run without touching a missing value.
    Retrieval run(const planner::AskPlan& p, std::string_view question = "what is there?",
                  std::optional<std::string> category = std::nullopt) {
        auto r = execute_plan(settings, p, question, AskLanguage::En, category, {}, std::nullopt);
        EXPECT_TRUE(r) << (r ? "" : r.error().to_string());
        return r ? std::move(r).value() : Retrieval{};
    }
    // Midnight UTC of the question's day plus an offset in days: day(0) is 15 hours before
    // asked_at(), day(-1) is the day before, and day(1) serves as the exclusive end of today.
    static Timestamp day(int offset) {
        return Timestamp{date::sys_days{date::year{2026} / 3 / 11}} + std::chrono::days{offset};
    }
};

// Keeps the order of the entries, so comparing the result checks sorting as well as membership.
std::vector<std::string> texts_of(const std::vector<Entry>& entries) {
    std::vector<std::string> out;
    for (const Entry& e : entries) out.push_back(e.text);
    return out;
}

// The framing is a flat 25, as the empty text shows. Four ASCII letters add 1 and three Hangul
// syllables add 2, so the estimate weighs scripts differently and is not a plain character count.
TEST(Cost, FramingPlusEstimatedTokens) {
    EXPECT_EQ(cost("abcd"), 26u);
    EXPECT_EQ(cost("한국어"), 27u);
    EXPECT_EQ(cost(""), 25u);
}

TEST(RecapBudget, NotesGoOldestFirstAndTasksOnlyWhenNoNoteIsLeft) {
    auto entry = [](int n, EntryKind kind) {
        Entry e = note(n, "e" + std::to_string(n));
        e.kind = kind;
        return e;
    };
    // A flat cost per entry turns the budget into an entry count: 200 leaves room for two.
    const auto cost_100 = [](const Entry&) -> std::uint64_t { return 100; };
    struct Case {
        std::vector<EntryKind> kinds;
        std::uint64_t budget;
        std::vector<std::string> kept;
    };
    const EntryKind N = EntryKind::Note, T = EntryKind::Todo;
    const Case cases[] = {
        {{N, N, N}, 300, {"e0", "e1", "e2"}},  // exactly the budget: all kept
        {{N}, 50, {"e0"}},                     // one entry over the budget stays
        {{T, N, T, N}, 200, {"e0", "e2"}},     // notes first, oldest first
        {{T, N, T, N}, 100, {"e2"}},           // then tasks from the oldest
    };
    for (const Case& c : cases) {
        std::vector<Entry> entries;
        for (std::size_t i = 0; i < c.kinds.size(); ++i)
            entries.push_back(entry(int(i), c.kinds[i]));
        // With {T, N, T, N} and a budget of 200, the total of 400 drops by removing e1 and then
        // e3, leaving the two tasks. At 100 no note is left, so the older task e0 goes as well.
        // Removal stops at one entry, which is why a single note survives a budget of 50.
        const auto [kept, removed] = budgeted_recap(entries, c.budget, cost_100);
        std::vector<std::string> names;
        for (const Entry& e : kept) names.push_back(e.text);
        EXPECT_EQ(names, c.kept) << c.budget;
        EXPECT_EQ(removed, c.kinds.size() - c.kept.size());
    }
}

TEST_F(Execution, SummaryReadLimitTurnsAtNineDays) {
    // The oldest note is 100 hours old, well inside nine days (216 hours), so both periods cover
    // the same 100 notes and only the read limit can change the result.
    for (int i = 0; i < 100; ++i) add(EntryKind::Note, "note", std::chrono::hours{1 + i});
    struct Case {
        std::chrono::seconds length;
        std::size_t read;
    };
    // 777,600 seconds is exactly nine days and already takes the smaller page_size of 60. One
    // second less still reads recap_limit, 90. The omitted counts are therefore 40 and 10.
    for (const Case c : {Case{777'600s, 60}, Case{777'599s, 90}}) {
        const Retrieval r = run(plan::Summary{Period{"lately", asked_at() - c.length, asked_at()}});
        EXPECT_EQ(r.entries.size(), c.read);
        ASSERT_TRUE(r.recap_cut);
        EXPECT_EQ(r.recap_cut->touched, 100u);
        EXPECT_EQ(r.recap_cut->omitted, 100u - c.read);
    }
}

TEST_F(Execution, SummaryIgnoresTheCategoryFilter) {
    add(EntryKind::Note, "in garden", 1h, std::nullopt, false, kGarden);
    add(EntryKind::Note, "elsewhere", 2h);
    // The filter is handed in on purpose: the note without a category must still come back.
    const Retrieval r = run(plan::Summary{Period{"today", day(0), day(1)}}, "recap", kGarden);
    EXPECT_EQ(r.entries.size(), 2u);
}

TEST_F(Execution, BriefingWithACategoryFilterCapsAfterFiltering) {
    // The music to-dos are due from 01:00 and the garden ones from 05:00. If the cap of 40 were
    // applied before the filter, the earlier music items would use up the places and the garden
    // list would come back short.
    for (int i = 0; i < 41; ++i) {
        add(EntryKind::Todo, "music", 48h, day(0) + 1h + std::chrono::minutes{i}, false, kMusic);
    }
    for (int i = 0; i < 45; ++i) {
        add(EntryKind::Todo, "garden", 48h, day(0) + 5h + std::chrono::minutes{i}, false, kGarden);
    }
    const Retrieval r = run(plan::Briefing{}, "what's on today", kGarden);
    EXPECT_EQ(r.entries.size(), 40u);
    for (const Entry& e : r.entries) EXPECT_EQ(e.text, "garden");
    // No total is reported here, although 45 garden items matched and 40 are returned.
    EXPECT_FALSE(r.list_total);
}

TEST_F(Execution, BriefingPutsYesterdaysTodoFirstAndUndatedLast) {
    // Insertion order and creation times differ from the expected order, so the result can only
    // come from the due dates, with the undated to-do placed after the dated entries.
    add(EntryKind::Todo, "undated", 1h);
    add(EntryKind::Reminder, "today reminder", 30h, day(0) + 18h);
    add(EntryKind::Todo, "yesterday", 30h, day(-1) + 9h);
    add(EntryKind::Note, "today note", 30h, day(0) + 10h);
    const Retrieval r = run(plan::Briefing{});
    EXPECT_EQ(texts_of(r.entries),
              (std::vector<std::string>{"yesterday", "today note", "today reminder", "undated"}));
}

TEST_F(Execution, AnOpenEndedDuePeriodListsOnlyRemindersAndTodos) {
    add(EntryKind::Note, "note", 30h, day(2));
    add(EntryKind::Reminder, "reminder", 30h, day(2) + 1h);
    add(EntryKind::Todo, "todo", 30h, day(2) + 2h);
    // distant_future() as the end marks the period as open-ended. The note due on day 2 lies
    // inside it too, but is left out because of its kind; the bounded week below lists the same
    // note.
    const Retrieval open_ended =
        run(plan::Due{Period{"coming up", day(0), calendar::distant_future()}});
    EXPECT_EQ(texts_of(open_ended.entries), (std::vector<std::string>{"reminder", "todo"}));
    const Retrieval bounded = run(plan::Due{Period{"this week", day(0), day(7)}});
    EXPECT_EQ(texts_of(bounded.entries), (std::vector<std::string>{"note", "reminder", "todo"}));
    ASSERT_TRUE(bounded.list_total);
    EXPECT_EQ(bounded.list_total->total, 3u);
}

TEST_F(Execution, OpenItemsTopicNoItemCarriesKeepsTheWholeList) {
    const std::string question = "what do I still owe Maya?";
    // Guards the premise: if the question yielded no topic, the whole list would come back for
    // another reason and the next checks would prove nothing.
    ASSERT_TRUE(planner::status::open_items_topic(question, settings.categories));
    add(EntryKind::Todo, "call the plumber", 1h);
    add(EntryKind::Todo, "buy stamps", 2h);
    const Retrieval whole = run(plan::OpenItems{}, question);
    EXPECT_EQ(whole.entries.size(), 2u);
    // Neither to-do mentions Maya, so narrowing would leave nothing. The full list is returned,
    // and the unset open_topic tells that no narrowing took place.
    EXPECT_FALSE(whole.open_topic);

    add(EntryKind::Todo, "send Maya the slides", 3h);
    const Retrieval narrowed = run(plan::OpenItems{}, question);
    EXPECT_EQ(texts_of(narrowed.entries), std::vector<std::string>{"send Maya the slides"});
    ASSERT_TRUE(narrowed.open_topic);
    EXPECT_TRUE(narrowed.open_topic->narrowed);
    // The total follows the narrowed list, not the three open items. The second figure is 0
    // because the remaining to-do has no due date and so cannot be overdue.
    EXPECT_EQ(narrowed.list_total, (ListTotal{1, 0}));
}

TEST_F(Execution, RemindersListEveryReminderDatedFirst) {
    add(EntryKind::Reminder, "undated", 1h);
    // A finished reminder from a month ago is still expected, and comes first because dated
    // reminders run from the earliest due date. Being done or past does not remove it.
    add(EntryKind::Reminder, "done long ago", 900h, day(-30), true);
    add(EntryKind::Reminder, "next week", 2h, day(7));
    add(EntryKind::Todo, "not a reminder", 2h, day(1));
    const Retrieval r = run(plan::Reminders{});
    EXPECT_EQ(texts_of(r.entries),
              (std::vector<std::string>{"done long ago", "next week", "undated"}));
}

TEST_F(Execution, AFullCategoryPageCarriesTheCategoryTotal) {
    for (const int entries : {60, 59}) {
        // A new empty notebook for each round, otherwise the 60 entries of the first would be
        // counted in the second.
        book.conn = notebook({});
        add(EntryKind::Todo, "late", 1000h, day(-2), false, kGarden);  // overdue, the oldest
        for (int i = 1; i < entries; ++i) {
            add(EntryKind::Note, "n", std::chrono::minutes{i}, std::nullopt, false, kGarden);
        }
        add(EntryKind::Note, "elsewhere", 1min);
        const Retrieval r = run(plan::Category{kGarden, "Garden", false});
        EXPECT_EQ(r.entries.size(), std::size_t(entries));
        // A page of exactly page_size entries may hide more, so it comes with a total: 60 entries,
        // 1 of them overdue. With 59 the page is not full, the list is known to be complete, and
        // no total is given.
        if (entries == 60) {
            EXPECT_EQ(r.list_total, (ListTotal{60, 1}));
        } else {
            EXPECT_EQ(r.list_total, std::nullopt);
        }
        // Counts the category alone: the note filed elsewhere is not included.
        EXPECT_EQ(r.corpus_count, entries);
    }
}

TEST_F(Execution, ExclusionsInACategoryTellWhetherTheyHidAListedEntry) {
    for (int i = 0; i < 250; ++i) {
        // The entry at i == 3 is four minutes old and so among the newest 60. Without an exclusion
        // it is certain to be on the page, which makes its absence meaningful.
        add(EntryKind::Note, i == 3 ? "work trip" : "seedlings", std::chrono::minutes{i + 1},
            std::nullopt, false, kGarden);
    }
    struct Case {
        std::vector<std::string> excluded;
        bool hid;
    };
    for (const Case& c : {Case{{"work"}, true}, Case{{"holiday"}, false}}) {
        auto r = execute_plan(settings, plan::Category{kGarden, "Garden", false}, "my garden notes",
                              AskLanguage::En, std::nullopt, c.excluded, std::nullopt);
        ASSERT_TRUE(r);
        EXPECT_EQ(r.value().excludes_hid, c.hid);
        // Still a full page with "work" excluded: the hidden entry's place is taken by the next
        // older note, not left as a gap. No total accompanies the list in either case, even though
        // the page is full.
        EXPECT_EQ(r.value().entries.size(), 60u);
        EXPECT_FALSE(r.value().list_total);
        const bool listed = std::any_of(r.value().entries.begin(), r.value().entries.end(),
                                        [](const Entry& e) { return e.text == "work trip"; });
        EXPECT_EQ(listed, !c.hid);
    }
}

TEST_F(Execution, AfterTheNewestMatchListsTheEarliestTwelveFromTheNextSecond) {
    const Entry anchor = add(EntryKind::Note, "dentist appointment", 100h);
    // Created at the very moment of the anchor under a different id. It must not count as "after",
    // which is why 15 matches are expected below and not 16.
    Entry same_second = Entry::make(id_of(900), "same instant", anchor.createdAt);
    put(same_second);
    // "later 0" is 99 hours old and "later 14" is 85, so a higher number means a newer note.
    for (int i = 0; i < 15; ++i)
        add(EntryKind::Note, "later " + std::to_string(i), 99h - std::chrono::hours{i});
    const Retrieval r = run(plan::Aggregate{"dentist", planner::AggregateMeasure::After, false},
                            "what happened after the dentist?");
    ASSERT_TRUE(r.stats);
    EXPECT_EQ(std::get<stats::Aggregate>(*r.stats).matches, 15);
    // short_page limits the list to 12 of the 15. These are the earliest, "later 0" to "later 11";
    // the newest three are dropped although the list itself is shown newest first.
    ASSERT_EQ(r.entries.size(), 12u);
    EXPECT_EQ(r.entries.back().text, "later 0");  // newest first among the earliest
    EXPECT_EQ(r.entries.front().text, "later 11");
}

TEST_F(Execution, ACountingAggregateReadsItsTopicMembersInTheSameLease) {
    for (int i = 0; i < 3; ++i) add(EntryKind::Note, "dentist visit", std::chrono::hours{i + 1});
    add(EntryKind::Note, "groceries", 5h);
    const Retrieval r = run(plan::Aggregate{"dentist", planner::AggregateMeasure::Count, false},
                            "how many times did I mention the dentist?");
    // The figure and the member ids must agree: three visits counted, three ids returned, and the
    // groceries note in neither.
    EXPECT_EQ(std::get<stats::Aggregate>(*r.stats).matches, 3);
    ASSERT_TRUE(r.topic);
    ASSERT_TRUE(r.members);
    EXPECT_EQ(r.members->ids.size(), 3u);
}

TEST_F(Execution, TheFirstMentionIsTheOldestPastSeveralPages) {
    // 450 matches span more than seven pages of 60. The highest number is the oldest note, so a
    // search that stopped after the first page would name a much later one.
    for (int i = 0; i < 450; ++i) {
        add(EntryKind::Note, "dentist " + std::to_string(i), std::chrono::hours{i + 1});
    }
    const Retrieval r = run(plan::Aggregate{"dentist", planner::AggregateMeasure::First, false},
                            "when did I first mention the dentist?");
    ASSERT_EQ(r.entries.size(), 1u);
    EXPECT_EQ(r.entries[0].text, "dentist 449");
    EXPECT_EQ(std::get<stats::Aggregate>(*r.stats).matches, 450);
}

TEST_F(Execution, NotebookFiguresOnEmptyNotebookAndEmptyCategory) {
    const Retrieval started = run(plan::Notebook{planner::NotebookMeasure::Started});
    EXPECT_TRUE(started.entries.empty());
    // An empty notebook is a valid answer with a count of 0 and no start date, not an error.
    EXPECT_EQ(started.stats, (AskStats{stats::NotebookStarted{0, std::nullopt}}));
    EXPECT_TRUE(started.notebook_empty);

    add(EntryKind::Note, "loose", 1h);
    auto counts = book.with_conn(
        [&](quorvane_storage::Connection& conn) { return corpus_counts(settings, conn, kMusic); });
    // Two layers to unwrap: the outer result comes from with_conn, the inner one from
    // corpus_counts.
    ASSERT_TRUE(counts && *counts);
    EXPECT_EQ(counts->value().corpus_count, 0);
    // The one note has no category, so the music count is 0 while the notebook itself is not
    // empty. The two facts are reported separately.
    EXPECT_FALSE(counts->value().notebook_empty);
}

TEST_F(Execution, AStalePinCancelsAndAStorageFaultIsAStorageError) {
    add(EntryKind::Todo, "open", 1h);
    // The pin records the book's state before the counter moves. Raising the counter afterwards
    // makes the pin stale, and the plan ends as cancelled instead of returning entries.
    const GenerationPin pin = GenerationPin::of(book);
    Pinned pinned(book, pin);
    settings.lease = &pinned;
    book.counter.fetch_add(1);
    auto stale = execute_plan(settings, plan::OpenItems{}, "open?", AskLanguage::En, std::nullopt,
                              {}, std::nullopt);
    ASSERT_FALSE(stale);
    EXPECT_EQ(std::get<LlmError>(stale.error().cause), LlmError::cancelled());

    // The plain book has to replace the pinned lease first, or the call would be cancelled again
    // before the missing tables could matter.
    settings.lease = &book;
    book.conn = std::move(*quorvane_storage::Connection::open_in_memory());  // no tables
    auto broken = execute_plan(settings, plan::OpenItems{}, "open?", AskLanguage::En, std::nullopt,
                               {}, std::nullopt);
    ASSERT_FALSE(broken);
    EXPECT_TRUE(std::holds_alternative<quorvane_storage::StorageError>(broken.error().cause));
}

}  // namespace
}  // namespace quorvane_ask::testing
