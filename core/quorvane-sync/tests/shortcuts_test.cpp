/*
 * Checks what happens when two categories claim the same shortcut, which only one row may hold.
 * The loser's row gets a parked value built from its id and its claim, and a conflict row names
 * the holder, while the synced register keeps the plain claim. Persisting any records also settles
 * older collisions, so a parked shortcut returns once its holder lets go. The last tests cover the
 * upgrade that rewrites parked values of the older form, which carry no claim.
 */
#include "engine/shortcuts.hpp"

#include "quorvane_storage/categories.hpp"
#include "quorvane_sync/engine/materialise.hpp"
#include "quorvane_sync/store/meta.hpp"
#include "quorvane_sync/store/schema.hpp"
#include "store_fixture.hpp"

namespace quorvane_sync::testing {
namespace {

namespace engine = quorvane_sync::engine;
namespace categories = quorvane_storage::categories;

// Three bytes, the UTF-8 form of U+FFFD. With the 36 characters of a UUID this gives the 39 bytes
// of the old parked form, and a second mark after the id makes 42.
const std::string kMark = "\xEF\xBF\xBD";
// A fixed time handed to persist_records, so the outcome does not depend on when the tests run.
constexpr std::int64_t kShortcutNowMs = 1'783'762'300'000;

// The shortcut is stamped one step after the name. The two stamps differ, so a test can tell which
// register a conflict row took its stamp from.
RecordMeta category_record(int id, std::string name, std::string shortcut, Hlc hlc = at_ms(1'000)) {
    auto record = record_of(DocType::category(), id);
    record.slots[0] = slot(hlc, RegisterValue::text(std::move(name)));
    record.slots[1] = slot(hlc + 1, RegisterValue::text(std::move(shortcut)));
    return record;
}

TEST(ParkedShortcut, lengths_and_forms_are_told_apart) {
    const std::string upper = "ABCDEF00-0000-4000-8000-000000000004";
    const std::string lower = "abcdef00-0000-4000-8000-000000000004";
    struct Case {
        const char* what;
        std::string text;
        std::optional<engine::ParkedShortcut> parsed;
    };
    // Parsed from the upper-case text, yet expected for the lower-case cases too: owners are
    // compared as UUIDs, not as text.
    const auto owner = *quorvane_storage::domain::Uuid::parse(upper);
    const Case cases[] = {
        {"old form, 39 bytes, lower-case id", kMark + lower, engine::ParkedShortcut{owner, std::nullopt}},
        {"40 bytes", kMark + lower + "a", std::nullopt},
        {"41 bytes", kMark + lower + "ab", std::nullopt},
        {"42 bytes: an empty claim", kMark + lower + kMark, engine::ParkedShortcut{owner, std::string()}},
        {"a claim", kMark + upper + kMark + "w", engine::ParkedShortcut{owner, std::string("w")}},
        {"text after the id without a mark", kMark + upper + "work", std::nullopt},
        {"shorter than 39 bytes", kMark + upper.substr(0, 35), std::nullopt},
        {"a plain shortcut", "w", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(engine::parse_parked_shortcut(c.text), c.parsed) << c.what;

    // The old form records no claim, so it stands for the empty string.
    EXPECT_EQ(engine::stands_for(kMark + upper), "");
    EXPECT_EQ(engine::stands_for("w"), "w");
    // A parked value parked again holds one wrapping inside another. Both are peeled off, down to
    // "home".
    const std::string twice = engine::park_shortcut(upper, engine::park_shortcut(uuid_text(5), "home"));
    EXPECT_EQ(engine::stands_for(twice), "home");
    EXPECT_EQ(engine::unparked_value(RegisterValue::text(twice)), RegisterValue::text("home"));
    // A register that holds no text passes through unchanged.
    EXPECT_EQ(engine::unparked_value(RegisterValue::integer(3)), RegisterValue::integer(3));
}

class ShortcutCollisions : public NotebookFile {
protected:
    void SetUp() override {
        NotebookFile::SetUp();
        ok(store::schema::create(conn()));
    }
    // Runs one write pass over just the given records. Rows from earlier calls stay in the
    // database, so later calls can collide with them or free them.
    void persist(std::initializer_list<RecordMeta> records) {
        engine::WorkingSet set;
        for (const auto& r : records) set.insert_or_assign(RecordKey{r.id, r.doc}, r);
        ok(engine::persist_records(conn(), set, 0, nullptr, kShortcutNowMs));
    }
    // Also answers "<no row>" when the stored shortcut is not text.
    std::string shortcut_of(int id) {
        auto v = value("SELECT \"shortcut\" FROM \"category\" WHERE \"id\" = '" + uuid_text(id) + "'");
        return v && std::holds_alternative<std::string>(*v) ? std::get<std::string>(*v) : "<no row>";
    }
    // In a conflict row copyID is the parked category and originalID the one holding the shortcut,
    // so the lookup goes from the loser to the winner.
    std::string holder_named_for(int id) {
        auto v = value("SELECT \"originalID\" FROM \"sync_conflict\" WHERE \"reason\" = 'shortcut' AND \"copyID\" = '" +
                       uuid_text(id) + "'");
        return v && std::holds_alternative<std::string>(*v) ? std::get<std::string>(*v) : "<no row>";
    }
};

// Id 2 is listed first, so the result cannot come from the order of the list.
TEST_F(ShortcutCollisions, of_two_claims_in_one_write_the_lower_id_keeps_the_shortcut) {
    persist({category_record(2, "Two", "w"), category_record(1, "One", "w")});
    EXPECT_EQ(shortcut_of(1), "w");
    EXPECT_EQ(shortcut_of(2), engine::park_shortcut(uuid_text(2), "w"));
    EXPECT_EQ(holder_named_for(2), uuid_text(1));
    // The register is untouched: the parked one still claims "w".
    const auto stored = ok(store::meta::load(conn(), DocType::category(), rid(2)));
    EXPECT_EQ(stored->slots[1]->value, RegisterValue::text("w"));
    // The conflict row keeps the stamp of the losing shortcut register, as raw bytes.
    EXPECT_EQ(value("SELECT \"createdHLC\" FROM \"sync_conflict\""),
              quorvane_storage::Value([&] {
                  const auto b = stored->slots[1]->stamp.bytes();
                  return quorvane_storage::Bytes(b.begin(), b.end());
              }()));
}

// The lower id wins only within one write. Against a row that is already stored, the later claim
// loses, so 1 is parked behind 5.
TEST_F(ShortcutCollisions, a_later_claim_is_parked_whatever_its_id_and_unparked_once_let_go) {
    persist({category_record(5, "Holder", "")});
    persist({category_record(1, "Late", "")});  // empty shortcuts collide too
    EXPECT_EQ(shortcut_of(1), engine::park_shortcut(uuid_text(1), ""));
    EXPECT_EQ(holder_named_for(1), uuid_text(5));

    // Only category 5 is written here, yet 1 gets its empty shortcut back in the same pass and its
    // conflict row goes.
    persist({category_record(5, "Holder", "h", at_ms(2'000))});
    EXPECT_EQ(shortcut_of(1), "");
    EXPECT_EQ(holder_named_for(1), "<no row>");
}

TEST_F(ShortcutCollisions, deleting_a_parked_category_deletes_its_conflict_row) {
    persist({category_record(1, "One", "w"), category_record(2, "Two", "w")});
    auto gone = category_record(2, "Two", "w");
    // The whole record is sent again with a deletion stamp. The pass must remove both the category
    // row and its conflict row, or the latter would name a category that is gone.
    gone.deleted = stamp_at(at_ms(5'000));
    persist({gone});
    EXPECT_EQ(shortcut_of(2), "<no row>");
    EXPECT_EQ(integer("SELECT COUNT(*) FROM \"sync_conflict\""), 0);
}

// These categories are written straight to their table and have no registers. The claim "x" can
// then be read only from the parked text itself.
TEST_F(ShortcutCollisions, the_settle_pass_mends_rows_without_metadata) {
    categories::Category holder{rid(8).uuid(), "Holder", "x", "", ""};
    ASSERT_TRUE(categories::upsert_with_order(conn(), holder, 0));
    categories::Category parked{rid(3).uuid(), "Parked", engine::park_shortcut(uuid_text(3), "x"), "", ""};
    ASSERT_TRUE(categories::upsert_with_order(conn(), parked, 1));
    // Both conflict rows name 9, which does not exist. The first belongs to a parked category and
    // must be pointed at 8; the second belongs to 4, which has no category row, and must go.
    exec("INSERT INTO \"sync_conflict\" VALUES ('" + uuid_text(3) + "','" + uuid_text(9) + "', x'00', 'shortcut', ''),"
         "('" + uuid_text(4) + "','" + uuid_text(9) + "', x'00', 'shortcut', '')");
    persist({category_record(1, "Other", "o")});
    EXPECT_EQ(holder_named_for(3), uuid_text(8));  // still held: pointed at the real holder
    EXPECT_EQ(holder_named_for(4), "<no row>");    // no metadata and no row

    // Freeing "x" by plain SQL settles nothing yet. The write of the unrelated category 1 after it
    // starts the pass that unparks 3.
    exec("UPDATE \"category\" SET \"shortcut\" = 'y' WHERE \"id\" = '" + uuid_text(8) + "'");
    persist({category_record(1, "Other", "o", at_ms(3'000))});
    EXPECT_EQ(shortcut_of(3), "x");
    EXPECT_EQ(holder_named_for(3), "<no row>");
}

TEST_F(ShortcutCollisions, a_conflict_row_with_an_id_that_is_no_uuid_fails_the_pass) {
    exec("INSERT INTO \"sync_conflict\" VALUES ('nope','" + uuid_text(9) + "', x'00', 'shortcut', '')");
    // Calls persist_records directly, since the persist helper expects success and this pass must
    // fail.
    engine::WorkingSet set{{RecordKey{rid(1), DocType::category()}, category_record(1, "One", "o")}};
    EXPECT_EQ(corrupt_text(failure(engine::persist_records(conn(), set, 0, nullptr, kShortcutNowMs))),
              "sync_conflict.copyID is not a UUID");
}

// The old form does not say which shortcut was wanted, so the upgrade takes it from the register.
// "f" is free and goes back to 1. "t" is held by 9, so 2 is parked again in the new form, with a
// conflict row. Category 3 has no register to read and keeps its old value.
TEST_F(ShortcutCollisions, the_upgrade_rewrites_old_parked_values_from_the_register) {
    ok(store::meta::save(conn(), category_record(1, "Free", "f")));
    ok(store::meta::save(conn(), category_record(2, "Taken", "t")));
    const auto upsert = [&](int id, std::string shortcut, std::int64_t order) {
        ASSERT_TRUE(categories::upsert_with_order(conn(), {rid(id).uuid(), "c", std::move(shortcut), "", ""}, order));
    };
    upsert(1, kMark + uuid_text(1), 0);
    upsert(2, kMark + uuid_text(2), 1);
    upsert(3, kMark + uuid_text(3), 2);  // no metadata: left as it is
    // The holder has no metadata, so the collision has to be found in the category rows.
    upsert(9, "t", 3);
    ok(engine::upgrade_parked_shortcuts(conn()));
    EXPECT_EQ(shortcut_of(1), "f");
    EXPECT_EQ(shortcut_of(2), engine::park_shortcut(uuid_text(2), "t"));
    EXPECT_EQ(holder_named_for(2), uuid_text(9));
    EXPECT_EQ(shortcut_of(3), kMark + uuid_text(3));
    ok(engine::upgrade_parked_shortcuts(conn()));  // nothing of the old form is left
    EXPECT_EQ(shortcut_of(1), "f");
}

TEST_F(ShortcutCollisions, the_upgrade_names_an_unreadable_category) {
    ok(store::meta::save(conn(), category_record(1, "One", "o")));
    // A blob in place of the shortcut text makes the row unreadable. The error must name this row,
    // 6, and not the sound metadata record of 1.
    exec("INSERT INTO \"category\" (\"id\",\"name\",\"shortcut\",\"colorHex\",\"about\",\"sortOrder\") VALUES ('" +
         uuid_text(6) + "', 'n', x'00', '', '', 0)");
    const auto error = failure(engine::upgrade_parked_shortcuts(conn()));
    const auto* malformed = error.get_if<SyncError::MalformedRow>();
    ASSERT_TRUE(malformed) << error.debug();
    EXPECT_EQ(malformed->row, NotebookRow::Category);
    EXPECT_EQ(malformed->id, rid(6).uuid());
}

// With the metadata table dropped, the upgrade succeeds without doing anything instead of failing
// on the missing table.
TEST_F(ShortcutCollisions, nothing_to_upgrade_without_sync_metadata) {
    exec("DROP TABLE \"sync_record_meta\"");
    ASSERT_TRUE(categories::upsert_with_order(conn(), {rid(1).uuid(), "c", kMark + uuid_text(1), "", ""}, 0));
    ok(engine::upgrade_parked_shortcuts(conn()));
    EXPECT_EQ(shortcut_of(1), kMark + uuid_text(1));
}

}  // namespace
}  // namespace quorvane_sync::testing
