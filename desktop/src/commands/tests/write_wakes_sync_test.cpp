// A write that queued ops asks for a sync pass itself, once its transaction
// committed and the writer is free again; a read, or a write that took the
// direct road, asks for none. The page's "something changed" after a write
// asks again only when the road did not.
#include <optional>
#include <string>
#include <vector>

#include <quorvane_storage/repository.hpp>

#include "commands/tests/notebook_fixture.hpp"
#include "state/identity_installer.hpp"
#include "sync/drive_seam.hpp"

namespace quorvane::commands::testing {
namespace {

using nlohmann::json;
using quorvane_storage::Connection;

class WriteWakesSync : public NotebookTest {
protected:
    int wakes = 0;
    std::vector<std::optional<std::string>> seen;  // kIdA's text as each wake found it

    void SetUp() override {
        NotebookTest::SetUp();
        // The wake reads the notebook through the writer: a wake run with
        // the writer still held would never return.
        notebook->install_ops_queued([this] {
            ++wakes;
            seen.push_back(notebook->with_conn([](Connection& conn) -> std::optional<std::string> {
                auto row = quorvane_storage::repository::fetch(conn, *quorvane_storage::domain::Uuid::parse(kIdA));
                if (!row || !*row) return std::nullopt;
                return (*row)->text;
            }));
        });
    }

    void install_engine() {
        state::IdentityInstaller installer("6B2C3D4E-5F60-4172-8384-A5B6C7D8E9FA");
        ASSERT_TRUE(notebook->with_engine_slot([&](sync::EngineSlot& slot, Connection& writer) {
            return notebook->install_on_slot(slot, writer, installer);
        }));
    }
};

TEST_F(WriteWakesSync, each_write_on_the_engine_wakes_once_after_it_committed) {
    ASSERT_NO_FATAL_FAILURE(install_engine());
    const json category = {{"id", kIdC}, {"name", "Errands"}, {"shortcut", "errand"}, {"colorHex", "#336699"}};
    const struct {
        const char* command;
        json args;
    } writes[] = {
        {"entry_upsert", {{"entry", entry_json(kIdA, "milk")}}},
        {"entry_update_if_exists", {{"id", kIdA}, {"patch", {{"text", "oat milk"}}}}},
        {"entry_upsert", {{"entry", entry_json(kIdB, "bread")}}},
        {"entry_delete", {{"id", kIdB}}},
        {"deleted_recover", {{"id", kIdB}}},
        {"category_upsert", {{"category", category}}},
        {"category_delete", {{"id", kIdC}}},
    };
    int expected = 0;
    for (const auto& write : writes) {
        SCOPED_TRACE(write.command);
        ok(write.command, write.args);
        EXPECT_EQ(wakes, ++expected);
    }
    EXPECT_EQ(seen.front(), "milk") << "the first wake comes after the note is stored";
    EXPECT_EQ(seen.at(1), "oat milk");

    ok("entries_page", {{"filter", {{"type", "all"}}}, {"afterCursor", nullptr}, {"limit", 10}, {"sortBy", "created"}});
    ok("entry_show", {{"id", kIdA}});
    EXPECT_EQ(wakes, expected) << "a read asks for no pass";
}

TEST_F(WriteWakesSync, a_write_without_an_engine_asks_for_no_pass) {
    ok("entry_upsert", {{"entry", entry_json(kIdA, "milk")}});
    ok("entry_delete", {{"id", kIdA}});
    EXPECT_EQ(wakes, 0);
}

TEST_F(WriteWakesSync, something_changed_nudges_only_for_what_the_road_did_not_wake) {
    auto seam = std::make_shared<sync::DriveSeam>();
    states.manage(seam);
    ASSERT_NO_FATAL_FAILURE(install_engine());
    const auto nudged_by = [&](auto&& before) {
        const auto start = seam->nudges();
        before();
        ok("data_changed", {{"ids", {kIdA}}});
        return seam->nudges() - start;
    };
    EXPECT_EQ(nudged_by([] {}), 1u) << "no write of the road before it";
    EXPECT_EQ(nudged_by([&] { ok("entry_upsert", {{"entry", entry_json(kIdA, "milk")}}); }), 0u) << "the road woke sync";
    EXPECT_EQ(nudged_by([] {}), 1u) << "one road write excuses one call";
    EXPECT_EQ(nudged_by([&] {
                  ok("entry_upsert", {{"entry", entry_json(kIdB, "bread")}});
                  notebook->queued_off_road();
              }),
              1u)
        << "ops queued off the road after the road's wake";
    EXPECT_EQ(wakes, 2);
}

}  // namespace
}  // namespace quorvane::commands::testing
