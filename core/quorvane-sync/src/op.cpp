/*
 * Turns sync ops into bytes and back, with big-endian numbers and a fixed-size header followed by
 * the register writes. Each write is a tag, a flag with an optional base clock, a value tag and
 * the value; read_value and write_value must agree on that last part byte for byte. Reads go
 * through ByteReader::take, which does the bounds check and moves the position, so a truncated op
 * ends in an error. Decoding also refuses second spellings of the same content, such as a flag
 * other than 0 or 1, a reworded time or trailing bytes.
 */
#include "quorvane_sync/op.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "quorvane_support/utf8.hpp"
#include "op_head.hpp"

namespace quorvane_sync {
namespace {

using quorvane_support::fail;
using quorvane_support::Result;

CodecError op_short() { return CodecError::of(CodecError::Kind::ShortBuffer); }

// Views the same memory without copying, so the text must not outlive the bytes it came from.
std::string_view op_text_view(std::span<const std::uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

void op_put_bytes(std::vector<std::uint8_t>& out, std::string_view text) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    out.insert(out.end(), bytes, bytes + text.size());
}

}  // namespace

// Takes exactly 36 bytes, with no length in front. Text that isn't UTF-8 and text that doesn't
// parse give the same BadUuid error.
Result<quorvane_storage::domain::Uuid, CodecError> read_uuid_text(ByteReader& reader) {
    auto bytes = QV_TRY(reader.take(36));
    const auto text = op_text_view(bytes);
    if (!quorvane_support::utf8::is_valid(text)) return fail(CodecError::of(CodecError::Kind::BadUuid));
    auto id = quorvane_storage::domain::Uuid::parse(text);
    if (!id) return fail(CodecError::of(CodecError::Kind::BadUuid));
    return std::move(*id);
}

// The count is compared with what remains, not added to the position, so a huge length from the
// input can't overflow. On failure the position stays where it was. The span points into the
// reader's input, which has to stay alive while it is used.
Result<std::span<const std::uint8_t>, CodecError> ByteReader::take(std::size_t count) {
    if (remaining() < count) return fail(op_short());
    auto out = bytes_.subspan(at_, count);
    at_ += count;
    return out;
}

Result<std::uint8_t, CodecError> ByteReader::u8() {
    auto b = QV_TRY(take(1));
    return b[0];
}

Result<std::uint16_t, CodecError> ByteReader::u16() {
    auto b = QV_TRY(take(2));
    // The high byte comes first: 0x01 0x02 reads as 258.
    return static_cast<std::uint16_t>((b[0] << 8) | b[1]);
}

Result<std::uint32_t, CodecError> ByteReader::u32() {
    auto b = QV_TRY(take(4));
    std::uint32_t v = 0;
    for (auto byte : b) v = (v << 8) | byte;
    return v;
}

Result<std::uint64_t, CodecError> ByteReader::u64() {
    auto b = QV_TRY(take(8));
    std::uint64_t v = 0;
    for (auto byte : b) v = (v << 8) | byte;
    return v;
}

Result<bool, CodecError> ByteReader::flag() {
    const std::uint8_t b = QV_TRY(u8());
    // Only 0 and 1 are accepted, so each truth value has one encoding; the error carries the byte
    // found.
    if (b > 1) return fail(CodecError::of(CodecError::Kind::BadFlag, b));
    return b == 1;
}

void put_u16(std::vector<std::uint8_t>& out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    // The counter must be signed, as the loop ends when it passes from 0 to -8. The value 258 goes
    // out as 0, 0, 1, 2.
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

void put_u64(std::vector<std::uint8_t>& out, std::uint64_t value) {
    for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// One length byte, then the time's text; length 0 means no time and nothing follows it.
Result<std::optional<Time>, CodecError> read_timestamp(ByteReader& reader) {
    const std::uint8_t length = QV_TRY(reader.u8());
    if (length == 0) return std::optional<Time>{};
    auto bytes = QV_TRY(reader.take(length));
    const auto text = op_text_view(bytes);
    if (!quorvane_support::utf8::is_valid(text)) return fail(CodecError::of(CodecError::Kind::BadUtf8));
    auto at = quorvane_storage::domain::decode_timestamp(text);
    if (!at) return fail(CodecError::of(CodecError::Kind::BadTimestamp));
    // The parsed time is written out again and must give the same text. A different spelling of
    // the same instant is refused, so one time can't travel as two byte sequences.
    auto again = quorvane_storage::domain::encode_timestamp(*at);
    if (!again || *again != text) return fail(CodecError::of(CodecError::Kind::BadTimestamp));
    return std::optional<Time>(*at);
}

// The inverse of read_timestamp. A time that has no text form ends the process, since the function
// has no way to return an error.
void write_timestamp(std::vector<std::uint8_t>& out, const std::optional<Time>& at) {
    if (!at) {
        out.push_back(0);
        return;
    }
    auto text = quorvane_storage::domain::encode_timestamp(*at);
    if (!text) {
        std::fputs("a register time lies outside the years 0000-9999\n", stderr);
        std::abort();
    }
    out.push_back(static_cast<std::uint8_t>(text->size()));
    op_put_bytes(out, *text);
}

// An unknown value tag has to fail, because without knowing the kind there is no telling where the
// value ends and the next write begins.
Result<RegisterValue, CodecError> read_value(std::uint8_t value_tag, ByteReader& reader) {
    switch (value_tag) {
        // The signed number travels as its 64-bit two's complement pattern: -1 is eight 0xFF
        // bytes.
        case 1: return RegisterValue::integer(static_cast<std::int64_t>(QV_TRY(reader.u64())));
        case 2: return RegisterValue::boolean(QV_TRY(reader.flag()));
        case 3: {
            const std::uint32_t length = QV_TRY(reader.u32());
            // The claimed length is checked against the bytes left before the string is built, so
            // a false length of 4 billion fails without allocating.
            auto bytes = QV_TRY(reader.take(length));
            const auto text = op_text_view(bytes);
            if (!quorvane_support::utf8::is_valid(text)) {
                return fail(CodecError::of(CodecError::Kind::BadUtf8));
            }
            return RegisterValue::text(std::string(text));
        }
        case 4: {
            if (!QV_TRY(reader.flag())) return RegisterValue::opt_uuid(std::nullopt);
            return RegisterValue::opt_uuid(QV_TRY(read_uuid_text(reader)));
        }
        case 5: {
            // The flag precedes the time in the bytes but follows it in the struct, so it is read
            // into a local first. Reading both inside the braces would take them in the wrong
            // order.
            const bool has_time = QV_TRY(reader.flag());
            return RegisterValue::due({QV_TRY(read_timestamp(reader)), has_time});
        }
        case 6: {
            const bool done = QV_TRY(reader.flag());
            return RegisterValue::completion({done, QV_TRY(read_timestamp(reader))});
        }
        case 7: {
            const bool enabled = QV_TRY(reader.flag());
            return RegisterValue::alarm({enabled, QV_TRY(read_timestamp(reader))});
        }
        default: return fail(CodecError::of(CodecError::Kind::UnknownValueTag, value_tag));
    }
}

// Writes the value alone; Op::encode puts the value tag before it. The std::get indexes rely on
// the variant's alternatives standing in the order used here, and a mismatch with kind() would
// throw.
void write_value(std::vector<std::uint8_t>& out, const RegisterValue& value) {
    switch (value.kind()) {
        case ValueKind::Int:
            put_u64(out, static_cast<std::uint64_t>(std::get<0>(value.value)));
            break;
        case ValueKind::Bool: out.push_back(std::get<1>(value.value) ? 1 : 0); break;
        case ValueKind::Text: {
            const auto& text = std::get<2>(value.value);
            put_u32(out, static_cast<std::uint32_t>(text.size()));
            op_put_bytes(out, text);
            break;
        }
        case ValueKind::OptUuid: {
            const auto& id = std::get<3>(value.value);
            out.push_back(id ? 1 : 0);
            if (id) op_put_bytes(out, id->text());
            break;
        }
        case ValueKind::Due: {
            const auto& due = std::get<4>(value.value);
            out.push_back(due.has_time ? 1 : 0);
            write_timestamp(out, due.date);
            break;
        }
        case ValueKind::Completion: {
            const auto& completion = std::get<5>(value.value);
            out.push_back(completion.done ? 1 : 0);
            write_timestamp(out, completion.completed_at);
            break;
        }
        case ValueKind::Alarm: {
            const auto& alarm = std::get<6>(value.value);
            out.push_back(alarm.enabled ? 1 : 0);
            write_timestamp(out, alarm.date);
            break;
        }
    }
}

// An upper limit used to reserve space, not the exact size. A text of 10 bytes gives 14, which is
// exact, while a boolean gives 8 and takes 1.
std::size_t value_size_bound(const RegisterValue& value) noexcept {
    // A time's text is a length byte and at most 255 bytes; every fixed
    // value fits in a few bytes besides.
    constexpr std::size_t kTimeBound = 256;
    switch (value.kind()) {
        case ValueKind::Text: return 4 + std::get<2>(value.value).size();
        case ValueKind::OptUuid: return 1 + 36;  // a flag, then the id's 36-character text
        case ValueKind::Due:
        case ValueKind::Completion:
        case ValueKind::Alarm: return 1 + kTimeBound;
        case ValueKind::Int:
        case ValueKind::Bool: break;
    }
    return 8;
}

std::vector<std::uint8_t> Op::encode() const {
    std::vector<std::uint8_t> out;
    std::size_t bound = kOpHeaderSize + record.text().size();
    if (!is_delete) {
        // The 11 covers what surrounds a value: 1 byte for the tag, 1 for the base flag, up to 8
        // for the base and 1 for the value tag.
        for (const auto& write : writes) bound += 11 + value_size_bound(write.value);
    }
    out.reserve(bound);
    out.push_back(kOpVersion);
    out.push_back(doc.code());
    out.push_back(is_delete ? 1 : 0);
    put_u64(out, hlc);
    const auto id = device.bytes();
    out.insert(out.end(), id.begin(), id.end());
    op_put_bytes(out, record.text());
    // A delete goes out with a count of 0 even if writes are filled in, because decode refuses a
    // delete that carries any.
    const std::size_t count = is_delete ? 0 : writes.size();
    put_u16(out, static_cast<std::uint16_t>(count));
    for (std::size_t i = 0; i < count; ++i) {
        const auto& write = writes[i];
        out.push_back(write.tag);
        out.push_back(write.base ? 1 : 0);
        if (write.base) put_u64(out, *write.base);
        out.push_back(value_tag_of(write.value.kind()));
        write_value(out, write.value);
    }
    return out;
}

Result<Op, CodecError> Op::decode(std::span<const std::uint8_t> bytes) {
    using Kind = CodecError::Kind;
    // The slice is cut to the bytes present, as first() must not be asked for more than the span
    // holds. The full size is passed along separately.
    auto head = QV_TRY(decode_head(bytes.first(std::min(bytes.size(), kOpHeaderSize)), bytes.size()));
    const std::uint16_t count = head.write_count;
    ByteReader reader(bytes);
    (void)QV_TRY(reader.take(kOpHeaderSize));

    Op op{head.hlc, head.device, std::move(head.record), head.doc, head.is_delete, {}};
    // The count comes from the input but has 16 bits, so at most 65535 entries are reserved before
    // the first write is read.
    op.writes.reserve(count);
    const auto schema = schema_of(op.doc);
    // One place for each possible tag byte, so the lookup needs no range check.
    std::array<bool, 256> seen{};
    for (std::uint16_t i = 0; i < count; ++i) {
        if (reader.remaining() < 2) return fail(op_short());
        const std::uint8_t tag = QV_TRY(reader.u8());
        const bool has_base = QV_TRY(reader.flag());
        std::optional<Hlc> base;
        if (has_base) base = QV_TRY(reader.u64());
        const std::uint8_t value_tag = QV_TRY(reader.u8());
        auto value = QV_TRY(read_value(value_tag, reader));
        // A tag past the end of this document type's schema skips the kind check and its write is
        // kept. A tag within the schema must carry the kind listed there.
        if (tag < schema.size() && schema[tag].kind != value.kind()) {
            return fail(CodecError::mismatch(tag, schema[tag].kind, value.kind()));
        }
        if (seen[tag]) return fail(CodecError::of(Kind::DuplicateRegister, tag));
        seen[tag] = true;
        op.writes.push_back(RegisterWrite{tag, base, std::move(value)});
    }
    // Checked after the writes have been read, so a malformed write in a delete is reported as its
    // own error first.
    if (op.is_delete && count > 0) return fail(CodecError::of(Kind::DeleteWithWrites));
    // The writes must use up the input exactly; a single byte left over refuses the whole op.
    if (reader.remaining() > 0) return fail(CodecError::of(Kind::TrailingBytes, reader.remaining()));
    return op;
}

}  // namespace quorvane_sync
