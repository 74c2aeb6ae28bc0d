/*
 * Pins the rules of the in-memory state: how records and conflict copies are keyed, when a deleted
 * record counts as live, which change dates it, and how the id of a conflict copy is derived. Most
 * cases build stamps from a small Hlc and one of two devices, kA sorting before kB, so that a tie
 * on the Hlc is settled by the device. The last test checks the domain labels as a table.
 */
#include "quorvane_sync/state.hpp"

#include <gtest/gtest.h>

#include <set>

#include "domain_labels.hpp"

namespace {

using namespace quorvane_sync;

RecordId rid(const char* text) { return *RecordId::parse(text); }
Stamp stamp(Hlc hlc, const char* device) { return Stamp{hlc, *DeviceId::parse(device)}; }

const char* const kA = "AAAAAAAA-0000-0000-0000-000000000000";
const char* const kB = "BBBBBBBB-0000-0000-0000-000000000000";
const char* const kNote = "3F2504E0-4F89-11D3-9A0C-0305E82C3301";

// The value is a filler: liveness and updated_at look at the stamps of the slots.
RegisterSlot slot_at(Stamp s) { return RegisterSlot{std::nullopt, std::move(s), RegisterValue::boolean(true)}; }

TEST(State, RecordMutInsertsOnceWithTheSchemaSlotCount) {
    State state;
    auto& first = state.record_mut(DocType::note(), rid(kNote), 500);
    // 400 differs from both creation times passed in, so the check below shows that a second call
    // neither resets the field nor lowers it to 100.
    first.created = 400;
    auto& again = state.record_mut(DocType::note(), rid(kNote), 100);
    EXPECT_EQ(&first, &again);
    EXPECT_EQ(again.created, 400);
    struct Case {
        DocType doc;
        std::size_t slots;
    };
    // The id is the same throughout, so records are told apart by document type as well. The note
    // case finds the record made above, which leaves 4 records and not 5. An unknown code is
    // accepted and gets no slots.
    for (const auto& c : {Case{DocType::note(), 8}, Case{DocType::category(), 5},
                          Case{DocType::settings(), 7}, Case{DocType::from_code(9), 0}}) {
        auto& record = state.record_mut(c.doc, rid(kNote), 1);
        EXPECT_EQ(record.slots.size(), c.slots) << c.doc.debug();
        EXPECT_EQ(record.doc, c.doc);
        EXPECT_FALSE(record.deleted);
    }
    EXPECT_EQ(state.records.size(), 4u);
    EXPECT_EQ(state.records.begin()->first.doc, DocType::note());
}

TEST(State, AddConflictKeepsTheLastCopyPerId) {
    State state;
    const auto copy_id = rid(kA);
    state.add_conflict({copy_id, rid(kNote), stamp(1, kA), "first"});
    state.add_conflict({copy_id, rid(kNote), stamp(2, kA), "second"});
    ASSERT_EQ(state.conflicts.size(), 1u);
    EXPECT_EQ(state.conflicts.at(copy_id).text, "second");
}

// A deleted record is live again only if some slot has a stamp strictly greater than the delete.
// Stamps compare by Hlc and then by device: (10, kB) beats (10, kA), while (9, kB) does not.
TEST(RecordMeta, LivenessComparesSlotsWithTheDeleteStamp) {
    struct Case {
        const char* what;
        std::optional<Stamp> deleted;
        std::vector<std::optional<RegisterSlot>> slots;
        bool live;
    };
    const Case cases[] = {
        {"never deleted, no slots", std::nullopt, {std::nullopt, std::nullopt}, true},
        {"deleted, all empty", stamp(10, kA), {std::nullopt, std::nullopt}, false},
        {"deleted, no slots at all", stamp(10, kA), {}, false},
        {"slot equal to the delete", stamp(10, kA), {std::nullopt, slot_at(stamp(10, kA))}, false},
        {"slot older", stamp(10, kA), {slot_at(stamp(9, kB))}, false},
        {"newer by device alone", stamp(10, kA), {std::nullopt, slot_at(stamp(10, kB))}, true},
        {"newer hlc", stamp(10, kB), {slot_at(stamp(11, kA))}, true},
    };
    for (const auto& c : cases) {
        RecordMeta record{rid(kNote), c.slots, c.deleted, 0, DocType::note()};
        EXPECT_EQ(record.is_live(), c.live) << c.what;
    }
}

// The result is the latest of the creation time, the slot stamps and the delete stamp, in
// milliseconds. A stamp gives its Hlc without the low 16 bits, so the 3 added to the second slot
// does not show.
TEST(RecordMeta, UpdatedAtIsTheNewestKnownChange) {
    const auto ms = [](std::uint64_t v) { return Time{std::chrono::milliseconds{v}}; };
    RecordMeta record{rid(kNote), {slot_at(stamp(Hlc{1'000} << 16, kA)), std::nullopt},
                      std::nullopt, 5'000, DocType::note()};
    EXPECT_EQ(record.updated_at(), ms(5'000));
    record.slots[1] = slot_at(stamp((Hlc{6'000} << 16) + 3, kB));
    EXPECT_EQ(record.updated_at(), ms(6'000));
    record.deleted = stamp(Hlc{7'000} << 16, kA);
    EXPECT_EQ(record.updated_at(), ms(7'000));
    record.deleted = stamp(kGreatestPhysicalMs << 16, kA);
    // When the newest stamp has no representable time the answer is empty; it does not fall back
    // to the slot at 6,000.
    EXPECT_FALSE(record.updated_at());
}

TEST(ConflictCopyId, IsStableVersionEightAndDependsOnEveryInput) {
    const auto id = derive_copy_id(rid(kNote), stamp(77, kA));
    EXPECT_EQ(id, derive_copy_id(rid(kNote), stamp(77, kA)));
    // SHA-256 of label, id text, big-endian hlc and device bytes, worked out apart.
    EXPECT_EQ(id.text(), "1A903AA9-06CB-8B5F-A2FA-12C7F4FB7C7F");
    // Each entry after the first changes one input: the Hlc, the device, the record. The set drops
    // equal ids, so a size of 4 means that every input counts.
    const std::set<std::string> ids = {
        id.text(),
        derive_copy_id(rid(kNote), stamp(78, kA)).text(),
        derive_copy_id(rid(kNote), stamp(77, kB)).text(),
        derive_copy_id(rid(kA), stamp(77, kA)).text(),
    };
    EXPECT_EQ(ids.size(), 4u);
    for (const auto& text : ids) {
        // In the text form of a UUID character 14 is the version and character 19 holds the
        // variant bits, which allow only 8, 9, A or B.
        EXPECT_EQ(text[14], '8') << text;
        EXPECT_NE(std::string("89AB").find(text[19]), std::string::npos) << text;
    }
}

// A label keeps hashes made for different purposes apart, which works only while no two are equal.
// The width is stored beside the text, so changing one without the other fails here.
TEST(DomainLabels, HaveTheirWidthsAreAsciiAndPairwiseDistinct) {
    for (std::size_t i = 0; i < labels::kAll.size(); ++i) {
        const auto& label = labels::kAll[i];
        EXPECT_EQ(label.text.size(), label.width) << label.text;
        for (char c : label.text) EXPECT_TRUE(c > 0x20 && c < 0x7F) << label.text;
        for (std::size_t j = i + 1; j < labels::kAll.size(); ++j) {
            EXPECT_NE(label.text, labels::kAll[j].text);
        }
    }
}

}  // namespace
