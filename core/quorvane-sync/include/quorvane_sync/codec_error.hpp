// Why bytes did not decode as an op (or as a value inside a snapshot).
#pragma once

#include <cstdint>
#include <string>

#include "quorvane_sync/registers.hpp"

namespace quorvane_sync {

struct CodecError {
    enum class Kind {
        ShortBuffer,
        ImplausibleCount,
        UnknownVersion,
        UnknownOpKind,
        UnknownValueTag,
        BadFlag,
        BadUuid,
        BadTimestamp,
        BadUtf8,
        DeleteWithWrites,
        DuplicateRegister,
        TrailingBytes,
        ValueKindMismatch,
    };

    Kind kind = Kind::ShortBuffer;
    // ImplausibleCount: claimed; TrailingBytes: bytes left; the byte or tag
    // read for the variants that carry one; ValueKindMismatch: the register.
    std::uint64_t first = 0;
    // ImplausibleCount: the bytes remaining.
    std::uint64_t second = 0;
    ValueKind expected = ValueKind::Int;  // ValueKindMismatch
    ValueKind found = ValueKind::Int;     // ValueKindMismatch

    static CodecError of(Kind kind, std::uint64_t first = 0, std::uint64_t second = 0) {
        return CodecError{kind, first, second, ValueKind::Int, ValueKind::Int};
    }
    static CodecError mismatch(std::uint8_t tag, ValueKind expected, ValueKind found) {
        return CodecError{Kind::ValueKindMismatch, tag, 0, expected, found};
    }

    std::string message() const;
    // The variant name with its fields.
    std::string debug() const;

    friend bool operator==(const CodecError&, const CodecError&) = default;
};

}  // namespace quorvane_sync
