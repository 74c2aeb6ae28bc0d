#include <limits>
#include <vector>

#include <quorvane_storage/categories.hpp>
#include <quorvane_storage/repository.hpp>
#include <quorvane_storage/trash.hpp>

#include "commands/tests/fake_engine.hpp"
#include "commands/tests/notebook_fixture.hpp"

namespace quorvane::commands::testing {
namespace {

namespace repository = quorvane_storage::repository;
namespace trash = quorvane_storage::trash;
using quorvane_storage::Connection;
using quorvane_storage::domain::Uuid;
using sync::Stamp;
using sync::EngineResult;

class EngineRoad : public NotebookTest {
protected:
    FakeEngine* engine = nullptr;
    void SetUp() override {
        NotebookTest::SetUp();
        auto owned = std::make_unique<FakeEngine>();
        engine = owned.get();
        notebook->with_engine_slot([&](sync::EngineSlot& slot, Connection&) { slot = std::move(owned); });
    }
};

TEST_F(EngineRoad, writes_go_through_the_engine_and_a_failed_mutation_leaves_nothing_behind) {
    ok("entry_upsert", {{"entry", entry_json(kIdA, "synced")}});
    EXPECT_EQ(engine->saves, 1);
    EXPECT_EQ(ok("entry_show", {{"id", kIdA}})["text"], "synced");

    engine->fail_clock = true;
    auto failed = send("entry_upsert", {{"entry", entry_json(kIdB, "lost")}});
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(failed.value.dump(), R"({"kind":"sync","message":"sync: the clock could not be saved"})");
    EXPECT_TRUE(ok("entry_show", {{"id", kIdB}}).is_null());
    EXPECT_FALSE(send("entry_delete", {{"id", kIdA}}).ok);
    EXPECT_EQ(ok("entry_show", {{"id", kIdA}})["text"], "synced");
    EXPECT_TRUE(notebook->with_conn([](Connection& c) { return c.is_autocommit(); }));
    // No marker is owed for writes that went through an engine.
    EXPECT_FALSE(notebook->direct_writes_owed());
}

TEST_F(EngineRoad, a_new_category_goes_last_even_after_the_largest_stored_order) {
    constexpr auto top = std::numeric_limits<std::int64_t>::max();
    const quorvane_storage::categories::Category stored{*Uuid::parse(kIdA), "Top", "t", "#336699", ""};
    ASSERT_TRUE(notebook->with_conn(
        [&](Connection& c) { return quorvane_storage::categories::upsert_with_order(c, stored, top).has_value(); }));

    ok("category_upsert", {{"category", {{"id", kIdB}, {"name", "New"}, {"shortcut", "n"}, {"colorHex", "#336699"}}}});
    ok("category_upsert", {{"category", {{"id", kIdA}, {"name", "Top again"}, {"shortcut", "t"}, {"colorHex", "#336699"}}}});
    // The new one shares the last place; the stored one keeps its own.
    EXPECT_EQ(engine->category_orders, (std::vector<std::int64_t>{top, top}));
}

}  // namespace
}  // namespace quorvane::commands::testing
