/*
 * Checks how a failed read is turned into an error that names the damaged notebook row, and what
 * text each error shows. The fixture opens a notebook in memory with one note and one category; a
 * test damages a row with SQL, then passes an error to `naming_the_row` with the connection and
 * perhaps a row kind. That call either finds a row that does not read and returns an error naming
 * it, or gives the first error back. The last test needs no database and compares messages only.
 */
#include "quorvane_sync/sync_error.hpp"

#include <gtest/gtest.h>

#include "quorvane_storage/repository.hpp"
#include "quorvane_storage/setup.hpp"
#include "quorvane_storage/sqlite.hpp"

namespace {

using namespace quorvane_sync;
using quorvane_storage::Connection;
using quorvane_storage::domain::Uuid;

constexpr const char* kNoteId = "3F2504E0-4F89-11D3-9A0C-0305E82C3301";
constexpr const char* kCategoryId = "0B6F8E5A-1C2D-4E3F-8A9B-0C1D2E3F4A5B";

class SyncErrorNotebook : public ::testing::Test {
protected:
    // Can be called again within a test: `emplace` replaces the old connection, and each
    // ":memory:" database starts empty.
    void SetUp() override {
        auto opened = quorvane_storage::setup::open(":memory:", quorvane_storage::setup::Role::Writer);
        ASSERT_TRUE(opened) << opened.error().to_string();
        conn_.emplace(std::move(opened).value());
        run("INSERT INTO entry (id, kind, text, done, createdAt, updatedAt, "
            "embeddingModelVersion, embeddingDim) VALUES ('" +
            std::string(kNoteId) + "', 0, 'milk', 0, '2026-07-11 09:30:05.123', "
            "'2026-07-11 10:00:00.000', '', 0)");
        run("INSERT INTO category (id, name, shortcut, colorHex) VALUES ('" +
            std::string(kCategoryId) + "', 'Home', 'h', '#FFFFFF')");
    }

    // ASSERT_TRUE leaves only this function. The test is marked as failed but goes on after the
    // call.
    void run(const std::string& sql) {
        auto done = conn_->execute(sql);
        ASSERT_TRUE(done) << sql << ": " << done.error().to_string();
    }

    // The error a note read meets once the row's date column is damaged.
    SyncError failed_note_read() {
        run("UPDATE entry SET createdAt = 'yesterday'");
        auto read = quorvane_storage::repository::fetch(*conn_, *Uuid::parse(kNoteId));
        EXPECT_FALSE(read);
        // If the read succeeds there is no error to take, so another kind is returned, which the
        // callers' checks for an SQL error would catch.
        if (read) return SyncError::corrupt("the read did not fail");
        return SyncError(std::move(read).error());
    }

    std::optional<Connection> conn_;
};

TEST_F(SyncErrorNotebook, ADamagedNoteReadNamesTheNoteOnlyWhenTheKindIsGiven) {
    const auto original = failed_note_read();
    ASSERT_TRUE(original.is<SyncError::Sql>()) << original.debug();

    // The kind tells the lookup where to search. It finds the note whose date does not read and
    // reports its id; the message itself leaves the id out.
    const auto named = SyncError::naming_the_row(original, *conn_, NotebookRow::Note);
    const auto* row = named.get_if<SyncError::MalformedRow>();
    ASSERT_TRUE(row) << named.debug();
    EXPECT_EQ(row->row, NotebookRow::Note);
    ASSERT_TRUE(row->id);
    EXPECT_EQ(row->id->text(), kNoteId);
    EXPECT_EQ(named.message(), "a note in this notebook cannot be read");

    const auto unnamed = SyncError::naming_the_row(original, *conn_, std::nullopt);
    ASSERT_TRUE(unnamed.is<SyncError::Sql>());
    EXPECT_EQ(unnamed.message(), original.message());
    // Finding the prefix at position 0 means that the message starts with it.
    EXPECT_EQ(unnamed.message().rfind("sqlite: ", 0), 0u);
}

TEST_F(SyncErrorNotebook, MalformedTextsLookForTheirOwnRowKindWhateverKindIsGiven) {
    struct Case {
        const char* damage;  // SQL run first, or ""
        const char* text;
        std::optional<NotebookRow> given;
        std::optional<NotebookRow> named;  // none: the error comes back unchanged
    };
    // The text of the error decides the kind: "category row is malformed" names the category even
    // when a note is given. The plural "category rows" matches no such text and comes back as it
    // was, although a category is damaged. In the last two cases nothing is damaged, so the lookup
    // finds no row to name.
    const Case cases[] = {
        {"UPDATE category SET sortOrder = 'first'", "category row is malformed", NotebookRow::Note,
         NotebookRow::Category},
        {"UPDATE category SET sortOrder = 'first'", "category row is malformed", std::nullopt,
         NotebookRow::Category},
        {"UPDATE category SET sortOrder = 'first'", "category rows are malformed",
         NotebookRow::Category, std::nullopt},
        {"UPDATE entry SET createdAt = 'yesterday'", "entry row is malformed",
         NotebookRow::Category, NotebookRow::Note},
        {"", "entry row is malformed", NotebookRow::Note, std::nullopt},
        {"", "category row is malformed", NotebookRow::Category, std::nullopt},
    };
    for (const auto& c : cases) {
        // A new notebook for each case; otherwise the damage of an earlier case would give the
        // undamaged ones a row to find.
        SetUp();
        if (*c.damage != '\0') run(c.damage);
        const auto result =
            SyncError::naming_the_row(SyncError::corrupt(c.text), *conn_, c.given);
        if (c.named) {
            const auto* row = result.get_if<SyncError::MalformedRow>();
            ASSERT_TRUE(row) << c.text << ": " << result.debug();
            EXPECT_EQ(row->row, *c.named);
        } else {
            ASSERT_TRUE(result.is<SyncError::Corrupt>()) << c.text;
            EXPECT_EQ(result.message(), std::string("local data is unreadable: ") + c.text);
        }
    }
}

TEST_F(SyncErrorNotebook, OtherErrorsAndFailedLookupsComeBackUnchanged) {
    const auto codec = SyncError(CodecError::of(CodecError::Kind::BadUuid));
    EXPECT_EQ(SyncError::naming_the_row(codec, *conn_, NotebookRow::Note).message(),
              "codec: not a hyphenated UUID");

    // An SQL error with a note given, but each note still reads, so there is nothing to name. This
    // has to run before the date is damaged below.
    const auto busy = SyncError(quorvane_storage::StorageError::sqlite(5, std::string("busy")));
    EXPECT_TRUE(SyncError::naming_the_row(busy, *conn_, NotebookRow::Note).is<SyncError::Sql>());

    // The lookup itself fails once the table is gone: the caller keeps its error.
    auto damaged = failed_note_read();
    // The error is taken first, because making it needs the row that this removes.
    run("DROP TABLE entry");
    EXPECT_TRUE(
        SyncError::naming_the_row(damaged, *conn_, NotebookRow::Note).is<SyncError::Sql>());
}

TEST(SyncError, EveryFixedVariantHasItsText) {
    struct Case {
        SyncError error;
        const char* message;
    };
    // The texts are pinned word for word. The flag of `NotCaughtUp` chooses between two of them:
    // false for running out of cycles, true for an account over its quota. The last case is a
    // codec error turned into a sync error, which puts "codec: " in front.
    const Case cases[] = {
        {SyncError::NotInstalled{}, "this database has no sync identity"},
        {SyncError::AlreadyInstalled{}, "this database already has a sync identity"},
        {SyncError::corrupt("x"), "local data is unreadable: x"},
        {SyncError::OutboxNotDrained{},
         "cannot advance the cursor or compact while the outbox is not empty (§7)"},
        {SyncError::DeleteNotPulledBack{},
         "cannot compact while a delete this device pushed is above its cursor (ADR 0071)"},
        {SyncError::RestoreHeld{},
         "cannot compact within thirty days of a merge back after a restore (ADR 0275)"},
        {SyncError::NotBackupAccount{backup::BackupRefusal::SignedOut},
         "refused: no account is signed in"},
        {SyncError::RetiredSyncIdentity{},
         "this sync identity was retired on this notebook: a new one must be minted (D-19)"},
        {SyncError::MalformedRow{NotebookRow::Category, std::nullopt},
         "a category in this notebook cannot be read"},
        {SyncError::NotCaughtUp{false},
         "the account was not read to its end within the cycles allowed: nothing was replayed"},
        {SyncError::NotCaughtUp{true},
         "the account is over its quota, so this device cannot catch up: nothing was replayed"},
        {CodecError::mismatch(1, ValueKind::Text, ValueKind::Int),
         "codec: register 1 declares Text but the op carried Int"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.error.message(), c.message) << c.error.debug();
}

}  // namespace
