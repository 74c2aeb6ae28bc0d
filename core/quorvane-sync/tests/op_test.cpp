/*
 * Pins the byte format of an op and the errors its decoder gives. Well-formed ops are built with
 * sample_op() and taken through encode and decode, while raw_op() patches a valid header and
 * appends hand-written register writes to reach states the encoder wouldn't produce. The malformed
 * table checks which error comes first, and it runs decode_head() beside the whole decode so that
 * the two stay in step. Expected messages are compared in full, so rewording an error means
 * changing the tests here.
 */
#include "quorvane_sync/op.hpp"
#include "op_head.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <span>
#include <string>
#include <string_view>

namespace {

using namespace quorvane_sync;
using Bytes = std::vector<std::uint8_t>;

const char* const kRecord = "3F2504E0-4F89-11D3-9A0C-0305E82C3301";
const char* const kDevice = "0ABC0000-1111-2222-3333-444455556666";

// The text must be a valid stored timestamp, as the result is dereferenced without a check.
Time at_text(const char* text) { return *quorvane_storage::domain::decode_timestamp(text); }

Op sample_op(DocType doc, bool is_delete, std::vector<RegisterWrite> writes) {
    return Op{(std::uint64_t{1'700'000'000'000} << 16) + 3, *DeviceId::parse(kDevice),
              *RecordId::parse(kRecord), doc, is_delete, std::move(writes)};
}

// The 65 header bytes of an op with `count` writes, then `tail`.
Bytes raw_op(std::uint8_t doc, std::uint8_t kind, std::uint16_t count, const Bytes& tail = {}) {
    // Encoding an op without writes gives exactly the header, so the fixed offsets below are in
    // range and the tail starts at byte 65.
    Bytes out = sample_op(DocType::from_code(doc), false, {}).encode();
    // Set by hand so that a test can pair a delete with a nonzero count, or use an unknown kind
    // such as 5.
    out[2] = kind;
    // High byte first: a count of 2 becomes 0, 2. It needn't match the tail, which is how the
    // count errors are reached.
    out[63] = static_cast<std::uint8_t>(count >> 8);
    out[64] = static_cast<std::uint8_t>(count);
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
}

// The length prefix counts bytes, not characters, and the text isn't validated, so invalid UTF-8
// can be passed on purpose.
Bytes text_bytes(std::string_view text) {
    Bytes out;
    put_u32(out, static_cast<std::uint32_t>(text.size()));
    out.insert(out.end(), text.begin(), text.end());
    return out;
}

// The length is a single byte, so the text must stay within 255 bytes. The braces matter: they
// make a vector holding that one byte, where parentheses would make that many zero bytes.
Bytes time_field(std::string_view text) {
    Bytes out{static_cast<std::uint8_t>(text.size())};
    out.insert(out.end(), text.begin(), text.end());
    return out;
}

Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The flag and the time of a completion or alarm vary independently here: done with no time, and
// an alarm that is off but has one. Tag 255 comes before 254, so equality also shows that writes
// keep their given order and aren't sorted by tag.
TEST(OpCodec, EveryValueKindRoundTripsWithAndWithoutBases) {
    const auto cat = quorvane_storage::domain::Uuid::parse("0B6F8E5A-1C2D-4E3F-8A9B-0C1D2E3F4A5B");
    const Op op = sample_op(
        DocType::note(), false,
        {
            {0, std::nullopt, RegisterValue::integer(-2)},
            {1, Hlc{0xFFFFFFFFFFFFFFFF}, RegisterValue::text("héllo\nworld")},
            {2, Hlc{7}, RegisterValue::opt_uuid(cat)},
            {3, std::nullopt, RegisterValue::due({at_text("2025-03-04 09:05:00.250"), true})},
            {4, std::nullopt, RegisterValue::completion({true, std::nullopt})},
            {5, Hlc{1}, RegisterValue::alarm({false, at_text("0001-01-01 00:00:00.000")})},
            {6, std::nullopt, RegisterValue::boolean(true)},
            {255, std::nullopt, RegisterValue::integer(1'700'000'000'000)},
            {254, std::nullopt, RegisterValue::text("")},
        });
    const auto bytes = op.encode();
    auto decoded = Op::decode(bytes);
    ASSERT_TRUE(decoded) << decoded.error().message();
    EXPECT_EQ(*decoded, op);
    EXPECT_EQ(decoded->encode(), bytes);
    EXPECT_EQ(decoded->stamp(), op.stamp());
}

// The delete is given a write on purpose: encode() must drop it, leaving a count of zero and the
// bare 65-byte header.
TEST(OpCodec, SizesAndLayoutOfDeletesAndWrites) {
    const auto del = sample_op(DocType::category(), true,
                               {{0, std::nullopt, RegisterValue::text("ignored")}})
                         .encode();
    ASSERT_EQ(del.size(), 65u);
    EXPECT_EQ(del[0], 1);
    EXPECT_EQ(del[1], 2);
    EXPECT_EQ(del[2], 1);
    // One version byte, the doc kind, the op kind and an 8-byte hlc put the device at 3 + 8 = 11.
    // It takes 16 raw bytes, so the record starts at 27; that is stored as 36 characters of text
    // and ends at 63, where the count begins.
    EXPECT_EQ(del[11], 0x0A);  // the device's first byte
    EXPECT_EQ(del[12], 0xBC);
    EXPECT_EQ(std::string(del.begin() + 27, del.begin() + 63), kRecord);
    EXPECT_EQ(del[63], 0);
    EXPECT_EQ(del[64], 0);
    auto decoded = Op::decode(del);
    ASSERT_TRUE(decoded);
    EXPECT_TRUE(decoded->is_delete);
    EXPECT_TRUE(decoded->writes.empty());

    const auto one_bool =
        sample_op(DocType::note(), false, {{6, std::nullopt, RegisterValue::boolean(false)}});
    // 65 header bytes plus four: register tag, base flag, value tag and the bool itself.
    EXPECT_EQ(one_bool.encode().size(), 69u);
}

TEST(OpCodec, UnknownDocKindsPassThroughUnchecked) {
    const Bytes write_a{0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 5};       // tag 0, Int 5
    // Base flag 1 is followed by eight base bytes, here 9, then the value tag and the value.
    const Bytes write_b{0, 1, 0, 0, 0, 0, 0, 0, 0, 9, 2, 1};    // tag 0 again, Bool
    const Bytes write_c{3, 0, 3, 0, 0, 0, 0};                  // tag 3, empty Text
    const auto bytes = raw_op(9, 0, 2, write_a + write_c);
    auto decoded = Op::decode(bytes);
    ASSERT_TRUE(decoded) << decoded.error().message();
    EXPECT_EQ(decoded->doc.code(), 9);
    EXPECT_FALSE(decoded->doc.is_known());
    EXPECT_EQ(decoded->encode(), bytes);

    // The tag alone decides what a duplicate is: the second write differs in base and value kind
    // and is still refused. This holds even for a doc kind with no known schema.
    auto twice = Op::decode(raw_op(9, 0, 2, write_a + write_b));
    ASSERT_FALSE(twice);
    EXPECT_EQ(twice.error().message(), "register 0 was written twice in one op");
}

// The rows pin precedence as well as wording. A lone byte 2 is an unknown version, not a short
// buffer, and op kind 5 is refused although the header stops right after it.
TEST(OpCodec, EachMalformedInputGivesTheFirstFailingCheck) {
    const Bytes bool_write{6, 0, 2, 1};
    const Bytes base_flag_two{6, 2, 2, 1};
    struct Case {
        const char* what;
        Bytes bytes;
        const char* message;
    };
    Bytes truncated = raw_op(1, 1, 0);
    truncated.pop_back();
    Bytes version_two = raw_op(1, 0, 0);
    version_two[0] = 2;
    Bytes bad_record = raw_op(1, 0, 0);
    // The record's first hyphen: the id starts at byte 27 and its first group has eight digits.
    bad_record[27 + 8] = 'x';
    Bytes bad_utf8_record = raw_op(1, 0, 0);
    // 0xFF never occurs in UTF-8. In the record id this gives the same error as a malformed UUID,
    // while in a text value it gives "not UTF-8".
    bad_utf8_record[28] = 0xFF;
    // A row needs every check before its own to pass. For "base cut short", the seven tail bytes
    // get past the count check, then flag 1 calls for eight base bytes and only five are left.
    const Case cases[] = {
        {"empty", {}, "the buffer ended mid-value"},
        {"version two even when short", {2}, "unknown op version 2"},
        {"version two", version_two, "unknown op version 2"},
        {"two bytes", {1, 1}, "the buffer ended mid-value"},
        {"op kind five before length", {1, 1, 5}, "unknown op kind 5"},
        {"64 bytes", truncated, "the buffer ended mid-value"},
        {"record id not a uuid", bad_record, "not a hyphenated UUID"},
        {"record id not utf-8", bad_utf8_record, "not a hyphenated UUID"},
        {"count with nothing after", raw_op(1, 0, 1),
         "a count claimed 1 entries with only 0 bytes left"},
        {"count at its maximum", raw_op(1, 0, 0xFFFF, bool_write),
         "a count claimed 65535 entries with only 4 bytes left"},
        {"base flag two", raw_op(1, 0, 1, base_flag_two),
         "a boolean flag held 2, which is neither 0 nor 1"},
        {"base cut short", raw_op(1, 0, 1, Bytes{6, 1, 0, 0, 0, 0, 0}),
         "the buffer ended mid-value"},
        {"value tag eight", raw_op(1, 0, 1, Bytes{6, 0, 8, 0}), "unknown value tag 8"},
        {"value tag zero", raw_op(1, 0, 1, Bytes{6, 0, 0, 0}), "unknown value tag 0"},
        {"bool holding three", raw_op(1, 0, 1, Bytes{6, 0, 2, 3}),
         "a boolean flag held 3, which is neither 0 nor 1"},
        {"text not utf-8", raw_op(1, 0, 1, Bytes{1, 0, 3} + text_bytes("\xC3\x28")),
         "not UTF-8"},
        {"text longer than the op", raw_op(1, 0, 1, Bytes{1, 0, 3, 0, 0, 0, 9, 'a'}),
         "the buffer ended mid-value"},
        {"opt uuid lower flag 2", raw_op(1, 0, 1, Bytes{2, 0, 4, 2}),
         "a boolean flag held 2, which is neither 0 nor 1"},
        {"opt uuid not a uuid",
         raw_op(1, 0, 1, Bytes{2, 0, 4, 1} + Bytes(36, 'A')),
         "not a hyphenated UUID"},
        {"two fraction digits",
         raw_op(1, 0, 1, Bytes{3, 0, 5, 1} + time_field("2025-03-04 09:05:00.25")),
         "not a stored timestamp"},
        {"zone suffix",
         raw_op(1, 0, 1, Bytes{3, 0, 5, 1} + time_field("2025-03-04 09:05:00.250Z")),
         "not a stored timestamp"},
        {"time text not utf-8",
         raw_op(1, 0, 1, Bytes{4, 0, 6, 1} + time_field("2025-03-04 09:05:00.25\xFF")),
         "not UTF-8"},
        {"int to a category's text", raw_op(2, 0, 1, Bytes{1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1}),
         "register 1 declares Text but the op carried Int"},
        {"text to a settings bool", raw_op(3, 0, 1, Bytes{4, 0, 3} + text_bytes("yes")),
         "register 4 declares Bool but the op carried Text"},
        {"delete with a write", raw_op(1, 1, 1, bool_write), "a delete carried register writes"},
        {"two trailing bytes", raw_op(1, 0, 1, bool_write + Bytes{0, 0}), "2 bytes after the op"},
        {"trailing after a delete", raw_op(1, 1, 0, Bytes{7}), "1 bytes after the op"},
    };
    int failed_in_head = 0;
    for (const auto& c : cases) {
        auto decoded = Op::decode(c.bytes);
        ASSERT_FALSE(decoded) << c.what;
        EXPECT_EQ(decoded.error().message(), c.message) << c.what;
        // The head read alone refuses what fails before the writes, with
        // the same error.
        const auto head = std::span<const std::uint8_t>(c.bytes).first(std::min(c.bytes.size(), kOpHeaderSize));
        // The full size goes in beside the clipped header because the count check needs it: for
        // "count at its maximum", 69 - 65 gives the 4 bytes left in the message.
        if (auto head_only = decode_head(head, c.bytes.size()); !head_only) {
            EXPECT_EQ(head_only.error().message(), c.message) << c.what;
            ++failed_in_head;
        }
    }
    // From "empty" to "count at its maximum"; every later case fails in its writes.
    EXPECT_EQ(failed_in_head, 10);
}

// Wherever the whole op decodes, the head read must give the same fields and stamp, including a
// count of zero for deletes.
TEST(OpCodec, TheHeadAloneReadsWhatTheWholeDecodeReads) {
    const RecordId category = *RecordId::parse("6B29FC40-CA47-1067-B31D-00DD010662DA");
    // The text makes the op far longer than its header, so a head read that needed the writes
    // would fail when given only 65 bytes.
    Op note_long = sample_op(DocType::note(), false,
                             {RegisterWrite{1, std::nullopt, RegisterValue::text(std::string(50'000, 'w'))},
                              RegisterWrite{6, 7, RegisterValue::boolean(true)}});
    Op category_edit = sample_op(DocType::category(), false, {RegisterWrite{1, 3, RegisterValue::text("Home")}});
    // sample_op() uses one fixed record id, so the category ops get another to show that the id is
    // read from the bytes.
    category_edit.record = category;
    Op category_delete = sample_op(DocType::category(), true, {});
    category_delete.record = category;
    const Op cases[] = {
        note_long,
        sample_op(DocType::note(), true, {}),
        category_edit,
        category_delete,
        sample_op(DocType::settings(), false, {RegisterWrite{4, std::nullopt, RegisterValue::boolean(false)}}),
        sample_op(DocType::from_code(9), false, {RegisterWrite{0, std::nullopt, RegisterValue::integer(5)}}),
    };
    for (const auto& op : cases) {
        const auto bytes = op.encode();
        const auto whole = Op::decode(bytes);
        ASSERT_TRUE(whole) << whole.error().message();
        const OpHead expected{whole->hlc, whole->device, whole->record, whole->doc, whole->is_delete,
                              static_cast<std::uint16_t>(whole->writes.size())};
        // Once with the header alone and once with the whole op, which must make no difference.
        // For a delete both lengths are 65.
        for (const std::size_t given : {kOpHeaderSize, bytes.size()}) {
            const auto head = decode_head(std::span<const std::uint8_t>(bytes).first(given), bytes.size());
            ASSERT_TRUE(head) << head.error().message();
            EXPECT_EQ(*head, expected) << "doc " << int(op.doc.code()) << ", " << given << " bytes given";
            EXPECT_EQ(head->stamp(), whole->stamp());
        }
    }
}

// Kinds are checked only for registers the schema declares. Tag 255 holds Text here and an Int in
// the round-trip test, and both decode; an Int in a category's register 1 is refused.
TEST(OpCodec, TagsOutsideTheSchemaCarryAnyKind) {
    const auto bytes = raw_op(1, 0, 2, Bytes{255, 0, 3} + text_bytes("x") + Bytes{8, 0, 2, 1});
    auto decoded = Op::decode(bytes);
    ASSERT_TRUE(decoded) << decoded.error().message();
    EXPECT_EQ(decoded->writes[0].value, RegisterValue::text("x"));
    EXPECT_EQ(decoded->writes[1].tag, 8);
}

}  // namespace
