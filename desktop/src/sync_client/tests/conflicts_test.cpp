// The conflict copies view: which rows are shown, their fields, and the
// device id beside them.
#include <gtest/gtest.h>

#include <quorvane_storage/repository.hpp>
#include <quorvane_storage/write.hpp>
#include <quorvane_sync/sync.hpp>

#include <chrono>

#include "state/identity_installer.hpp"
#include "state/notebook_state.hpp"
#include "sync/notebook_engine.hpp"
#include "sync_client/hub/conflicts.hpp"
#include "test_support/temp_folder.hpp"

namespace quorvane::sync_client {
namespace {

// kDevice is installed as this notebook's own id, and kOther goes into the stored stamps as the
// device that lost. Keeping them apart lets a test tell whether a row's device came from the stamp
// or from a later local save.
constexpr const char* kDevice = "6B2C3D4E-5F60-4172-8384-A5B6C7D8E9FA";
constexpr const char* kOther = "0A1B2C3D-4E5F-4061-8273-94A5B6C7D8E9";

// Opens a new notebook in its own temp folder for each test, with no sync engine until install()
// is called. The notebook is declared after dir, so it is destroyed first, while the folder object
// still exists.
class ConflictsTest : public ::testing::Test {
protected:
    quorvane::testing::TempFolder dir;
    std::unique_ptr<state::NotebookState> notebook;

    void SetUp() override {
        auto opened = state::NotebookState::open(dir.path() / "quorvane.db");
        ASSERT_TRUE(opened);
        notebook = std::move(*opened);
    }
    // Puts an engine in the notebook's slot under the fixed id kDevice, so the expected JSON can
    // spell out the device id exactly. Call it before row(), which writes to a sync table.
    void install() {
        state::IdentityInstaller installer(kDevice);
        auto installed = notebook->with_engine_slot([&](sync::EngineSlot& slot, state::Connection& writer) {
            return notebook->install_on_slot(slot, writer, installer);
        });
        ASSERT_TRUE(installed) << installed.error().display();
    }
    // Writes a conflict row straight into the table, past the engine, so a test can choose any
    // reason and clock value. The text column is left out here; the last test fills it itself.
    void row(const char* copy, const char* original, quorvane_sync::Hlc hlc, const char* reason) {
        // The createdHLC column holds the whole stamp, clock and device together, so losingDevice
        // and losingAtMs can both be read from this one value.
        const auto stamp = quorvane_sync::Stamp{hlc, *quorvane_sync::DeviceId::parse(kOther)}.bytes();
        notebook->with_conn([&](state::Connection& conn) {
            auto put = conn.execute(
                "INSERT INTO \"sync_conflict\" (\"copyID\",\"originalID\",\"createdHLC\",\"reason\") VALUES (?1,?2,?3,?4)",
                quorvane_storage::values(std::string(copy), std::string(original),
                                         quorvane_storage::Bytes(stamp.begin(), stamp.end()), std::string(reason)));
            // A failed ASSERT returns from the lambda only, so the test goes on and fails again at
            // its checks on the rows.
            ASSERT_TRUE(put);
        });
    }
    // Reads the view through a reader connection. A failed read is recorded as a test failure and
    // gives a null JSON value, since a method that returns a value cannot use ASSERT.
    nlohmann::ordered_json read() {
        auto answer = notebook->with_reader([](state::Connection& conn) { return conflicts::read(conn); });
        EXPECT_TRUE(answer) << answer.error().display();
        return answer ? *answer : nlohmann::ordered_json();
    }
};

TEST_F(ConflictsTest, a_notebook_never_synced_has_no_device_and_no_rows) {
    EXPECT_EQ(read().dump(), R"({"deviceId":null,"rows":[]})");
}

TEST_F(ConflictsTest, shortcut_rows_are_hidden_and_other_reasons_are_unknown) {
    install();
    // The row is stored, yet the view stays empty. The device id is now filled in, which shows
    // that it comes from the installed engine and not from the rows.
    row("33333333-3333-4333-8333-333333333333", "44444444-4444-4444-8444-444444444444", 5, "shortcut");
    EXPECT_EQ(read().dump(), std::string(R"({"deviceId":")") + kDevice + R"(","rows":[]})");

    // Listed by copy id; the clock's counter bits are not milliseconds.
    const quorvane_sync::Hlc at = (std::uint64_t{1'700'000'000'123} << 16) | 0xBEEF;
    // The higher copy id goes in first, so the order expected below, 1111 before 2222, cannot come
    // from insertion order.
    row("22222222-2222-4222-8222-222222222222", "44444444-4444-4444-8444-444444444444", at, "merged");
    row("11111111-1111-4111-8111-111111111111", "44444444-4444-4444-8444-444444444444", at, "text");
    const auto rows = read()["rows"];
    ASSERT_EQ(rows.size(), 2u);
    // Comparing the dumped text also fixes the order of the keys, because ordered_json keeps them
    // as they were added. The low 16 bits, 0xBEEF, are dropped: the clock shifted right by 16
    // gives 1700000000123.
    EXPECT_EQ(rows[0].dump(), std::string(R"({"copyId":"11111111-1111-4111-8111-111111111111",)") +
                                  R"("original":"44444444-4444-4444-8444-444444444444","losingDevice":")" + kOther +
                                  R"(","losingAtMs":1700000000123,"kind":"text"})");
    // The stored reason "merged" is not passed on as it stands but becomes "unknown", while "text"
    // above keeps its name.
    EXPECT_EQ(rows[1]["kind"], "unknown");
}

// A copy names the device that wrote the version it keeps: the losing write's
// while it holds the losing text, and whoever wrote its text since once that
// changed (an editor that kept its screen's words as the copy).
TEST_F(ConflictsTest, a_copy_whose_text_was_written_again_names_the_writer_of_that_text) {
    install();
    const char* copy = "11111111-1111-4111-8111-111111111111";
    // The milliseconds sit above 16 counter bits, which are zero here, so this clock reads back as
    // exactly 1'700'000'000'000.
    const quorvane_sync::Hlc lost_at = std::uint64_t{1'700'000'000'000} << 16;
    const auto stamp = quorvane_sync::Stamp{lost_at, *quorvane_sync::DeviceId::parse(kOther)}.bytes();
    notebook->with_conn([&](state::Connection& conn) {
        // The losing text is stored with the row this time. The saves below first repeat it and
        // then replace it.
        auto put = conn.execute(
            "INSERT INTO \"sync_conflict\" (\"copyID\",\"originalID\",\"createdHLC\",\"reason\",\"text\") "
            "VALUES (?1,?2,?3,'text','their words')",
            quorvane_storage::values(std::string(copy), std::string("44444444-4444-4444-8444-444444444444"),
                                     quorvane_storage::Bytes(stamp.begin(), stamp.end())));
        ASSERT_TRUE(put);
    });
    // Ten minutes after lost_at (600'000 ms), so the time in a row shows which of the two writes
    // it was taken from.
    const auto at = quorvane_storage::domain::Timestamp(std::chrono::milliseconds(1'700'000'600'000));
    // Saves an entry whose id is the copy's id, through the engine, so the write is made as
    // kDevice. Entry and engine clock are written within one storage write.
    auto save = [&](const char* text) {
        auto entry = quorvane_storage::repository::Entry::make(*quorvane_storage::domain::Uuid::parse(copy), text, at);
        auto saved = notebook->with_engine_slot([&](sync::EngineSlot& slot, state::Connection& writer) {
            return quorvane_storage::write(
                writer,
                [&](state::Connection& conn) -> sync::EngineResult<void> {
                    // A failed save returns its error at once, and the clock is then not saved for
                    // an entry that was never written.
                    if (auto done = sync::NotebookEngine(*slot).save_entry(conn, entry, at); !done) return done;
                    return sync::NotebookEngine(*slot).save_clock(conn);
                },
                [](const quorvane_storage::StorageError& e) { return sync::SyncFailure{false, e.to_string()}; });
        });
        ASSERT_TRUE(saved);
    };
    struct Case {
        const char* text;
        const char* device;
        std::uint64_t at_ms;
    };
    // The order matters, since both cases run on the same notebook. Saving "their words" is a
    // write by kDevice too, but the text has not changed, so the row still names kOther and the
    // losing time. Saving "my words" changes it, and the row moves to kDevice and
    // 1'700'000'600'000.
    for (const Case& c : {Case{"their words", kOther, 1'700'000'000'000}, Case{"my words", kDevice, 1'700'000'600'000}}) {
        SCOPED_TRACE(c.text);
        save(c.text);
        const auto rows = read()["rows"];
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0]["losingDevice"], c.device);
        EXPECT_EQ(rows[0]["losingAtMs"], c.at_ms);
    }
}

}  // namespace
}  // namespace quorvane::sync_client
