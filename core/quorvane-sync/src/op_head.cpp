/*
 * Checks the fixed head of an encoded op field by field and returns the first failure as a
 * CodecError, or the parsed fields once the write count is plausible.
 */
#include "op_head.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace quorvane_sync {

using quorvane_support::fail;
using quorvane_support::Result;

Result<OpHead, CodecError> decode_head(std::span<const std::uint8_t> head, std::size_t total) {
    using Kind = CodecError::Kind;
    // A lambda, so the error is built only on the paths that return it.
    const auto too_short = [] { return CodecError::of(Kind::ShortBuffer); };
    if (total == 0 || head.empty()) return fail(too_short());
    if (head[0] != kOpVersion) return fail(CodecError::of(Kind::UnknownVersion, head[0]));
    // The version check comes first, so a one-byte input with a wrong version reports
    // UnknownVersion, not ShortBuffer. From here on head[1] and head[2] may be read.
    if (total < 3 || head.size() < 3) return fail(too_short());
    if (head[2] > 1) return fail(CodecError::of(Kind::UnknownOpKind, head[2]));
    if (total < 63) return fail(too_short());

    ByteReader reader(head);
    (void)QV_TRY(reader.take(3));
    const Hlc hlc = QV_TRY(reader.u64());
    std::array<std::uint8_t, 16> device_bytes{};
    const auto raw_device = QV_TRY(reader.take(16));
    std::copy(raw_device.begin(), raw_device.end(), device_bytes.begin());
    auto record = QV_TRY(read_uuid_text(reader));
    if (total < kOpHeaderSize) return fail(too_short());
    const std::uint16_t count = QV_TRY(reader.u16());
    const std::size_t remaining = total - kOpHeaderSize;
    // Dividing avoids multiplying an untrusted count. With 10 bytes remaining, 10 / 4 is 2, so a
    // count of 2 passes and 3 is refused.
    if (remaining / 4 < count) return fail(CodecError::of(Kind::ImplausibleCount, count, remaining));
    return OpHead{hlc, DeviceId::from_bytes(device_bytes), RecordId(std::move(record)), DocType::from_code(head[1]),
                  head[2] == 1, count};
}

}  // namespace quorvane_sync
