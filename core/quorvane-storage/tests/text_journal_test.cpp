/*
 * Checks the text journal by taking a label, making writes, taking another label and asking
 * between for the text changes that lie between the two. The fixture watches a file database that
 * already holds one entry, and start_ is the label taken right after. An answer is either a list,
 * possibly empty, or none when the journal cannot vouch for the whole range.
 */
#include "quorvane_storage/text_journal.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "quorvane_storage/repository.hpp"
#include "quorvane_storage/write.hpp"
#include "test_db.hpp"

namespace quorvane_storage {
namespace {

using testing::exec;
using Changes = std::vector<text_journal::Change>;

// Takes a single digit: eleven zeros and one digit fill the last group, so 10 would make the id
// one character too long.
domain::Uuid journal_id(int n) {
    return *domain::Uuid::parse("00000000-0000-4000-8000-00000000000" + std::to_string(n));
}

repository::Entry journal_note(int n, std::string text) {
    using namespace std::chrono;
    // The creation time is fixed, so two notes with the same number differ only in their text.
    return repository::Entry::make(journal_id(n), std::move(text),
                                   domain::Timestamp{sys_days{2026y / 3 / 2}});
}

std::string label_of(Connection& conn) {
    auto label = text_journal::label(conn);
    // A function that returns a value cannot use ASSERT, so a failure is recorded and an empty
    // label returned.
    EXPECT_TRUE(label) << label.error().to_string();
    return label ? *label : std::string();
}

void upsert_in_write(Connection& conn, const repository::Entry& entry) {
    // Goes through write because the journal follows write transactions; a bare statement leaves a
    // gap, as AGapAnswersNone shows.
    auto done = write(conn, [&](Connection& c) { return repository::upsert(c, entry); });
    ASSERT_TRUE(done) << done.error().to_string();
}

void remove_in_write(Connection& conn, int n) {
    auto done = write(conn, [&](Connection& c) -> StorageResult<void> {
        QV_TRY(repository::remove(c, journal_id(n)));
        return {};
    });
    ASSERT_TRUE(done) << done.error().to_string();
}

class TextJournal : public ::testing::Test {
protected:
    void SetUp() override {
        conn_ = testing::open_prepared(dir_.file("quorvane.db"));
        // Written before watch, so its insertion is not among the changes after start_, yet its
        // later removal must still report the old text.
        upsert_in_write(conn_, journal_note(1, "before watching"));
        text_journal::watch(conn_);
        start_ = label_of(conn_);
    }

    testing::TempDir dir_;
    // Holds the place until SetUp assigns the file connection. Being declared after dir_, it is
    // destroyed first, before the folder is removed.
    Connection conn_ = Connection::open_in_memory().value();
    std::string start_;
};

TEST_F(TextJournal, KeepsEachWritesTextsInOrderFromOneLabelToAnother) {
    upsert_in_write(conn_, journal_note(2, "garden"));
    const std::string inserted = label_of(conn_);
    upsert_in_write(conn_, journal_note(2, "orchard"));
    auto same_text = journal_note(1, "before watching");
    same_text.done = true;
    upsert_in_write(conn_, same_text);  // no text changed: nothing kept
    remove_in_write(conn_, 1);
    const std::string end = label_of(conn_);

    // Each change is the old text and then the new one; a missing old text is an insertion and a
    // missing new text a removal.
    EXPECT_EQ(
        text_journal::between(conn_, start_, end),
        (Changes{
            {std::nullopt, "garden"}, {"garden", "orchard"}, {"before watching", std::nullopt}}));
    // A range leaves out the write its first label was taken after and includes the one before its
    // last label.
    EXPECT_EQ(text_journal::between(conn_, inserted, end),
              (Changes{{"garden", "orchard"}, {"before watching", std::nullopt}}));
    EXPECT_EQ(text_journal::between(conn_, start_, inserted), (Changes{{std::nullopt, "garden"}}));
    // Equal labels give an empty list, which means nothing changed and is not the same as none.
    EXPECT_EQ(text_journal::between(conn_, end, end), Changes{});
}

TEST_F(TextJournal, ARolledBackWriteLeavesNothing) {
    auto refused = write(conn_, [&](Connection& c) -> StorageResult<void> {
        QV_TRY_VOID(repository::upsert(c, journal_note(3, "never kept")));
        return quorvane_support::fail(StorageError::sqlite(SQLITE_ABORT, "refused"));
    });
    ASSERT_FALSE(refused);
    // The upsert itself succeeded and the error came after it, so the rollback has to bring the
    // label back as well.
    EXPECT_EQ(label_of(conn_), start_);
    // Reusing id 3 shows that the refused row is gone: the change must be an insertion, with no
    // old text.
    upsert_in_write(conn_, journal_note(3, "kept"));
    EXPECT_EQ(text_journal::between(conn_, start_, label_of(conn_)),
              (Changes{{std::nullopt, "kept"}}));
}

TEST_F(TextJournal, AnotherConnectionOfTheFileSharesTheJournal) {
    Connection other = testing::open_prepared(dir_.file("quorvane.db"));
    upsert_in_write(other, journal_note(4, "from the other side"));
    EXPECT_EQ(text_journal::between(conn_, start_, label_of(conn_)),
              (Changes{{std::nullopt, "from the other side"}}));
}

// Whatever the journal did not see answers none, so that its reader reads
// every text again rather than keep a stale copy.
TEST_F(TextJournal, AGapAnswersNone) {
    const struct {
        const char* name;
        std::function<void(Connection&)> unseen;
    } cases[] = {
        {"a write outside a write transaction",
         [](Connection& c) { exec(c, "UPDATE \"entry\" SET \"text\" = 'edited bare'"); }},
        {"a write too large to keep",
         [](Connection& c) { upsert_in_write(c, journal_note(5, std::string(9u << 20, 'x'))); }},
    };
    // The cases share one journal, so the second starts from a label taken after the first one's
    // gap.
    for (const auto& c : cases) {
        const std::string from = label_of(conn_);
        c.unseen(conn_);
        const std::string gap = label_of(conn_);
        // The label must move even when the texts are not kept, or a reader holding the old label
        // would believe it is up to date.
        ASSERT_NE(gap, from) << c.name;
        EXPECT_FALSE(text_journal::between(conn_, from, gap)) << c.name;
        upsert_in_write(conn_, journal_note(6, std::string("after ") + c.name));
        // A later write that is kept does not bridge the gap; only a range starting at or after it
        // gets an answer again.
        EXPECT_FALSE(text_journal::between(conn_, from, label_of(conn_))) << c.name;
        EXPECT_TRUE(text_journal::between(conn_, gap, label_of(conn_))) << c.name;
    }
}

TEST(TextJournalUnwatched, KeepsNothingBeforeItIsWatched) {
    Connection conn = testing::memory_notebook();
    const std::string from = label_of(conn);
    upsert_in_write(conn, journal_note(1, "unwatched"));
    text_journal::watch(conn);
    // A label can be taken before watching, but the write in between was not recorded, so the
    // answer must be none and not an empty list.
    EXPECT_FALSE(text_journal::between(conn, from, label_of(conn)));
}

}  // namespace
}  // namespace quorvane_storage
