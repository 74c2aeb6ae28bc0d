/*
 * Drives the category commands through the dispatcher and checks both the replies and what the
 * notebook holds afterwards. Requests go in as JSON, through ok where success is expected and
 * through send where a refusal is being examined. The last two tests also put a settings store in
 * the shared state, because the shortcut check weighs chosen type words as well as stored
 * categories. Sort order is not part of the list reply, so it is read straight from the table.
 */
#include "commands/tests/notebook_fixture.hpp"
#include "settings_sync/commands.hpp"
#include "settings_sync/store.hpp"

namespace quorvane::commands::testing {
namespace {

using nlohmann::json;

json category(const char* id, const char* name, const char* shortcut) {
    return {{"id", id}, {"name", name}, {"shortcut", shortcut}, {"colorHex", "#336699"}};
}

class Categories : public NotebookTest {
protected:
    // The id must belong to a stored category: the results of bind and step are dropped and the
    // column value is dereferenced at once.
    std::int64_t sort_order(const char* id) {
        return notebook->with_conn([&](quorvane_storage::Connection& conn) {
            auto stmt = quorvane_storage::Statement::prepare(conn, "SELECT \"sortOrder\" FROM \"category\" WHERE \"id\" = ?1");
            (void)stmt->bind(1, std::string(id));
            (void)stmt->step();
            return *stmt->row().integer(0);
        });
    }
};

// Names are compared trimmed and without regard to case, so " work " collides with "Work", while
// "Wörk" keeps its accent and counts as a different name.
TEST_F(Categories, a_name_in_use_is_refused_by_its_key_and_accents_make_another_name) {
    ok("category_upsert", {{"category", category(kIdA, "Work", "w")}});
    auto refused = send("category_upsert", {{"category", category(kIdB, " work ", "x")}});
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.value.dump(),
              R"({"kind":"categoryNameInUse","message":"You already have a category with this name."})");
    EXPECT_TRUE(send("category_upsert", {{"category", category(kIdB, "Wörk", "x")}}).ok);
    // Its own name (in another case) is never refused; nor is an empty one.
    EXPECT_TRUE(send("category_upsert", {{"category", category(kIdA, " WORK", "w")}}).ok);
    EXPECT_TRUE(send("category_upsert", {{"category", category(kIdC, "  ", "y")}}).ok);
}

TEST_F(Categories, new_categories_go_last_and_reorder_skips_unknown_ids_but_keeps_their_place) {
    ok("category_upsert", {{"category", category(kIdA, "A", "a")}});
    ok("category_upsert", {{"category", category(kIdB, "B", "b")}});
    EXPECT_EQ(sort_order(kIdA), 0);
    EXPECT_EQ(sort_order(kIdB), 1);
    // kIdC is not stored but still uses up position 1, so B gets 0 and A gets 2 rather than 1.
    ok("categories_reorder", {{"ids", {kIdB, kIdC, kIdA}}});
    EXPECT_EQ(sort_order(kIdB), 0);
    EXPECT_EQ(sort_order(kIdA), 2);
    // Saving an existing category again changes its name but must not send it to the end or reset
    // its order.
    ok("category_upsert", {{"category", category(kIdA, "A again", "a")}});
    EXPECT_EQ(sort_order(kIdA), 2);

    // The valid id comes first on purpose: had the command written as it went, A would have moved
    // to 0 before "xyz" was refused.
    auto bad = send("categories_reorder", {{"ids", {kIdA, "xyz"}}});
    EXPECT_FALSE(bad.ok);
    EXPECT_EQ(bad.value["message"], "invalid id: \"xyz\" is not a hyphenated UUID");
    EXPECT_EQ(sort_order(kIdA), 2);
}

TEST_F(Categories, the_list_writes_its_keys_in_order_and_marks_a_parked_shortcut) {
    // B's shortcut was parked by sync in favour of A, which now holds "work".
    const std::string parked = std::string("\xEF\xBF\xBD") + kIdA + "\xEF\xBF\xBD" + "Work";
    ok("category_upsert", {{"category", category(kIdA, "Alpha", "work")}});
    ok("category_upsert", {{"category", category(kIdB, "Beta", parked.c_str())}});
    const auto listed = ok("categories_list");
    // An assertion rather than an expectation, since the lines below index both elements.
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].dump(),
              R"({"id":"0F8C2A54-3B7E-4D21-9A6C-1E5B7D3F9A20","name":"Alpha","shortcut":"work","colorHex":"#336699","about":""})");
    // The reply strips the holder's id from the parked value and gives back the plain word;
    // heldByAnother is true because A's "work" equals "Work" apart from case.
    EXPECT_EQ(listed[1]["parkedShortcut"], "Work");
    EXPECT_EQ(listed[1]["heldByAnother"], true);
}

TEST_F(Categories, delete_leaves_the_entries_that_name_the_category) {
    ok("category_upsert", {{"category", category(kIdA, "A", "a")}});
    json entry = entry_json(kIdB, "filed");
    entry["categoryId"] = kIdA;
    ok("entry_upsert", {{"entry", entry}});
    ok("category_delete", {{"id", kIdA}});
    // Deleting an id that was never stored succeeds as well.
    ok("category_delete", {{"id", kIdC}});
    EXPECT_EQ(ok("categories_list").size(), 0u);
    EXPECT_EQ(ok("entry_show", {{"id", kIdB}})["categoryId"], kIdA);
}

TEST_F(Categories, shortcut_is_taken_by_a_stored_type_word_or_another_category) {
    auto settings = std::make_shared<settings_sync::SettingsStore>();
    states.manage(settings);
    // Unlike names, shortcuts are compared without accents: "Érr" makes both "err" and "ERR"
    // taken.
    ok("category_upsert", {{"category", category(kIdA, "Errands", "Érr")}});
    struct Case {
        json args;
        // The third case passes A's own id in lower case, and a category never blocks its own
        // shortcut.
        bool taken;
    } before_storing[] = {
        {{{"shortcut", "TODO"}}, false},  // the default word is free until chosen
        {{{"shortcut", "err"}}, true},
        {{{"shortcut", "ERR"}, {"categoryId", "0f8c2a54-3b7e-4d21-9a6c-1e5b7d3f9a20"}}, false},
    };
    for (const auto& c : before_storing) EXPECT_EQ(ok("shortcut_is_taken", c.args), c.taken) << c.args.dump();
    // Once the default word is actually stored it counts as taken, except when the asker names
    // that same type through typeKeyword.
    settings->store(settings_sync::kTodoShortcut, "todo");
    EXPECT_EQ(ok("shortcut_is_taken", {{"shortcut", "TODO"}}), true);
    EXPECT_EQ(ok("shortcut_is_taken", {{"shortcut", "TODO"}, {"typeKeyword", "todoShortcut"}}), false);
}

TEST_F(Categories, settings_set_keeps_the_type_words_the_shortcut_check_reads_and_refuses_what_is_no_word) {
    auto settings = std::make_shared<settings_sync::SettingsStore>();
    states.manage(settings);
    ASSERT_TRUE(settings_sync::register_commands(dispatcher));
    EXPECT_EQ(ok("shortcut_is_taken", {{"shortcut", "r"}}), false);
    // Setting the word that stands already changes nothing: nobody chose it.
    EXPECT_EQ(ok("settings_set", {{"key", "reminderShortcut"}, {"value", "R"}})["values"]["reminderShortcut"], "r");
    EXPECT_EQ(ok("shortcut_is_taken", {{"shortcut", "r"}}), false);
    // The value is trimmed and lowercased before it is kept, so " Q " is answered as "q".
    EXPECT_EQ(ok("settings_set", {{"key", "reminderShortcut"}, {"value", " Q "}})["values"]["reminderShortcut"], "q");
    EXPECT_EQ(ok("shortcut_is_taken", {{"shortcut", "Q"}}), true);
    EXPECT_EQ(ok("shortcut_is_taken", {{"shortcut", "q"}, {"typeKeyword", "reminderShortcut"}}), false);
    // Another synced setting is kept too, and is no type word.
    EXPECT_EQ(ok("settings_set", {{"key", "theme"}, {"value", "dark"}})["values"]["theme"], "dark");
    EXPECT_EQ(ok("shortcut_is_taken", {{"shortcut", "dark"}}), false);
    for (const json& value : {json(""), json("two words"), json(true), json(nullptr)}) {
        EXPECT_FALSE(send("settings_set", {{"key", "todoShortcut"}, {"value", value}}).ok) << value.dump();
    }
    EXPECT_FALSE(send("settings_set", {{"value", "x"}}).ok);
    // None of the refused values may leave a stored word behind.
    EXPECT_FALSE(settings->stored(settings_sync::kTodoShortcut));
}

}  // namespace
}  // namespace quorvane::commands::testing
