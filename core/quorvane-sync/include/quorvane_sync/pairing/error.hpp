// Why a pairing step failed, on either device.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "quorvane_sync/crypto/crypto_error.hpp"
#include "quorvane_sync/wire/relay_error.hpp"

namespace quorvane_sync::pairing {

struct PairError {
    enum class Kind {
        Relay,
        Code,
        Session,
        Expired,
        NonContributory,
        Crypto,
        NotConfirmed,
        DigitsDiffer,
        WrongAccount,
        KeysetRaced,
    };

    Kind kind = Kind::Session;
    relay::RelayError relay;      // Relay
    crypto::CryptoError crypto;   // Crypto
    std::string_view text;        // Code, Session: a literal
    std::uint32_t attempts = 0;   // KeysetRaced

    static PairError of(Kind kind) { return PairError{kind, {}, {}, {}, 0}; }
    static PairError from_relay(relay::RelayError error) { return PairError{Kind::Relay, std::move(error), {}, {}, 0}; }
    static PairError from_crypto(crypto::CryptoError error) { return PairError{Kind::Crypto, {}, error, {}, 0}; }
    static PairError session(std::string_view text) { return PairError{Kind::Session, {}, {}, text, 0}; }
    static PairError keyset_raced(std::uint32_t attempts) { return PairError{Kind::KeysetRaced, {}, {}, {}, attempts}; }

    // The display text; never carries a key, a secret or sealed bytes.
    std::string message() const;
    std::string debug() const;

    friend bool operator==(const PairError&, const PairError&) = default;
};

}  // namespace quorvane_sync::pairing
