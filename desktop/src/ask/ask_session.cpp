/*
 * Translates the account's bearer result into a question's session, and gives an active session a
 * callback that asks the account for a new token.
 */
#include "ask/ask_session.hpp"

namespace quorvane::ask {

quorvane_ask::LlmError not_renewed_error(const auth::NotRenewed& failure) {
    return failure.reason == auth::NotRenewed::NotReached ? quorvane_ask::LlmError::offline()
                                                          : quorvane_ask::LlmError::timed_out();
}

AskSession session_for_ask(auth::AuthState& account,
                           const std::pair<std::uint64_t, auth::Renewal>& bearer) {
    const auto& [generation, renewal] = bearer;
    if (const auto* failed = std::get_if<auth::NotRenewed>(&renewal))
        return SessionUnavailable{not_renewed_error(*failed)};
    const auto* token = std::get_if<std::string>(&renewal);
    // Neither a failure nor a token means there is no session.
    if (!token) return SessionAbsent{};
    // The account is captured by reference and must outlive every copy of this callback; the
    // generation is copied, so later renewals are still tied to the session the question began
    // with.
    llm::Renewer renew = [&account, generation](const std::string& rejected) -> llm::RenewOutcome {
        const auth::Renewal again = account.renewal_after_unauthorized(rejected, true, generation);
        if (const auto* fresh = std::get_if<std::string>(&again)) return llm::FreshToken{*fresh};
        if (const auto* failed = std::get_if<auth::NotRenewed>(&again))
            return not_renewed_error(*failed);
        return llm::NoSessionLeft{};
    };
    return SessionActive{*token, std::move(renew)};
}

}  // namespace quorvane::ask
