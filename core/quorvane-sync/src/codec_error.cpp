/*
 * Renders a codec error as text in two forms: message() builds a readable phrase and debug() gives
 * the kind's name with its fields. Both switch on kind, and kind alone decides what the shared
 * numeric slots first and second mean, so a slot is meaningless until kind has been looked at. The
 * two switches list the same kinds, and a new kind needs a case in both.
 */
#include "quorvane_sync/codec_error.hpp"

namespace quorvane_sync {

std::string CodecError::message() const {
    const auto n = [](std::uint64_t v) { return std::to_string(v); };
    switch (kind) {
        case Kind::ShortBuffer: return "the buffer ended mid-value";
        // Here first is the claimed entry count and second the bytes that were left: 500 and 12
        // give "a count claimed 500 entries with only 12 bytes left".
        case Kind::ImplausibleCount:
            return "a count claimed " + n(first) + " entries with only " + n(second) + " bytes left";
        case Kind::UnknownVersion: return "unknown op version " + n(first);
        case Kind::UnknownOpKind: return "unknown op kind " + n(first);
        case Kind::UnknownValueTag: return "unknown value tag " + n(first);
        case Kind::BadFlag: return "a boolean flag held " + n(first) + ", which is neither 0 nor 1";
        case Kind::BadUuid: return "not a hyphenated UUID";
        case Kind::BadTimestamp: return "not a stored timestamp";
        case Kind::BadUtf8: return "not UTF-8";
        case Kind::DeleteWithWrites: return "a delete carried register writes";
        case Kind::DuplicateRegister: return "register " + n(first) + " was written twice in one op";
        case Kind::TrailingBytes: return n(first) + " bytes after the op";
        // The one kind that reads expected and found; first holds the register number.
        case Kind::ValueKindMismatch:
            return "register " + n(first) + " declares " + value_kind_name(expected) +
                   " but the op carried " + value_kind_name(found);
    }
    // Reached only when kind holds a value outside the listed cases, since each case returns.
    return "";
}

std::string CodecError::debug() const {
    const auto n = [](std::uint64_t v) { return std::to_string(v); };
    switch (kind) {
        case Kind::ShortBuffer: return "ShortBuffer";
        case Kind::ImplausibleCount:
            return "ImplausibleCount { claimed: " + n(first) + ", remaining: " + n(second) + " }";
        case Kind::UnknownVersion: return "UnknownVersion(" + n(first) + ")";
        case Kind::UnknownOpKind: return "UnknownOpKind(" + n(first) + ")";
        case Kind::UnknownValueTag: return "UnknownValueTag(" + n(first) + ")";
        case Kind::BadFlag: return "BadFlag(" + n(first) + ")";
        case Kind::BadUuid: return "BadUuid";
        case Kind::BadTimestamp: return "BadTimestamp";
        case Kind::BadUtf8: return "BadUtf8";
        case Kind::DeleteWithWrites: return "DeleteWithWrites";
        case Kind::DuplicateRegister: return "DuplicateRegister(" + n(first) + ")";
        case Kind::TrailingBytes: return "TrailingBytes(" + n(first) + ")";
        // Fields print in the order register, expected, found, and the two value kinds go through
        // value_kind_name just as in message().
        case Kind::ValueKindMismatch:
            return "ValueKindMismatch { register: " + n(first) + ", expected: " +
                   value_kind_name(expected) + ", found: " + value_kind_name(found) + " }";
    }
    return "";
}

}  // namespace quorvane_sync
