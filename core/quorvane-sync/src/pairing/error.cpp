/*
 * Turns a PairError into text in two forms: a sentence from message() and a compact variant-like
 * form from debug(). Both switch on kind, which decides whether relay, crypto, text or attempts is
 * read.
 */
#include "quorvane_sync/pairing/error.hpp"

namespace quorvane_sync::pairing {

// Relay and Crypto put a prefix before the nested error's own message, so the layer that failed
// stays visible.
std::string PairError::message() const {
    switch (kind) {
        case Kind::Relay: return "relay: " + relay.message();
        case Kind::Code: return "pairing code: " + std::string(text);
        case Kind::Session: return "pairing session: " + std::string(text);
        case Kind::Expired: return "this pairing session has expired";
        case Kind::NonContributory: return "the key exchange was non-contributory";
        case Kind::Crypto: return "crypto: " + crypto.message();
        case Kind::NotConfirmed: return "the joining device has not confirmed the digits";
        case Kind::DigitsDiffer: return "the two devices show different digits";
        case Kind::WrongAccount: return "the key received is not this account's";
        case Kind::KeysetRaced: return "the keyset changed under " + std::to_string(attempts) + " attempts";
    }
    // Reached only when kind holds a value with no case above. Leaving out a default lets
    // compilers warn when a new Kind is not handled.
    return {};
}

// A new Kind needs a case here as well as in message().
std::string PairError::debug() const {
    switch (kind) {
        case Kind::Relay: return "Relay(" + relay.debug() + ")";
        case Kind::Code: return "Code(" + std::string(text) + ")";
        case Kind::Session: return "Session(" + std::string(text) + ")";
        case Kind::Expired: return "Expired";
        case Kind::NonContributory: return "NonContributory";
        case Kind::Crypto: return "Crypto(" + crypto.debug() + ")";
        case Kind::NotConfirmed: return "NotConfirmed";
        case Kind::DigitsDiffer: return "DigitsDiffer";
        case Kind::WrongAccount: return "WrongAccount";
        case Kind::KeysetRaced: return "KeysetRaced(" + std::to_string(attempts) + ")";
    }
    return {};
}

}  // namespace quorvane_sync::pairing
