/*
 * Renders a crypto error as a readable phrase through message() or as a kind name with fields
 * through debug(). The kind selects which of the shared members need, found, max, op and text are
 * read; the rest carry nothing for that kind. Both methods cover the same kinds and must be
 * extended together.
 */
#include "quorvane_sync/crypto/crypto_error.hpp"

#include "quorvane_support/debug_quoted.hpp"

namespace quorvane_sync::crypto {
using quorvane_support::debug_quoted;

std::string CryptoError::message() const {
    const auto n = [](std::size_t v) { return std::to_string(v); };
    switch (kind) {
        case Kind::DegenerateEntropy: return "entropy is degenerate";
        case Kind::Truncated:
            return "sealed blob truncated: need " + n(need) + " bytes, found " + n(found);
        case Kind::NotAuthentic: return "sealed blob did not authenticate";
        case Kind::PaddingHeader: return "padding header claims more than the buffer holds";
        case Kind::PaddingNonZero: return "padding is not zero";
        case Kind::PaddingBucket: return "padded length is not a canonical bucket";
        // The nested error is rendered with its debug() form here as well as in debug() below, so
        // a change to that text alters both outputs.
        case Kind::Op: return "op did not decode: " + op.debug();
        case Kind::IdemMismatch: return "idem does not match the op id it carries";
        case Kind::NoSuchWrap: return "no wrap for that device";
        case Kind::Keyset: return "keyset blob: " + std::string(text);
        // found is shared with Truncated: there it is the size of the blob, here the size of the
        // label, measured against max.
        case Kind::LabelTooLong:
            return "device label is " + n(found) + " bytes, the cap is " + n(max);
        case Kind::Label: return "sealed device label: " + std::string(text);
        case Kind::Pair: return "pairing response: " + std::string(text);
        case Kind::Snapshot: return "sealed snapshot: " + std::string(text);
    }
    // A kind outside the listed cases is reported as a failed authentication, and debug() falls
    // back to the matching name.
    return "sealed blob did not authenticate";
}

std::string CryptoError::debug() const {
    const auto n = [](std::size_t v) { return std::to_string(v); };
    switch (kind) {
        case Kind::DegenerateEntropy: return "DegenerateEntropy";
        case Kind::Truncated: return "Truncated { need: " + n(need) + ", found: " + n(found) + " }";
        case Kind::NotAuthentic: return "NotAuthentic";
        case Kind::PaddingHeader: return "PaddingHeader";
        case Kind::PaddingNonZero: return "PaddingNonZero";
        case Kind::PaddingBucket: return "PaddingBucket";
        case Kind::Op: return "Op(" + op.debug() + ")";
        case Kind::IdemMismatch: return "IdemMismatch";
        case Kind::NoSuchWrap: return "NoSuchWrap";
        // The text is passed through debug_quoted in this form, while message() appends it as it
        // stands after a prefix.
        case Kind::Keyset: return "Keyset(" + debug_quoted(text) + ")";
        case Kind::LabelTooLong:
            return "LabelTooLong { max: " + n(max) + ", found: " + n(found) + " }";
        case Kind::Label: return "Label(" + debug_quoted(text) + ")";
        case Kind::Pair: return "Pair(" + debug_quoted(text) + ")";
        case Kind::Snapshot: return "Snapshot(" + debug_quoted(text) + ")";
    }
    return "NotAuthentic";
}

}  // namespace quorvane_sync::crypto
