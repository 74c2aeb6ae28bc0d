/*
 * Sends the history's commands through the dispatcher as JSON text and checks the replies and the
 * files left on disk. The fixture registers the commands and puts a HistoryStore on a temporary
 * folder into the shared states; `insert` writes takes straight through that same store. Calls
 * that must succeed go through `ok` and calls that must fail through `refused`, both giving parsed
 * JSON. A refusal has two shapes: an object with kind and message when a value is out of bounds,
 * and a string when an argument cannot be read.
 */
#include "dictation/history/commands.hpp"

#include "dictation/history/history_store.hpp"
#include "dictation/history/tests/history_fixture.hpp"
#include "test_support/dispatch_fixture.hpp"

namespace quorvane::dictation::history {
namespace {

namespace fs = std::filesystem;
using dispatch::testing::parsed;

class HistoryCommands : public dispatch::testing::DispatchTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(register_commands(dispatcher));
        states.manage_new<HistoryStore>(HistoryStore::beside(folder.path()));
        // Fetched back from the states rather than built apart, so that takes inserted by a test
        // are seen by the commands.
        store = states.get<HistoryStore>();
    }

    nlohmann::json ok(const std::string& command, const std::string& payload = "{}") {
        auto sent = send(command, payload);
        EXPECT_TRUE(sent.reply.ok) << command << " " << payload << ": " << sent.reply.json;
        return parsed(sent.reply);
    }

    // The reply of a refused call: a BridgeError object, or the dispatcher's
    // argument error as a string.
    nlohmann::json refused(const std::string& command, const std::string& payload) {
        auto sent = send(command, payload);
        EXPECT_FALSE(sent.reply.ok) << command << " " << payload << ": " << sent.reply.json;
        return parsed(sent.reply);
    }

    // Passes the store's present generation, so the take counts as begun after the latest wipe and
    // is stored. The result holds an optional, hence the two checks; a failure yields an empty id.
    std::string insert(const std::string& raw, std::int64_t created_ms) {
        auto stored = store->insert_since(store->generation(), testing::take_of(raw, raw, testing::at_ms(created_ms)));
        EXPECT_TRUE(stored && *stored);
        return stored && *stored ? (*stored)->id : std::string();
    }

    quorvane::testing::TempFolder folder;
    std::shared_ptr<HistoryStore> store;
};

TEST_F(HistoryCommands, AnEmptyHistoryAnswersEmptyValues) {
    EXPECT_EQ(ok("dictation_history_list", R"({"limit": 10})"), nlohmann::json::array());
    EXPECT_EQ(ok("dictation_history_search", R"({"query": "x", "before": null, "limit": 10})"),
              nlohmann::json::array());
    EXPECT_EQ(ok("dictation_history_star", R"({"id": "NOPE", "starred": true})"), false);
    EXPECT_EQ(ok("dictation_history_delete", R"({"id": "NOPE"})"), false);
    EXPECT_EQ(ok("dictation_history_clear"), 0);
    EXPECT_EQ(ok("dictation_history_retention_get"), nullptr);
    // The star, delete, clear and read calls above must answer without creating the database file.
    EXPECT_TRUE(fs::is_empty(folder.path()));
}

TEST_F(HistoryCommands, RetentionOutsideItsRangeIsRefusedAndNullKeepsEverything) {
    // 3651 is one above the highest accepted value; the read that follows shows that a refused
    // call leaves the setting as it was.
    const auto too_long = refused("dictation_history_retention_set", R"({"days": 3651})");
    EXPECT_EQ(too_long["kind"], "invalidArgument");
    EXPECT_EQ(too_long["message"], "invalid retentionDays: 3651 is not between 1 and 3650");
    EXPECT_EQ(ok("dictation_history_retention_get"), nullptr);

    EXPECT_EQ(ok("dictation_history_retention_set", R"({"days": 30})"), 0);
    EXPECT_EQ(ok("dictation_history_retention_get"), 30);
    EXPECT_EQ(ok("dictation_history_retention_set", R"({"days": null})"), 0);
    EXPECT_EQ(ok("dictation_history_retention_get"), nullptr);
    // A payload without `days` reads like an explicit null.
    EXPECT_EQ(ok("dictation_history_retention_set", "{}"), 0);
}

TEST_F(HistoryCommands, SevenDaysRemoveOldUnstarredTakesAndOldCopies) {
    const std::int64_t now = testing::now_ms();
    // The LL matters: 30 * 86'400'000 is 2'592'000'000, more than a 32-bit int holds.
    const std::int64_t month_ago = now - 30LL * 86'400'000;
    const std::string starred = insert("starred", month_ago);
    const std::string old = insert("old", month_ago);
    const std::string fresh = insert("fresh", now);
    EXPECT_EQ(ok("dictation_history_star", R"({"id": ")" + starred + R"(", "starred": true})"), true);
    // The age of a copy is read from the number in its name; the file itself is written just now.
    const fs::path copy = folder.path() / ("dictation.sqlite.corrupt-" + std::to_string(month_ago));
    quorvane::testing::write_file(copy, "");

    // Counts takes, so the copy is not in the number: `old` goes, while `starred` is as old but
    // exempt.
    EXPECT_EQ(ok("dictation_history_retention_set", R"({"days": 7})"), 1);
    EXPECT_FALSE(fs::exists(copy));
    std::vector<std::string> left;
    for (const auto& take : ok("dictation_history_list", R"({"limit": 50})")) left.push_back(take["id"]);
    EXPECT_EQ(left, (std::vector<std::string>{fresh, starred}));
    EXPECT_EQ(ok("dictation_history_delete", R"({"id": ")" + fresh + R"("})"), true);
    // Clear spares no star: with `fresh` deleted, the starred take is the one removed.
    EXPECT_EQ(ok("dictation_history_clear"), 1);
}

TEST_F(HistoryCommands, CursorsReadAsObjectsOrPairs) {
    const std::string a = insert("first", 1'000);
    const std::string b = insert("second", 2'000);
    const auto newest = ok("dictation_history_list", R"({"limit": 1})");
    ASSERT_EQ(newest.size(), 1u);
    EXPECT_EQ(newest[0]["id"], b);
    const std::string created = newest[0]["createdAt"];
    // Two spellings of one position: an object whose unknown `extra` is ignored, and a [createdAt,
    // id] pair. Both must lead to the take after `second`, without repeating it.
    for (const std::string& before : {R"({"createdAt": ")" + created + R"(", "id": ")" + b + R"(", "extra": 1})",
                                      R"([")" + created + R"(", ")" + b + R"("])"}) {
        const auto next = ok("dictation_history_list", R"({"before": )" + before + R"(, "limit": 5})");
        ASSERT_EQ(next.size(), 1u) << before;
        EXPECT_EQ(next[0]["id"], a);
        // A query of blanks trims to nothing and so filters nothing, giving the list's own page.
        EXPECT_EQ(ok("dictation_history_search", R"({"query": "   ", "before": )" + before + R"(, "limit": 5})"),
                  next);
    }
}

TEST_F(HistoryCommands, BadArgumentsAreRefusedBeforeTheStore) {
    // The cursor has the right shape, so it passes argument reading and fails later, when its text
    // is parsed as a time; that is why this reply is an object.
    const auto bad_time =
        refused("dictation_history_list", R"({"before": {"createdAt": "soon", "id": "X"}, "limit": 5})");
    EXPECT_EQ(bad_time["kind"], "invalidArgument");
    EXPECT_TRUE(bad_time["message"].get<std::string>().starts_with("invalid cursor.createdAt: ")) << bad_time;

    struct Case {
        const char* command;
        const char* payload;
        const char* key;
    };
    // The key is the outer argument to be named in the reply, so a fault inside a cursor is
    // reported as `before`. 4294967296 is 2^32, one more than an unsigned 32-bit limit holds, and
    // a 1 does not pass for true.
    const Case cases[] = {
        {"dictation_history_list", R"({"limit": -1})", "limit"},
        {"dictation_history_list", R"({"limit": "10"})", "limit"},
        {"dictation_history_list", R"({"limit": 4294967296})", "limit"},
        {"dictation_history_list", "{}", "limit"},
        {"dictation_history_list", R"({"before": {"id": "X"}, "limit": 5})", "before"},
        {"dictation_history_list", R"({"before": ["a"], "limit": 5})", "before"},
        {"dictation_history_list", R"({"before": {"createdAt": 5, "id": "X"}, "limit": 5})", "before"},
        {"dictation_history_search", R"({"limit": 5})", "query"},
        {"dictation_history_search", R"({"query": 7, "limit": 5})", "query"},
        {"dictation_history_star", R"({"id": "X", "starred": 1})", "starred"},
        {"dictation_history_delete", R"({"id": null})", "id"},
        {"dictation_history_retention_set", R"({"days": -3})", "days"},
        {"dictation_history_retention_set", R"({"days": "7"})", "days"},
    };
    for (const Case& c : cases) {
        const auto reply = refused(c.command, c.payload);
        ASSERT_TRUE(reply.is_string()) << c.command << " " << c.payload << ": " << reply;
        EXPECT_TRUE(reply.get<std::string>().starts_with(std::string("invalid args `") + c.key + "`"))
            << c.payload << ": " << reply;
    }
    // A member given twice is refused too, before any argument is read.
    const auto twice = refused("dictation_history_list",
                               R"({"before": {"createdAt": "2024-05-01T09:30:00.250Z", "createdAt": "x", "id": "X"},)"
                               R"( "limit": 5})");
    ASSERT_TRUE(twice.is_string()) << twice;
    EXPECT_TRUE(twice.get<std::string>().starts_with("invalid args")) << twice;
    EXPECT_FALSE(fs::exists(folder.path() / "dictation.sqlite"));
}

}  // namespace
}  // namespace quorvane::dictation::history
