// Why something could not be sealed or opened.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "quorvane_sync/codec_error.hpp"

namespace quorvane_sync::crypto {

struct CryptoError {
    enum class Kind {
        DegenerateEntropy,
        Truncated,
        NotAuthentic,
        PaddingHeader,
        PaddingNonZero,
        PaddingBucket,
        Op,
        IdemMismatch,
        NoSuchWrap,
        Keyset,
        LabelTooLong,
        Label,
        Pair,
        Snapshot,
    };

    Kind kind = Kind::NotAuthentic;
    std::size_t need = 0;   // Truncated
    std::size_t found = 0;  // Truncated, LabelTooLong
    std::size_t max = 0;    // LabelTooLong
    // The fixed text of Keyset, Label, Pair and Snapshot (a literal).
    std::string_view text;
    CodecError op;  // Op

    static CryptoError of(Kind kind) { return CryptoError{kind, 0, 0, 0, {}, {}}; }
    static CryptoError truncated(std::size_t need, std::size_t found) {
        return CryptoError{Kind::Truncated, need, found, 0, {}, {}};
    }
    static CryptoError label_too_long(std::size_t max, std::size_t found) {
        return CryptoError{Kind::LabelTooLong, 0, found, max, {}, {}};
    }
    static CryptoError op_codec(CodecError error) {
        return CryptoError{Kind::Op, 0, 0, 0, {}, error};
    }
    static CryptoError keyset(std::string_view text) { return with_text(Kind::Keyset, text); }
    static CryptoError label(std::string_view text) { return with_text(Kind::Label, text); }
    static CryptoError pair(std::string_view text) { return with_text(Kind::Pair, text); }
    static CryptoError snapshot(std::string_view text) { return with_text(Kind::Snapshot, text); }

    // The display text. It never carries key, code or plaintext bytes.
    std::string message() const;
    // The variant name with its fields.
    std::string debug() const;

    friend bool operator==(const CryptoError&, const CryptoError&) = default;

private:
    static CryptoError with_text(Kind kind, std::string_view text) {
        return CryptoError{kind, 0, 0, 0, text, {}};
    }
};

}  // namespace quorvane_sync::crypto
