/*
 * Checks how record metadata is packed into a versions blob and kept in sync_record_meta, where id
 * and kind together name a row. The first tests encode and decode blobs in memory; the others save
 * rows, sometimes damage them with SQL, and read them back singly, by kind, in bulk or into a
 * State. Reads differ in strictness: load, load_all and load_into fail on a damaged row, while
 * load_doc, readable_slots and tombstones_held pass over one whose contents do not parse. The
 * carried mark is stored beside the record and is not part of it.
 */
#include "quorvane_sync/store/meta.hpp"

#include "quorvane_sync/store/schema.hpp"
#include "store_fixture.hpp"

namespace quorvane_sync::testing {
namespace {

namespace meta = store::meta;
using Blob = std::vector<std::uint8_t>;

class SyncRecordMeta : public NotebookFile {
protected:
    void SetUp() override {
        // The base opens the connection that create needs, so it has to run first.
        NotebookFile::SetUp();
        ok(store::schema::create(conn()));
    }
};

// Covers both forms of a present slot, tag 1 with a base and tag 6 without, and leaves the note's
// other six slots absent.
RecordMeta sample_note(int id) {
    auto record = record_of(DocType::note(), id, 1'234);
    record.slots[1] = slot(at_ms(10), RegisterValue::text("hello"), at_ms(5));
    record.slots[6] = slot(at_ms(11) + 3, RegisterValue::boolean(true));
    return record;
}

TEST(VersionsBlob, absent_slots_take_one_byte_and_the_list_has_the_kind_s_size) {
    const auto record = sample_note(1);
    // The blob starts with version byte 2 and the slot count 8. Each slot then begins with a flag
    // byte: 0 is the whole entry of an absent slot, 1 is followed by the slot's contents.
    const auto blob = meta::encode_versions(record);
    ASSERT_GE(blob.size(), 2u);
    EXPECT_EQ(blob[0], 2);
    EXPECT_EQ(blob[1], 8);
    EXPECT_EQ(blob[2], 0);  // tag 0
    EXPECT_EQ(blob[3], 1);  // tag 1 is present
    const auto slots = *meta::decode_versions(DocType::note(), blob);
    EXPECT_EQ(slots, record.slots);

    // Entries beyond the kind's registers are read and dropped; fewer leave the rest absent.
    auto wide = record_of(DocType::from_code(9), 1);
    // Ten entries read as a note with 8 registers: entry 9 is dropped and entry 2 stays. The other
    // way round, 3 entries read as a category grow to 5 slots, and none read as settings to 7.
    wide.slots.assign(10, std::nullopt);
    wide.slots[9] = slot(at_ms(3), RegisterValue::integer(4));
    wide.slots[2] = slot(at_ms(3), RegisterValue::text("kept"));
    const auto read = *meta::decode_versions(DocType::note(), meta::encode_versions(wide));
    ASSERT_EQ(read.size(), 8u);
    EXPECT_EQ(read[2], wide.slots[2]);
    const auto category = *meta::decode_versions(DocType::category(), Blob{2, 3, 0, 0, 0});
    EXPECT_EQ(category.size(), 5u);
    EXPECT_EQ(*meta::decode_versions(DocType::settings(), Blob{2, 0}), meta::Slots(7));
}

TEST(VersionsBlob, damaged_blobs_fail_with_their_texts) {
    const auto good = meta::encode_versions(sample_note(1));
    Blob bad_base = meta::encode_versions([] {
        auto r = record_of(DocType::category(), 1);
        r.slots[0] = slot(at_ms(1), RegisterValue::text("n"));
        return r;
    }());
    // Index 27 follows 2 bytes of version and count, the present flag and the 24-byte stamp. Slot
    // 0 had to be filled, as an absent slot has no base flag.
    bad_base[2 + 1 + 24] = 2;  // the base flag of slot 0
    // Slot 7 of the sample is absent, so the byte cut off is its flag.
    Blob cut_short = good;
    cut_short.resize(good.size() - 1);
    Blob trailing = good;
    trailing.push_back(0);
    struct Case {
        const char* what;
        Blob blob;
        const char* corrupt;  // null: the short-buffer codec error
    };
    // A blob that ends too soon gives the codec's ShortBuffer error; a wrong version or flag, or a
    // byte too many, gives a Corrupt text. The count decides where the end is: {2, 0} is complete,
    // so a third byte is trailing.
    const Case cases[] = {
        {"empty", {}, nullptr},
        {"version only", {2}, nullptr},
        {"a slot cut short", {2, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, nullptr},
        {"the last value cut short", cut_short, nullptr},
        {"no slots and a byte more", {2, 0, 0}, "sync_record_meta.versions: trailing bytes"},
        {"a byte after the slots", trailing, "sync_record_meta.versions: trailing bytes"},
        {"version 1", {1, 0}, "sync_record_meta.versions: unknown version"},
        {"present flag 2", {2, 1, 2}, "sync_record_meta.versions: bad present flag"},
        {"base flag 2", bad_base, "sync_record_meta.versions: bad base flag"},
    };
    for (const auto& c : cases) {
        const auto decoded = meta::decode_versions(DocType::note(), c.blob);
        ASSERT_FALSE(decoded) << c.what;
        if (c.corrupt) {
            EXPECT_EQ(corrupt_text(decoded.error()), c.corrupt) << c.what;
        } else {
            const auto* codec = decoded.error().get_if<SyncError::Codec>();
            ASSERT_TRUE(codec) << c.what << ": " << decoded.error().debug();
            EXPECT_EQ(codec->error.kind, CodecError::Kind::ShortBuffer) << c.what;
        }
    }
}

TEST_F(SyncRecordMeta, a_saved_record_loads_back_whole) {
    auto record = sample_note(1);
    record.deleted = stamp_at(at_ms(9), 2);
    ok(meta::save(conn(), record));
    EXPECT_EQ(ok(meta::load(conn(), DocType::note(), rid(1))), record);
    // The kind is part of the key: the same id asked for as a category finds nothing.
    EXPECT_FALSE(ok(meta::load(conn(), DocType::category(), rid(1))));
    EXPECT_EQ(ok(meta::count(conn())), 1u);
    ok(meta::remove(conn(), DocType::note(), rid(1)));
    ok(meta::remove(conn(), DocType::note(), rid(1)));  // no row: no error
    EXPECT_EQ(ok(meta::count(conn())), 0u);
}

TEST_F(SyncRecordMeta, load_all_orders_by_id_then_kind_and_carries_marks) {
    ok(meta::save(conn(), record_of(DocType::note(), 3)));
    ok(meta::save(conn(), record_of(DocType::category(), 2)));
    ok(meta::save(conn(), record_of(DocType::note(), 2)));
    // rid(9) has no row. Marking it is no error and adds none, as the size of 3 below shows.
    const RecordKey carried[] = {{rid(3), DocType::note()}, {rid(9), DocType::note()}};
    ok(meta::mark_carried(conn(), carried, 40, 7'000));
    const RecordKey again[] = {{rid(3), DocType::note()}};
    // A row already marked keeps its first mark, so 40 and 7'000 stay and the 41 is not taken.
    ok(meta::mark_carried(conn(), again, 41, 8'000));

    const auto all = ok(meta::load_all(conn()));
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].first.id, rid(2));
    EXPECT_EQ(all[0].first.doc, DocType::note());
    EXPECT_EQ(all[1].first.doc, DocType::category());
    EXPECT_EQ(all[2].first.id, rid(3));
    EXPECT_FALSE(all[0].second);
    EXPECT_EQ(all[2].second, (meta::Carried{40, 7'000}));

    // A save clears the mark; a mark of an older layout has no time.
    ok(meta::save(conn(), record_of(DocType::note(), 3)));
    // docType 2 is the category row; its mark loads as 12 with no time. The note can take the 50
    // because the save above cleared its earlier mark.
    exec("UPDATE \"sync_record_meta\" SET \"carriedAtWatermark\" = 12 WHERE \"docType\" = 2");
    ok(meta::mark_carried(conn(), carried, 50, 9'000));
    const auto after = ok(meta::load_all(conn()));
    EXPECT_EQ(after[1].second, (meta::Carried{12, std::nullopt}));
    EXPECT_EQ(after[2].second, (meta::Carried{50, 9'000}));
}

TEST_F(SyncRecordMeta, strict_reads_fail_on_a_damaged_row_and_lenient_ones_pass_it_over) {
    auto deleted = record_of(DocType::note(), 1);
    deleted.deleted = stamp_at(at_ms(4));
    ok(meta::save(conn(), deleted));
    auto category = record_of(DocType::category(), 2);
    category.deleted = stamp_at(at_ms(5));
    category.slots[0] = slot(at_ms(3), RegisterValue::text("Work"));
    ok(meta::save(conn(), category));
    auto settings = record_of(DocType::settings(), 3);
    settings.deleted = stamp_at(at_ms(5));
    ok(meta::save(conn(), settings));
    const auto tombstones = ok(meta::tombstones_held(conn()));
    EXPECT_EQ(tombstones.size(), 2u);  // never the settings record

    struct Case {
        const char* what;
        const char* damage;
        const char* strict;
        bool slot_readable;  // the lenient slot read looks at the id and the versions only
    };
    // Where the strict text is null, just the failure of load_all is checked. x'0201' announces
    // one slot and ends before its flag.
    const Case cases[] = {
        {"a 23-byte delete stamp", "UPDATE \"sync_record_meta\" SET \"deletedStamp\" = substr(\"deletedStamp\", 1, 23)",
         "sync_record_meta.deletedStamp is not 24 bytes", true},
        {"an id that is no UUID", "UPDATE \"sync_record_meta\" SET \"recordID\" = 'x'", "sync_record_meta.recordID is not a UUID", false},
        {"versions that do not decode", "UPDATE \"sync_record_meta\" SET \"versions\" = x'0201'", nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        exec("SAVEPOINT each_case");
        // Damages the category alone, so the lenient reads still have the note to return.
        exec(std::string(c.damage) + " WHERE \"docType\" = 2");
        const auto strict = meta::load_all(conn());
        ASSERT_FALSE(strict);
        if (c.strict) {
            EXPECT_EQ(corrupt_text(strict.error()), c.strict);
        }
        EXPECT_TRUE(ok(meta::load_doc(conn(), DocType::category())).empty());
        EXPECT_EQ(ok(meta::load_doc(conn(), DocType::note())).size(), 1u);
        EXPECT_EQ(ok(meta::readable_slots(conn(), DocType::category(), 0)).size(), c.slot_readable ? 1u : 0u);
        // tombstones_held needs the id and the delete stamp but not the versions, so the category
        // drops out in the first two cases and still counts in the third.
        EXPECT_EQ(ok(meta::tombstones_held(conn())).size(), c.strict == nullptr ? 2u : 1u);
        exec("ROLLBACK TO each_case; RELEASE each_case");
    }
    EXPECT_TRUE(ok(meta::load(conn(), DocType::category(), rid(2))));
}

// The digest follows the stored record alone: marking the row leaves it the same, and so does
// saving equal content, although that save clears the mark again.
TEST_F(SyncRecordMeta, a_stored_digest_moves_with_every_column_the_record_is_read_from_and_not_with_its_mark) {
    const auto base = sample_note(1);
    ok(meta::save(conn(), base));
    const auto first = ok(meta::stored_digest(conn(), DocType::note(), rid(1)));
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(ok(meta::stored_digest(conn(), DocType::note(), rid(2))), std::nullopt) << "no row";
    const RecordKey key{rid(1), DocType::note()};
    ok(meta::mark_carried(conn(), std::span(&key, 1), 4, 5));
    EXPECT_EQ(ok(meta::stored_digest(conn(), DocType::note(), rid(1))), first) << "the carried mark is not the record";
    ok(meta::save(conn(), base));
    EXPECT_EQ(ok(meta::stored_digest(conn(), DocType::note(), rid(1))), first) << "saved again as it was";

    struct Case {
        const char* what;
        void (*change)(RecordMeta&);
    };
    const Case cases[] = {
        {"created", [](RecordMeta& r) { r.created += 1; }},
        {"deleted", [](RecordMeta& r) { r.deleted = stamp_at(at_ms(12)); }},
        {"a value", [](RecordMeta& r) { r.slots[1]->value = RegisterValue::text("hellO"); }},
        {"a stamp", [](RecordMeta& r) { r.slots[6]->stamp.hlc += 1; }},
    };
    for (const auto& c : cases) {
        // Starts again from base, so a difference comes from this one change and not from an
        // earlier case.
        auto changed = base;
        c.change(changed);
        ok(meta::save(conn(), changed));
        EXPECT_NE(ok(meta::stored_digest(conn(), DocType::note(), rid(1))), first) << c.what;
    }
}

TEST_F(SyncRecordMeta, load_doc_reads_one_kind_in_id_order) {
    // Saved out of order, so the id order must come from the read.
    for (int id : {3, 1, 2}) ok(meta::save(conn(), record_of(DocType::category(), id)));
    ok(meta::save(conn(), record_of(DocType::note(), 0)));
    const auto read = ok(meta::load_doc(conn(), DocType::category()));
    ASSERT_EQ(read.size(), 3u);
    EXPECT_EQ(read[0].id, rid(1));
    EXPECT_EQ(read[2].id, rid(3));
    // Text in an integer column is an SQL error, which load_doc does not pass over as it does
    // contents that fail to parse.
    exec("UPDATE \"sync_record_meta\" SET \"createdMS\" = 'soon' WHERE \"recordID\" = '" + uuid_text(2) + "'");
    EXPECT_TRUE(failure(meta::load_doc(conn(), DocType::category())).is<SyncError::Sql>());
}

TEST_F(SyncRecordMeta, load_fails_on_a_short_delete_stamp) {
    auto record = record_of(DocType::note(), 1);
    record.deleted = stamp_at(at_ms(4));
    ok(meta::save(conn(), record));
    // One byte instead of 24: the load of a single record is as strict here as load_all.
    exec("UPDATE \"sync_record_meta\" SET \"deletedStamp\" = x'00'");
    EXPECT_EQ(corrupt_text(failure(meta::load(conn(), DocType::note(), rid(1)))),
              "sync_record_meta.deletedStamp is not 24 bytes");
}

TEST_F(SyncRecordMeta, readable_slots_maps_the_present_slots_of_one_tag) {
    ok(meta::save(conn(), sample_note(1)));
    ok(meta::save(conn(), record_of(DocType::note(), 2)));
    // Record 2 has no slot 1 and so no entry in the map. A tag past the kind's registers gives an
    // empty map and no error.
    const auto slots = ok(meta::readable_slots(conn(), DocType::note(), 1));
    ASSERT_EQ(slots.size(), 1u);
    EXPECT_EQ(slots.at(rid(1)).value, RegisterValue::text("hello"));
    EXPECT_TRUE(ok(meta::readable_slots(conn(), DocType::note(), 200)).empty());
}

TEST_F(SyncRecordMeta, load_into_replaces_loaded_keys_and_leaves_the_others) {
    ok(meta::save(conn(), sample_note(1)));
    State state;
    // Both keys are in the state beforehand. The stored row replaces record 1 whole, while record
    // 2 has no row and keeps its 66.
    state.record_mut(DocType::note(), rid(1), 5);
    state.record_mut(DocType::note(), rid(2), 6).created = 66;
    const RecordKey keys[] = {{rid(1), DocType::note()}, {rid(2), DocType::note()}};
    ok(meta::load_into(conn(), state, keys));
    EXPECT_EQ(state.records.at(keys[0]), sample_note(1));
    EXPECT_EQ(state.records.at(keys[1]).created, 66);
    ok(meta::clear(conn()));
    EXPECT_EQ(ok(meta::count(conn())), 0u);
}

// More keys than one grouped read takes, of two kinds, some with no row:
// the state holds what loading each key in turn gives, and a damaged row
// among them fails the load as it fails `load`.
TEST_F(SyncRecordMeta, load_into_many_keys_gives_what_each_load_gives) {
    std::vector<RecordKey> keys;
    // Multiples of 3 are categories, and multiples of 5 stay unsaved, which leaves 150 - 30 = 120
    // rows. The other kind of each id is asked for as well, giving 300 keys, of which 180 have no
    // row.
    for (int id = 1; id <= 150; ++id) {
        const DocType doc = id % 3 == 0 ? DocType::category() : DocType::note();
        auto record = id % 2 == 0 ? sample_note(id) : record_of(doc, id);
        // Id 6, for one, becomes a category with a note's eight slots. The comparison below is
        // between two reads of the same row, so it holds whatever decoding drops.
        record.doc = doc;
        if (id % 5 != 0) ok(meta::save(conn(), record));
        keys.push_back(RecordKey{rid(id), doc});
        keys.push_back(RecordKey{rid(id), doc == DocType::note() ? DocType::category() : DocType::note()});
    }
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    State state;
    ok(meta::load_into(conn(), state, keys));
    std::size_t loaded = 0;
    for (const auto& key : keys) {
        const auto each = ok(meta::load(conn(), key.doc, key.id));
        const auto found = state.records.find(key);
        ASSERT_EQ(found != state.records.end(), each.has_value()) << key.id.text();
        if (!each) continue;
        EXPECT_EQ(found->second, *each);
        ++loaded;
    }
    // Guards against a comparison that passes because nothing was loaded.
    EXPECT_EQ(loaded, 120u);

    // 149 is a note, as 3 does not divide it, and was saved, as 5 does not either, so both loads
    // meet the damaged row.
    exec("UPDATE \"sync_record_meta\" SET \"versions\" = x'09' WHERE \"recordID\" = '" + rid(149).text() + "'");
    State damaged;
    EXPECT_FALSE(meta::load_into(conn(), damaged, keys));
    EXPECT_FALSE(meta::load(conn(), DocType::note(), rid(149)));
}

}  // namespace
}  // namespace quorvane_sync::testing
