// An op: one change to one record by one device at one stamp, either register
// writes or a delete, and its binary form, version 1 (big-endian throughout).
//
//   0   version (1)          27  record id, 36 characters
//   1   doc code             63  u16 write count (0 for a delete)
//   2   0 writes, 1 delete   65  the writes, back to back
//   3   hlc (8 bytes)
//   11  device (16 bytes)
//
// A write is its tag, a base flag with the base hlc when it is 1, a value tag
// (the value kind's position plus one) and the value bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "quorvane_support/result.hpp"
#include "quorvane_sync/codec_error.hpp"
#include "quorvane_sync/doc.hpp"
#include "quorvane_sync/hlc.hpp"
#include "quorvane_sync/identity.hpp"
#include "quorvane_sync/registers.hpp"

namespace quorvane_sync {

inline constexpr std::uint8_t kOpVersion = 1;
inline constexpr std::size_t kOpHeaderSize = 65;

struct RegisterWrite {
    std::uint8_t tag = 0;
    // The hlc of the write this one replaced on the writing device; none when
    // the register had no value there.
    std::optional<Hlc> base;
    RegisterValue value;

    friend bool operator==(const RegisterWrite&, const RegisterWrite&) = default;
};

struct Op {
    Hlc hlc = 0;
    DeviceId device;
    RecordId record;
    DocType doc;
    bool is_delete = false;              // a delete carries no writes
    std::vector<RegisterWrite> writes;  // at most one per tag

    Stamp stamp() const { return Stamp{hlc, device}; }

    // Never fails; a delete is written with no writes whatever `writes` holds.
    std::vector<std::uint8_t> encode() const;
    // The first failing check of the format gives the error.
    static quorvane_support::Result<Op, CodecError> decode(std::span<const std::uint8_t> bytes);

    friend bool operator==(const Op&, const Op&) = default;
};

// A reading position over a byte range that never reads past its end.
class ByteReader {
public:
    explicit ByteReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    std::size_t remaining() const noexcept { return bytes_.size() - at_; }
    std::size_t position() const noexcept { return at_; }

    // The next `count` bytes, or ShortBuffer when fewer are left.
    quorvane_support::Result<std::span<const std::uint8_t>, CodecError> take(std::size_t count);
    quorvane_support::Result<std::uint8_t, CodecError> u8();
    quorvane_support::Result<std::uint16_t, CodecError> u16();
    quorvane_support::Result<std::uint32_t, CodecError> u32();
    quorvane_support::Result<std::uint64_t, CodecError> u64();
    // A byte that must be 0 or 1 (BadFlag otherwise).
    quorvane_support::Result<bool, CodecError> flag();

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t at_ = 0;
};

void put_u16(std::vector<std::uint8_t>& out, std::uint16_t value);
void put_u32(std::vector<std::uint8_t>& out, std::uint32_t value);
void put_u64(std::vector<std::uint8_t>& out, std::uint64_t value);

// 36 bytes of UUID text: BadUuid when they are not one.
quorvane_support::Result<quorvane_storage::domain::Uuid, CodecError> read_uuid_text(ByteReader& reader);

// A value of the kind whose value tag is given (1-7), without the tag itself.
quorvane_support::Result<RegisterValue, CodecError> read_value(std::uint8_t value_tag,
                                                               ByteReader& reader);
// The value bytes, without the value tag.
void write_value(std::vector<std::uint8_t>& out, const RegisterValue& value);
// At least as many bytes as write_value writes of the value: what an encoder
// reserves so that its buffer grows once.
std::size_t value_size_bound(const RegisterValue& value) noexcept;

// A time field: a length byte, 0 for none, then the stored timestamp text;
// only texts that write back to the same bytes are accepted.
quorvane_support::Result<std::optional<Time>, CodecError> read_timestamp(ByteReader& reader);
// A time outside the years 0000-9999 cannot reach a register, so one here is
// a program defect.
void write_timestamp(std::vector<std::uint8_t>& out, const std::optional<Time>& at);

constexpr std::uint8_t value_tag_of(ValueKind kind) noexcept {
    return static_cast<std::uint8_t>(static_cast<std::uint8_t>(kind) + 1);
}

}  // namespace quorvane_sync
