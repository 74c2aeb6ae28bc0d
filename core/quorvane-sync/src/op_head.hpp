// The head of an op's binary form: everything before its writes (version,
// doc code, delete flag, hlc, device, record id and write count), read
// without the writes themselves, so that a read of many waiting ops can
// learn which records they touch and at which stamps without holding their
// values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "quorvane_support/result.hpp"
#include "quorvane_sync/codec_error.hpp"
#include "quorvane_sync/doc.hpp"
#include "quorvane_sync/hlc.hpp"
#include "quorvane_sync/identity.hpp"
#include "quorvane_sync/op.hpp"

namespace quorvane_sync {

struct OpHead {
    Hlc hlc = 0;
    DeviceId device;
    RecordId record;
    DocType doc;
    bool is_delete = false;
    std::uint16_t write_count = 0;

    Stamp stamp() const { return Stamp{hlc, device}; }

    friend bool operator==(const OpHead&, const OpHead&) = default;
};

// The head of an op of `total` bytes whose first bytes are `head` (all of
// them, or at least the first kOpHeaderSize). The checks are Op::decode's
// own, in its order, up to the writes: a body that fails one of them fails
// Op::decode with the same error; one that passes may still fail in its
// writes.
quorvane_support::Result<OpHead, CodecError> decode_head(std::span<const std::uint8_t> head, std::size_t total);

}  // namespace quorvane_sync
