/*
 * Checks when a note's text is turned into a vector and when that work is skipped, by counting the
 * calls of the fixture's English model and reading the stored row back. Text reaches the model by
 * a save, by the two direct calls on the writer connection, or by a sweep over what is still owed.
 * The fixture's put stores a row without calling the model, so it sets up the state before each
 * step. The model is expected to give {1, text length}, which lets a test work out the right
 * vector from the text.
 */
#include <quorvane_storage/trash.hpp>

#include "ask/reembed.hpp"
#include "ask/tests/ask_fixture.hpp"

namespace quorvane::ask::testing {
namespace {

using quorvane_storage::Connection;

class Embedding : public AskFixture {
protected:
    // A failed ASSERT in this helper ends only the helper, not the test that called it.
    void save(const repository::Entry& entry) {
        auto written = on_writer([&](Connection& c) { return ask->write_then_embed(c, entry); });
        ASSERT_TRUE(written) << written.error().to_string();
    }
};

TEST_F(Embedding, a_save_embeds_only_what_its_vector_does_not_already_cover) {
    struct Case {
        const char* what;
        const char* stored;  // nullptr: a new note
        const char* saved;
        bool caller_vector;  // the saved copy carries a current vector
        int calls;
    };
    const Case cases[] = {
        {"unchanged text with a current vector", "milk", "milk", true, 0},
        {"changed text with a current vector", "milk", "oat milk", true, 1},
        {"a new note with a caller's current vector", nullptr, "bread", true, 1},
        {"unchanged text stored without a vector", "eggs", "eggs", false, 1},
    };
    int n = 0;
    for (const auto& c : cases) {
        ++n;
        if (c.stored) {
            auto old = note(n, c.stored);
            // The vector the model would give for the stored text, so "milk" is stored with {1,
            // 4}.
            old.embedding = {1.0f, static_cast<float>(old.text.size())};
            old.embeddingModelVersion = c.caller_vector ? kEnglishVersion : "";
            if (!c.caller_vector) old.embedding.clear();
            put(old);
        }
        auto saved = note(n, c.saved);
        if (c.caller_vector) {
            // No text in the table has this vector, so a row that ends with {1, length} proves
            // that the model's result replaced the caller's.
            saved.embedding = {9.0f, 9.0f};
            saved.embeddingModelVersion = kEnglishVersion;
        }
        // The counter runs on over all cases, so each case compares the difference.
        const int before = english->calls.load();
        save(saved);
        EXPECT_EQ(english->calls.load() - before, c.calls) << c.what;
        auto now = stored(n);
        ASSERT_TRUE(now) << c.what;
        EXPECT_EQ(now->embeddingModelVersion, kEnglishVersion) << c.what;
        // When the model was called the vector must fit the saved text: "oat milk" gives {1, 8}.
        // Without a call only the version is checked.
        if (c.calls) {
            EXPECT_EQ(now->embedding, (std::vector<float>{1.0f, float(now->text.size())}))
                << c.what;
        }
    }
}

TEST_F(Embedding, a_note_saved_without_models_is_embedded_by_the_next_launch_sweep) {
    // With the models unavailable the save must still succeed. It leaves the vector empty, and
    // that is what makes the note owed to the next sweep.
    available = false;
    save(note(1, "call the plumber"));
    EXPECT_TRUE(stored(1)->embedding.empty());
    EXPECT_TRUE(ask->owes_a_sweep(*notebook, kEnglishVersion));

    available = true;
    std::vector<bool> seen;
    sweep_at_launch(*ask, *notebook, [&](bool running) { seen.push_back(running); });
    EXPECT_EQ(stored(1)->embeddingModelVersion, kEnglishVersion);
    EXPECT_EQ(seen.back(), false);
    EXPECT_FALSE(ask->owes_a_sweep(*notebook, kEnglishVersion));
}

TEST_F(Embedding, empty_text_is_embedded_only_by_a_direct_write) {
    put(note(1, ""));
    on_writer([&](Connection& c) {
        // put made no call, so the one call counted below comes from here.
        ask->embed_written(c, note(1, ""), false);
        return 0;
    });
    EXPECT_EQ(english->calls.load(), 1);
    EXPECT_EQ(stored(1)->embeddingModelVersion, kEnglishVersion);

    put(note(2, ""));
    on_writer([&](Connection& c) {
        ask->embed_materialized(c, id(2));
        return 0;
    });
    run_sweep(*ask, *notebook, false, [](bool) {});
    EXPECT_EQ(english->calls.load(), 1)
        << "only the direct write's: the materialising and the sweep skip it";
    EXPECT_TRUE(stored(2)->embedding.empty());
}

// A vector is computed from the text that was read; what happens to the row
// meanwhile wins.
TEST_F(Embedding, a_note_changed_while_its_vector_is_computed_keeps_the_change) {
    put(note(1, "draft"));
    put(note(2, "doomed"));
    Connection* writer = nullptr;
    // The hook runs in the middle of embed_materialized and writes through the same connection, so
    // its change lands after the text was read and before the vector could be stored.
    english->during = [&](const std::string& text) {
        if (text == "draft") {
            auto edited = note(1, "merged edit");
            edited.isPinned = true;
            ASSERT_TRUE(repository::upsert(*writer, edited));
        } else if (text == "doomed") {
            // Note 2 is copied to the trash and its row deleted while its vector is being
            // computed. Storing that vector must not bring the row back.
            ASSERT_TRUE(quorvane_storage::trash::put(*writer, {note(2, "doomed"), 7}, 7));
            ASSERT_TRUE(writer->execute("DELETE FROM \"entry\" WHERE \"id\" = ?", {id(2).text()}));
        }
    };
    on_writer([&](Connection& c) {
        writer = &c;
        ask->embed_materialized(c, id(1));
        ask->embed_materialized(c, id(2));
        return 0;
    });
    auto edited = stored(1);
    ASSERT_TRUE(edited);
    EXPECT_EQ(edited->text, "merged edit");
    EXPECT_TRUE(edited->isPinned);
    // The computed vector belongs to "draft" and does not fit "merged edit", so it is dropped and
    // the note stays without one.
    EXPECT_TRUE(edited->embedding.empty());
    EXPECT_FALSE(stored(2));
    auto trashed = on_writer([](Connection& c) { return quorvane_storage::trash::list(c, 8); });
    ASSERT_TRUE(trashed);
    ASSERT_EQ(trashed->size(), 1u);
    EXPECT_EQ((*trashed)[0].entry.id, id(2));
}

TEST_F(Embedding, what_is_owed_counts_entries_with_text_and_another_version) {
    auto current = note(1, "current", 1);
    current.embedding = {1.0f, 7.0f};
    current.embeddingModelVersion = kEnglishVersion;
    put(current);
    auto empty = note(2, "", 2);
    put(empty);
    // The empty note is included in pending_count but not in owes_a_sweep, so a count above zero
    // does not by itself mean that a sweep is due.
    EXPECT_EQ(ask->pending_count(*notebook, kEnglishVersion), 1u);
    EXPECT_FALSE(ask->owes_a_sweep(*notebook, kEnglishVersion))
        << "an empty note never causes a sweep";

    put(note(3, "unembedded", 3));
    EXPECT_EQ(ask->pending_count(*notebook, kEnglishVersion), 2u);
    EXPECT_TRUE(ask->owes_a_sweep(*notebook, kEnglishVersion));
    // Against the other model's version the vector of note 1 is outdated too, so all three notes
    // count.
    EXPECT_EQ(ask->pending_count(*notebook, kMultilingualVersion), 3u);
}

}  // namespace
}  // namespace quorvane::ask::testing
