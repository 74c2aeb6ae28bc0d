// What a healthy status read settles of the automatic merge back's ledger.
#include "sync_client/hub/status_read.hpp"

#include "auth/tests/session_fixture.hpp"
#include "settings_sync/account_digest.hpp"
#include "state/notebook_state.hpp"
#include "sync/move_marks.hpp"
#include "sync_client/hub/sync_state.hpp"

namespace quorvane::sync_client::moves {
namespace {

namespace fs = std::filesystem;
namespace marks = sync::move_marks;
using Json = nlohmann::ordered_json;
using marks::LedgerEntry;

// The other statuses below are copies of this one with a single field changed, so a different
// outcome comes from that field alone.
Json healthy_status() {
    return Json{{"backup", {{"relayBehind", false}}}, {"installed", true}, {"gate", "ready"},
                {"countsAsThisAccount", true}};
}

class StatusReadTest : public auth::testing::SessionTest {
protected:
    std::unique_ptr<state::NotebookState> book;
    std::shared_ptr<SyncState> sync = std::make_shared<SyncState>();
    // The marker lies in the notebook's own folder, so status_read_with, which is handed the
    // notebook and no path, works on the same ledger the tests write.
    fs::path file = dir.path() / marks::kMarker;
    std::string digest = settings_sync::store::account_digest(auth::testing::kUser);

    void SetUp() override {
        auto opened = state::NotebookState::open(dir.path() / "quorvane.db");
        ASSERT_TRUE(opened) << opened.error().display();
        book = std::move(*opened);
        stored_session(now());
    }
    void TearDown() override { book.reset(); }
    // Reads the file afresh on each call. An absent key gives an empty answer, which is not the
    // same as an entry whose fields are all at rest.
    std::optional<LedgerEntry> entry() const {
        const auto ledger = marks::read(file).ledger;
        const auto found = ledger.find(digest);
        return found == ledger.end() ? std::nullopt : std::optional(found->second);
    }
};

TEST_F(StatusReadTest, AHealthyReadEndsThePauseAndSettlesARunLeftBehind) {
    struct Case {
        const char* name;
        LedgerEntry before;
        bool auto_running;
        std::optional<LedgerEntry> after;  // none: the key is gone
    };
    const std::int64_t t = 1'700'000'000'000;
    // In the first case the 3 and the last flag are cleared, but the time t is worth keeping, so
    // the entry stays. In the second, nothing is left once the stale start is cleared, so the key
    // itself goes. In the third the 2 becomes 0 while the start flag stays, because a run is
    // going.
    const Case cases[] = {
        {"pause ends", {3, false, false, true, t}, false, LedgerEntry{0, false, false, false, t}},
        {"no run left behind", {0, true, false, false, std::nullopt}, false, std::nullopt},
        {"run going keeps its start", {2, true, false, false, std::nullopt}, true, LedgerEntry{0, true, false, false, std::nullopt}},
        {"run going, nothing to settle", {0, true, true, false, std::nullopt}, true, LedgerEntry{0, true, true, false, std::nullopt}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        marks::Marks m;
        m.ledger[digest] = c.before;
        ASSERT_TRUE(marks::write(file, m));
        // The last two cases both ask for a run and the last finds one already begun, so the
        // answer of begin is ignored.
        if (c.auto_running) (void)sync->drive_memory().begin_auto_merge_back();
        else sync->drive_memory().end_auto_merge_back();
        status_read_with(*state, *sync, *book, healthy_status());
        EXPECT_EQ(entry(), c.after);
    }

    // A run past its key step that the program did not live to finish counts as a success.
    sync->drive_memory().end_auto_merge_back();
    marks::Marks m;
    m.ledger[digest] = {0, true, true, false, std::nullopt};
    ASSERT_TRUE(marks::write(file, m));
    // The read stamps the success with its own clock, so the test can only bound the time from
    // below.
    const auto before_ms = static_cast<std::int64_t>(now_ms());
    status_read_with(*state, *sync, *book, healthy_status());
    const auto after = entry();
    ASSERT_TRUE(after);
    ASSERT_TRUE(after->last_auto_success_at_ms);
    EXPECT_GE(*after->last_auto_success_at_ms, before_ms);
    // The time is copied from the result, which leaves this line to check that the other fields
    // were all reset.
    EXPECT_EQ((LedgerEntry{0, false, false, false, after->last_auto_success_at_ms}), *after);
}

TEST_F(StatusReadTest, OnlyAHealthyStatusWithNoMoveUnderWayClearsTheKeysetMark) {
    marks::Marks m;
    // The entry has something to settle as well, so the comparison of whole marks below would
    // notice a change to the ledger as much as to the minted mark.
    m.ledger[digest] = {3, false, false, true, std::nullopt};
    m.merge_back_minted = {digest};
    ASSERT_TRUE(marks::write(file, m));

    Json behind = healthy_status();
    behind["backup"]["relayBehind"] = true;
    Json not_ready = healthy_status();
    not_ready["gate"] = "signIn";
    Json no_backup = healthy_status();
    no_backup["backup"] = nullptr;
    for (const Json& status : {behind, not_ready, no_backup}) {
        status_read_with(*state, *sync, *book, status);
        EXPECT_EQ(marks::read(file), m) << status.dump();
    }

    {
        // The run lives to the end of this block. The status is healthy here, so the run under way
        // is the one thing that keeps the mark; once it is gone, the same read clears it.
        auto run = sync->moves().begin();
        ASSERT_TRUE(run);
        status_read_with(*state, *sync, *book, healthy_status());
        EXPECT_TRUE(marks::read(file).merge_back_minted.contains(digest));
    }
    status_read_with(*state, *sync, *book, healthy_status());
    EXPECT_TRUE(marks::read(file).merge_back_minted.empty());
}

}  // namespace
}  // namespace quorvane::sync_client::moves
