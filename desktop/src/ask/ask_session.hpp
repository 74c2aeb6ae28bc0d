// A question's access to the answering service, as the account state hands
// it out: no session, a usable token with the way to renew it after a 401,
// or a failure to produce a token while a session exists.
#pragma once

#include <cstdint>
#include <quorvane_ask/ask.hpp>
#include <string>
#include <variant>

#include "auth/auth_state.hpp"
#include "llm/http_llm_client.hpp"

namespace quorvane::ask {

struct SessionAbsent {};
struct SessionActive {
    std::string token;
    llm::Renewer renew;
};
struct SessionUnavailable {
    quorvane_ask::LlmError error;
};
using AskSession = std::variant<SessionAbsent, SessionActive, SessionUnavailable>;

// Reason byte 0 (the service was not reached) reads as Offline, any other
// as TimedOut.
quorvane_ask::LlmError not_renewed_error(const auth::NotRenewed& failure);

// `bearer` is what `current_bearer_with_margin` answered. The renewer keeps
// that generation and renews only while it is unchanged.
AskSession session_for_ask(auth::AuthState& account,
                           const std::pair<std::uint64_t, auth::Renewal>& bearer);

}  // namespace quorvane::ask
