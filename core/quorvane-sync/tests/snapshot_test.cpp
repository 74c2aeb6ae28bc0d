/*
 * Holds the snapshot and manifest codecs to their byte layout, their round trips and the exact
 * message each kind of bad input gives. The cases take two roads: a State is built, encoded and
 * read back, or one_note, slot and value_of lay the bytes out by hand, so the decoder is tested
 * against the layout and not just against its own encoder. Mutated inputs from fixed seeds then
 * look for bytes that decode but do not survive a second pass. The spool cases put the same bytes
 * in a Spool and expect the answer Snapshot::decode gives.
 */
#include "quorvane_sync/snapshot.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <limits>
#include <random>
#include <variant>

#include "mutation_inputs.hpp"
#include "quorvane_sync/merge.hpp"
#include "quorvane_sync/op.hpp"
#include "quorvane_sync/snapshot_spool.hpp"

namespace snapshot_codec_tests {

using namespace quorvane_sync;
using namespace quorvane_sync::snapshot;
using Bytes = std::vector<std::uint8_t>;
using quorvane_support::Result;

const char* const kNote = "3F2504E0-4F89-11D3-9A0C-0305E82C3301";
const char* const kCat = "0B6F8E5A-1C2D-4E3F-8A9B-0C1D2E3F4A5B";
const char* const kDev = "AAAAAAAA-0000-0000-0000-000000000001";

RecordId rid(const char* t) { return *RecordId::parse(t); }
Stamp stamp(Hlc h) { return Stamp{h, *DeviceId::parse(kDev)}; }

// The slot number fixes the kind of a value, since the kind is not written beside it: a note holds
// text at 1, a due date at 3 and a boolean at 6. Between them the records have a base and no base,
// a delete stamp and none, and a settings record with no slot set, so a round trip meets the
// optional parts both present and absent. The newest stamp is 92, which the max_stamp check relies
// on.
State rich_state() {
    State state;
    auto& note = state.record_mut(DocType::note(), rid(kNote), 1'700'000'000'123);
    note.slots[1] = RegisterSlot{Hlc{5}, stamp(90), RegisterValue::text("body")};
    note.slots[3] = RegisterSlot{std::nullopt, stamp(91),
                                 RegisterValue::due({quorvane_storage::domain::decode_timestamp(
                                                         "2025-03-04 09:05:00.250"),
                                                     true})};
    note.slots[6] = RegisterSlot{std::nullopt, stamp(92), RegisterValue::boolean(true)};
    note.deleted = stamp(80);
    auto& cat = state.record_mut(DocType::category(), rid(kCat), 0);
    cat.slots[3] = RegisterSlot{std::nullopt, stamp(70), RegisterValue::integer(-3)};
    state.record_mut(DocType::settings(), RecordId::settings_singleton(), 10);
    state.add_conflict({derive_copy_id(rid(kNote), stamp(60)), rid(kNote), stamp(60), "lost"});
    return state;
}

TEST(Snapshot, SizesOfAnEmptyStateAndOfANoteWithEmptySlots) {
    Snapshot empty{State{}, 7, 9};
    const auto bytes = empty.encode();
    // 1 version byte, two 64-bit numbers (16), two 32-bit counts (8) and 7 bytes of slot counts:
    // the number of document types, then a code and a count for each of the three. 1 + 16 + 8 + 7
    // = 32.
    EXPECT_EQ(bytes.size(), 32u);
    auto decoded = Snapshot::decode(bytes);
    ASSERT_TRUE(decoded) << decoded.error().message();
    EXPECT_EQ(decoded->generation, 7u);
    EXPECT_EQ(decoded->watermark, 9u);
    EXPECT_TRUE(decoded->state.records.empty());

    Snapshot one;
    one.state.record_mut(DocType::note(), rid(kNote), 1'000);
    // The 32 header bytes are not part of this encoding. The record takes 85 bytes (code 1, id 36,
    // length 1, creation time 23, delete stamp 24) and each of its 8 empty slots 37 (stamp 24,
    // flag 1, base 8, value length 4): 85 + 8 * 37 = 381.
    EXPECT_EQ(canonical_encoding(one.state).size(), 381u);
    // With neither a slot nor a delete there is no stamp to report, so the result is empty and not
    // a zero stamp.
    EXPECT_FALSE(Snapshot::max_stamp(one.state));
}

TEST(Snapshot, EncodeDecodeEncodeIsIdentical) {
    const Snapshot snapshot{rich_state(), 3, 44};
    const auto bytes = snapshot.encode();
    auto decoded = Snapshot::decode(bytes);
    ASSERT_TRUE(decoded) << decoded.error().message();
    EXPECT_EQ(decoded->state, snapshot.state);
    EXPECT_EQ(decoded->encode(), bytes);
    EXPECT_EQ(Snapshot::max_stamp(snapshot.state), stamp(92));

    // A delete stamp counts towards the maximum even when no slot is set; a maximum taken over
    // slots alone would come out empty here.
    State only_deleted;
    only_deleted.record_mut(DocType::note(), rid(kNote), 0).deleted = stamp(5);
    EXPECT_EQ(Snapshot::max_stamp(only_deleted), stamp(5));
}

// Only the years 0000-9999 have a stored creation time, and a reader refuses
// a record without one: no record may make a whole snapshot unreadable.
TEST(Snapshot, CreationTimesBeyondTheCalendarStayReadable) {
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
    // The left value goes into the record and the right one must come back. One millisecond past
    // the calendar reads as its last instant, and a time below its start as 0.
    const struct {
        std::int64_t created;
        std::int64_t decoded;
    } cases[] = {
        {kLastCalendarMs, kLastCalendarMs},
        {kLastCalendarMs + 1, kLastCalendarMs},
        {kMax, kLastCalendarMs},
        {kFirstCalendarMs - 1, 0},  // the reader counts times before 1970 as 1970
        {kMin, 0},
    };
    for (const auto& c : cases) {
        Snapshot snapshot;
        snapshot.state.record_mut(DocType::note(), rid(kNote), c.created);
        auto decoded = Snapshot::decode(snapshot.encode());
        ASSERT_TRUE(decoded) << c.created << ": " << decoded.error().message();
        EXPECT_EQ(decoded->state.records.begin()->second.created, c.decoded) << c.created;
    }

    // A device whose clock stands in year 10000 or later (stamps run to
    // 2^48 - 1 ms), with a creation time further ahead still: the merged
    // note counts as made at the last instant of the calendar.
    const Hlc far = (kGreatestPhysicalMs - 5) << 16;
    Snapshot merged;
    // An Hlc keeps its milliseconds above the low 16 bits, hence the shift in `far`. The creation
    // time travels as one more field of the op, under kCreatedTag, and here asks for the greatest
    // 64-bit value.
    merge_into(merged.state,
               std::vector<Op>{Op{far, *DeviceId::parse(kDev), rid(kNote), DocType::note(), false,
                                  {{1, std::nullopt, RegisterValue::text("ahead")},
                                   {kCreatedTag, std::nullopt, RegisterValue::integer(kMax)}}}});
    // The limit already shows in the merged state, before any encoding. Were it applied only while
    // encoding, the decoded state would differ from the merged one and the equality below would
    // fail.
    EXPECT_EQ(merged.state.records.begin()->second.created, kLastCalendarMs);
    const auto bytes = merged.encode();
    auto decoded = Snapshot::decode(bytes);
    ASSERT_TRUE(decoded) << decoded.error().message();
    EXPECT_EQ(decoded->state, merged.state);
    EXPECT_EQ(decoded->encode(), bytes);
}

// A snapshot of one note whose slots are given raw, under a header that lists
// `note_slots` for notes.
Bytes one_note(std::uint8_t note_slots, const std::vector<Bytes>& slots, std::uint8_t code = 1,
               std::string created = "2025-01-01 00:00:00.000") {
    // The framing version comes first, then two 64-bit numbers, then the counts: one record and no
    // conflict copy.
    Bytes out{1};
    put_u64(out, 1);
    put_u64(out, 2);
    put_u32(out, 1);
    put_u32(out, 0);
    // Three document types follow, each as a code and its slot count. Only the count for notes
    // varies; 5 and 7 are what categories and settings have.
    out.insert(out.end(), {3, 1, note_slots, 2, 5, 3, 7});
    out.push_back(code);
    // 36 characters are copied, so the terminating zero of the literal stays out. The length of
    // `created` has to fit the single byte written next.
    out.insert(out.end(), kNote, kNote + 36);
    out.push_back(static_cast<std::uint8_t>(created.size()));
    out.insert(out.end(), created.begin(), created.end());
    // These 24 bytes fill the place of the delete stamp, between the creation time and the first
    // slot.
    out.insert(out.end(), 24, 0);
    for (const auto& slot : slots) out.insert(out.end(), slot.begin(), slot.end());
    return out;
}

// Order matters here: stamp, base flag, base, value length, value. The base takes its 8 bytes even
// when the flag is 0, so the length always stands at the same offset, 33 bytes into the slot.
Bytes slot(const Bytes& value, std::uint8_t flag = 0, Hlc hlc = 0x10000) {
    Bytes out;
    const auto s = stamp(hlc).bytes();
    out.insert(out.end(), s.begin(), s.end());
    out.push_back(flag);
    put_u64(out, 0);
    put_u32(out, static_cast<std::uint32_t>(value.size()));
    out.insert(out.end(), value.begin(), value.end());
    return out;
}

// The slot still carries a stamp; it is the value length of 0 that makes it read as empty.
Bytes empty_slot() { return slot({}); }

Bytes value_of(const RegisterValue& v) {
    Bytes out;
    write_value(out, v);
    return out;
}

TEST(Snapshot, HeaderCountsSkipNewerSlotsAndLeaveMissingOnesEmpty) {
    std::vector<Bytes> nine(8, empty_slot());
    nine[6] = slot(value_of(RegisterValue::boolean(true)));
    // The length prefix is what lets the reader step over this slot: it need not know the kind of
    // the value to find the next record.
    nine.push_back(slot(Bytes{1, 2, 3}));  // a register this version does not know
    auto decoded = Snapshot::decode(one_note(9, nine));
    ASSERT_TRUE(decoded) << decoded.error().message();
    const auto& record = decoded->state.records.begin()->second;
    ASSERT_EQ(record.slots.size(), 8u);
    ASSERT_TRUE(record.slots[6]);
    EXPECT_EQ(record.slots[6]->value, RegisterValue::boolean(true));

    std::vector<Bytes> six(6, empty_slot());
    six[0] = slot(value_of(RegisterValue::integer(2)));
    // The header says six, so the reader stops after six slots, yet the record still gets the
    // eight its schema has. Slots 6 and 7 were never in the bytes and must come out empty.
    decoded = Snapshot::decode(one_note(6, six));
    ASSERT_TRUE(decoded) << decoded.error().message();
    const auto& short_record = decoded->state.records.begin()->second;
    ASSERT_EQ(short_record.slots.size(), 8u);
    EXPECT_TRUE(short_record.slots[0]);
    EXPECT_FALSE(short_record.slots[6]);
    EXPECT_FALSE(short_record.slots[7]);
    // A stamped slot with no value bytes stays empty.
    EXPECT_FALSE(short_record.slots[1]);
}

// Each input breaks one rule, and the message shows which check caught it. Two bytes are enough
// for the version case because the version is judged before the rest of the header is read.
TEST(Snapshot, MalformedSnapshotsGiveTheFirstFailingCheck) {
    const std::vector<Bytes> empties(8, empty_slot());
    auto with_slot = [&](std::size_t at, Bytes s) {
        auto slots = empties;
        slots[at] = std::move(s);
        return one_note(8, slots);
    };
    // Text is a 32-bit length and its bytes, so "ab" takes 6. The slot will declare 8, the text
    // ends after 6, and the 2 left over must be refused even though the slot's own length is
    // consistent.
    Bytes text_with_extra = value_of(RegisterValue::text("ab"));
    text_with_extra.insert(text_with_extra.end(), {0, 0});
    Bytes cut = one_note(8, empties);
    // The last slot is empty, so the byte removed belongs to its 4-byte value length.
    cut.pop_back();
    Bytes extra = one_note(8, empties);
    extra.push_back(0);
    struct Case {
        const char* what;
        Bytes bytes;
        const char* message;
    };
    const Case cases[] = {
        {"empty", {}, "snapshot ended inside a field"},
        {"version 2", {2, 0}, "snapshot framing version 2 is not readable"},
        {"short header", {1, 0, 0}, "snapshot ended inside a field"},
        {"doc code 4", one_note(8, empties, 4), "snapshot carries document type 4"},
        {"two fraction digits", one_note(8, empties, 1, "2025-01-01 00:00:00.00"),
         "snapshot carries a malformed createdAt"},
        {"empty createdAt", one_note(8, empties, 1, ""), "snapshot carries a malformed createdAt"},
        {"base flag 2", with_slot(0, slot(value_of(RegisterValue::integer(1)), 2)),
         "snapshot value: a boolean flag held 2, which is neither 0 nor 1"},
        {"text with two extra bytes", with_slot(1, slot(text_with_extra)),
         "snapshot has trailing bytes"},
        {"value short of its kind", with_slot(0, slot(Bytes{0, 0, 1})),
         "snapshot ended inside a field"},
        {"text not utf-8", with_slot(1, slot(Bytes{0, 0, 0, 1, 0xFF})),
         "snapshot value: not UTF-8"},
        {"cut in the last slot", cut, "snapshot ended inside a field"},
        {"a byte after the state", extra, "snapshot has trailing bytes"},
    };
    for (const auto& c : cases) {
        auto decoded = Snapshot::decode(c.bytes);
        ASSERT_FALSE(decoded) << c.what;
        EXPECT_EQ(decoded.error().message(), c.message) << c.what;
    }
}

// `sealed` gives the declared size of each sealed chunk, which is 16 bytes more than its
// plaintext: 1,016 stands for a full chunk of 1,000. The digests stay zero, as the shape does not
// depend on them.
SnapshotManifest manifest(std::uint32_t chunk_size, std::uint64_t total,
                          std::vector<std::uint32_t> sealed) {
    SnapshotManifest m{4, 5, total, chunk_size, {}};
    for (auto s : sealed) m.chunks.push_back({s, {}});
    return m;
}

// With n chunks the total must lie above (n - 1) * chunk_size and not exceed n * chunk_size. For
// 2,500 bytes in chunks of 1,000 that means three chunks, the last with 2,500 - 2,000 = 500 bytes
// and so 516 sealed. The "totalling 3000" in two messages is 3 * 1,000, the room in the chunks,
// and not the sum of the declared sizes.
TEST(SnapshotManifest, ShapeFollowsTheChunkGeometry) {
    struct Case {
        SnapshotManifest manifest;
        const char* message;  // "" when the shape holds
    };
    const Case cases[] = {
        {manifest(1'000, 2'500, {1'016, 1'016, 516}), ""},
        {manifest(1'000, 3'000, {1'016, 1'016, 1'016}), ""},
        {manifest(1'000, 3'001, {1'016, 1'016, 517}),
         "snapshot manifest declares 3001 plaintext bytes over chunks totalling 3000"},
        {manifest(1'000, 2'000, {1'016, 1'016, 16}),
         "snapshot manifest declares 2000 plaintext bytes over chunks totalling 3000"},
        {manifest(1'000, 2'500, {1'016, 1'000, 516}),
         "snapshot chunk 1 is 1016 bytes; the manifest declares 1000"},
        {manifest(1'000, 2'500, {1'016, 1'016, 1'016}),
         "snapshot chunk 2 is 516 bytes; the manifest declares 1016"},
        {manifest(1'000, 0, {}), "snapshot has 0 chunks; the manifest declares 1"},
        {manifest(0, 10, {26}), "snapshot has 1 chunks; the manifest declares 1"},
    };
    for (const auto& c : cases) {
        auto shape = c.manifest.check_shape();
        // Encoding does not check the shape, so a bad manifest can be written here; decoding must
        // then refuse it with the message check_shape gives.
        auto decoded = SnapshotManifest::decode(c.manifest.encode());
        if (*c.message == '\0') {
            EXPECT_TRUE(shape) << shape.error().message();
            ASSERT_TRUE(decoded);
            EXPECT_EQ(*decoded, c.manifest);
        } else {
            ASSERT_FALSE(shape) << c.message;
            EXPECT_EQ(shape.error().message(), c.message);
            ASSERT_FALSE(decoded);
            EXPECT_EQ(decoded.error().message(), c.message);
        }
    }
}

TEST(SnapshotManifest, MalformedManifestsGiveTheFirstFailingCheck) {
    auto good = manifest(1'000, 2'500, {1'016, 1'016, 516});
    // A nonzero last byte in the middle digest makes the final equality notice a digest that is
    // cut short or lands on another chunk.
    good.chunks[1].sha256[31] = 0xAB;
    const auto bytes = good.encode();
    // The chunk count fills bytes 29 to 32, after the version byte, three 64-bit numbers and the
    // 32-bit chunk size. No entries follow it, so getting the count message proves that the limit
    // is tested before any entry is read.
    Bytes too_many(bytes.begin(), bytes.begin() + 33);
    too_many[29] = 0x00;
    too_many[30] = 0x01;
    too_many[31] = 0x11;
    too_many[32] = 0x70;  // 70,000
    Bytes cut(bytes.begin(), bytes.end() - 1);
    Bytes extra = bytes;
    extra.push_back(0);
    Bytes version = bytes;
    version[0] = 3;
    struct Case {
        Bytes bytes;
        const char* message;
    };
    const Case cases[] = {
        {{}, "snapshot ended inside a field"},
        {version, "snapshot manifest version 3 is not readable"},
        {Bytes(bytes.begin(), bytes.begin() + 32), "snapshot ended inside a field"},
        {too_many, "snapshot has 70000 chunks; the manifest declares 65536"},
        {cut, "snapshot ended inside a field"},
        {extra, "snapshot has trailing bytes"},
    };
    for (const auto& c : cases) {
        auto decoded = SnapshotManifest::decode(c.bytes);
        ASSERT_FALSE(decoded) << c.message;
        EXPECT_EQ(decoded.error().message(), c.message);
    }
    auto decoded = SnapshotManifest::decode(bytes);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, good);
}

TEST(SnapshotMutation, EveryMutatedSnapshotAndManifestDecodesOrFails) {
    const Bytes snapshot_seed = Snapshot{rich_state(), 3, 44}.encode();
    const Bytes manifest_seed = manifest(1'000, 2'500, {1'016, 1'016, 516}).encode();
    // The seed is fixed, so the index in a failure message leads back to the same input. Both
    // mutations draw from this one generator, and adding or dropping a draw changes the inputs
    // after it.
    std::mt19937_64 rng(0x5EED0906);
    const std::size_t count = quorvane_sync::testing::fuzz_input_count();
    for (std::size_t i = 0; i < count; ++i) {
        const auto input = quorvane_sync::testing::mutate(snapshot_seed, rng);
        auto decoded = Snapshot::decode(input);
        if (decoded) {
            // Only the states are compared, not the bytes: decoding may normalise, for instance by
            // dropping slots it does not know or raising a time before 1970, and the second
            // encoding then differs from the input.
            auto again = Snapshot::decode(decoded->encode());
            ASSERT_TRUE(again) << "input " << i << ": " << again.error().message();
            ASSERT_EQ(again->state, decoded->state) << "input " << i;
        }
        const auto manifest_input = quorvane_sync::testing::mutate(manifest_seed, rng);
        auto m = SnapshotManifest::decode(manifest_input);
        if (m) {
            ASSERT_TRUE(m->check_shape());
            // A manifest has a single byte form, so what decodes must encode to exactly the input.
            ASSERT_EQ(m->encode(), manifest_input);
        }
    }
}

// The byte form written to a spool and read back through its window.
Result<Snapshot, std::variant<SnapshotError, SyncError>> decoded_from_spool(const Bytes& bytes) {
    // The checks are EXPECT because ASSERT returns without a value and cannot be used in a
    // function that returns one.
    auto spool = Spool::open();
    EXPECT_TRUE(spool);
    EXPECT_TRUE(spool->append(bytes));
    return Snapshot::decode_spooled(*spool);
}

TEST(SnapshotSpool, a_spooled_decode_answers_as_the_decode_of_the_same_bytes) {
    // Records whose fields straddle the reading window, one text longer than it.
    State large = rich_state();
    for (int n = 0; n < 300; ++n) {
        // 24 characters of prefix, 12 digits and the terminating zero make 37.
        char id[37];
        std::snprintf(id, sizeof id, "3F2504E0-4F89-11D3-9A0C-%012d", n);
        auto& note = large.record_mut(DocType::note(), rid(id), 1'700'000'000'000 + n);
        // Note 7 gets 3 MiB of text. The others get 9,000 + n bytes, so record lengths differ and
        // fields meet the window's edge at shifting places.
        note.slots[1] = RegisterSlot{std::nullopt, stamp(100 + n), RegisterValue::text(std::string(n == 7 ? 3u << 20 : 9'000u + n, 'q'))};
    }
    std::vector<Bytes> inputs = {Snapshot{rich_state(), 3, 44}.encode(), Snapshot{large, 5, 6}.encode(), {}, {2, 0},
                                 {1, 0, 0}};
    Bytes cut = inputs[1];
    cut.pop_back();
    Bytes extra = inputs[1];
    extra.push_back(0);
    inputs.push_back(cut);
    inputs.push_back(extra);
    std::mt19937_64 rng(0x5EED5B01);
    for (int i = 0; i < 200; ++i) inputs.push_back(quorvane_sync::testing::mutate(inputs[0], rng));

    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const auto whole = Snapshot::decode(inputs[i]);
        const auto spooled = decoded_from_spool(inputs[i]);
        ASSERT_EQ(static_cast<bool>(spooled), static_cast<bool>(whole)) << "input " << i;
        if (whole) {
            EXPECT_EQ(spooled->state, whole->state) << "input " << i;
            EXPECT_EQ(spooled->generation, whole->generation) << "input " << i;
            EXPECT_EQ(spooled->watermark, whole->watermark) << "input " << i;
        } else {
            // The error must be the codec's own. A SyncError here would mean that the spool
            // failed, not that the bytes were refused.
            const auto* error = std::get_if<SnapshotError>(&spooled.error());
            ASSERT_NE(error, nullptr) << "input " << i;
            EXPECT_EQ(*error, whole.error()) << "input " << i;
        }
    }
}

TEST(SnapshotSpool, a_spool_in_a_folder_leaves_no_file_there) {
    // The process id keeps test runs going on at the same time out of each other's folder.
    const auto folder = std::filesystem::temp_directory_path() / ("qv-spool-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    {
        auto spool = Spool::open(folder);
        ASSERT_TRUE(spool);
        ASSERT_TRUE(spool->append(Bytes{1, 2, 3, 4}));
        // Overwriting offset 1 turns 1 2 3 4 into 1 9 3 4, so three bytes from offset 1 are 9 3 4.
        // Three bytes from offset 2 would need a fifth byte, and the read fails as a whole instead
        // of returning two.
        ASSERT_TRUE(spool->write_at(1, Bytes{9}));
        Bytes read;
        ASSERT_TRUE(spool->read(1, 3, read));
        EXPECT_EQ(read, (Bytes{9, 3, 4}));
        EXPECT_FALSE(spool->read(2, 3, read)) << "a read past the end";
        EXPECT_TRUE(std::filesystem::is_empty(folder)) << "the file has no name while in use";
    }
    EXPECT_TRUE(Spool::open(folder / "missing")) << "a folder that cannot hold it falls back";
    std::filesystem::remove_all(folder);
}

}  // namespace snapshot_codec_tests
