/*
 * Repeats notebook writes with a sync engine installed in the notebook's engine slot. The commands
 * are sent as usual; the tests then compare what the notebook shows with what the engine holds,
 * and check that both are undone together when a mutation fails. The second test covers the order
 * given to a new category when the stored orders have reached the top of the integer range.
 */
#include <limits>
#include <optional>
#include <vector>

#include <quorvane_storage/categories.hpp>

#include "commands/tests/notebook_fixture.hpp"

namespace quorvane::commands::testing {
namespace {

using quorvane_storage::Connection;
using quorvane_storage::domain::Uuid;

class EngineRoad : public NotebookTest {
protected:
    // The engine goes in after the base set-up has prepared the notebook.
    void SetUp() override {
        NotebookTest::SetUp();
        install_engine();
    }
    // Asks the engine itself whether it has a record, which the notebook's own rows could not
    // show. The id must parse, since the result is dereferenced unchecked.
    bool engine_holds(const char* id) {
        return notebook->with_engine_slot([&](sync::EngineSlot& slot, Connection& c) {
            return sync::NotebookEngine(*slot).holds_note_record(c, *Uuid::parse(id));
        });
    }
};

TEST_F(EngineRoad, writes_go_through_the_engine_and_a_failed_mutation_leaves_nothing_behind) {
    ok("entry_upsert", {{"entry", entry_json(kIdA, "synced")}});
    EXPECT_TRUE(engine_holds(kIdA));
    EXPECT_EQ(ok("entry_show", {{"id", kIdA}})["text"], "synced");

    // The clock save ends every mutation: refused, the whole write goes.
    ASSERT_TRUE(notebook->with_conn([](Connection& c) {
        return c.execute_batch(
            "CREATE TRIGGER \"refuse_clock\" BEFORE UPDATE OF \"hlc\" ON \"sync_state\" "
            "BEGIN SELECT RAISE(ABORT, 'the clock could not be saved'); END");
    }));
    auto failed = send("entry_upsert", {{"entry", entry_json(kIdB, "lost")}});
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(failed.value["kind"], "sync");
    EXPECT_NE(failed.value["message"].get<std::string>().find("the clock could not be saved"), std::string::npos)
        << failed.value.dump();
    EXPECT_TRUE(ok("entry_show", {{"id", kIdB}}).is_null());
    EXPECT_FALSE(engine_holds(kIdB));
    EXPECT_FALSE(send("entry_delete", {{"id", kIdA}}).ok);
    EXPECT_EQ(ok("entry_show", {{"id", kIdA}})["text"], "synced");
    // Back in autocommit means the failed writes left no transaction open on the connection.
    EXPECT_TRUE(notebook->with_conn([](Connection& c) { return c.is_autocommit(); }));
    // No marker is owed for writes that went through an engine.
    EXPECT_FALSE(notebook->direct_writes_owed());
}

TEST_F(EngineRoad, a_new_category_goes_last_even_after_the_largest_stored_order) {
    constexpr auto top = std::numeric_limits<std::int64_t>::max();
    const quorvane_storage::categories::Category stored{*Uuid::parse(kIdA), "Top", "t", "#336699", ""};
    // Written through the storage layer because the command picks the order itself and could not
    // be told to use this one.
    ASSERT_TRUE(notebook->with_conn(
        [&](Connection& c) { return quorvane_storage::categories::upsert_with_order(c, stored, top).has_value(); }));

    // One past the largest stored order would overflow a 64-bit integer, so the new category gets
    // that same largest value.
    ok("category_upsert", {{"category", {{"id", kIdB}, {"name", "New"}, {"shortcut", "n"}, {"colorHex", "#336699"}}}});
    ok("category_upsert", {{"category", {{"id", kIdA}, {"name", "Top again"}, {"shortcut", "t"}, {"colorHex", "#336699"}}}});
    // The new one shares the last place; the stored one keeps its own.
    const auto order_of = [&](const char* id) {
        return notebook->with_conn([&](Connection& c) -> std::optional<std::int64_t> {
            auto order = quorvane_storage::categories::order_for(c, *Uuid::parse(id));
            // A failed read becomes an empty optional, which equals no order and so fails the
            // expectation.
            if (!order) return std::nullopt;
            return *order;
        });
    };
    EXPECT_EQ(order_of(kIdB), top);
    EXPECT_EQ(order_of(kIdA), top);
}

}  // namespace
}  // namespace quorvane::commands::testing
