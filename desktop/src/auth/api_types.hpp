// What the account service's endpoints answer, as the client hands it on.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "auth/secret_store.hpp"
#include "error/bridge_error.hpp"

namespace quorvane::auth {

// A call made with a bearer that the service refused (401), or any other
// failure already in its shared form. Callers that can renew intercept
// Unauthorized before converting.
struct ApiError {
    struct Unauthorized {};
    std::variant<Unauthorized, error::BridgeError> value;

    static ApiError unauthorized() { return {Unauthorized{}}; }
    static ApiError bridge(error::BridgeError e) { return {std::move(e)}; }
    bool is_unauthorized() const { return std::holds_alternative<Unauthorized>(value); }
};
error::BridgeError to_bridge(const ApiError& e);

template <class T>
using ApiResult = quorvane_support::Result<T, ApiError>;

// A session that could not be renewed.
struct NotRenewed {
    enum Reason : std::uint8_t { NotReached = 0, NotConfirmed = 1, KeychainRefused = 2 };
    std::uint8_t reason = NotReached;
};
error::BridgeError to_bridge(NotRenewed e);

struct TokenPair {
    std::string access_token;
    std::string refresh_token;
    std::string session_id;
    std::optional<std::uint64_t> expires_in;
    std::string user_id;
};

struct SessionResponse {
    TokenPair tokens;
    std::string email;
    std::string provider;
};

struct LoginOutcome {
    struct Session {
        SessionResponse response;
    };
    struct NeedsLink {
        std::string masked_email;
        std::string provider;
    };
    struct NoAccount {};
    std::variant<Session, NeedsLink, NoAccount> value;
};

struct LoginFailure {
    ApiError error;
    bool retryable = false;
};

struct DeviceBlock {
    std::string label;
    std::string platform;
    std::string client;
    std::optional<std::array<std::uint8_t, 32>> device_pubkey;
};

struct RefreshOutcome {
    struct Renewed {
        TokenPair pair;
    };
    struct Rejected {
        bool cut_off = false;
    };
    struct Failed {
        bool reached = false;
    };
    std::variant<Renewed, Rejected, Failed> value;
};

struct WebChallenge {
    std::string state;
    std::string nonce;
    std::optional<std::uint64_t> expires_in;
};

enum class DeleteOutcome { Deleted, Unauthorized, Unreachable };

struct IdentityRow {
    std::string id, provider, email, linked_at;
};

struct DeviceRow {
    std::string id, label, platform, client, created_at, last_seen_at;
    bool current = false;
};

enum class IdentityRemoval { Removed, LastMethod, ConfirmFirst };
// "removed", "lastMethod", "confirmFirst".
std::string_view wire_word(IdentityRemoval r);

}  // namespace quorvane::auth
