/*
 * Adapts the account state and the device binding to the two callbacks an upload carries, the
 * renewer and the proof maker.
 */
#include "stt_cloud/renew.hpp"

namespace quorvane::stt_cloud {

RenewOutcome renew_through(auth::AuthState& account, std::uint64_t epoch,
                           const std::string& stale_bearer) {
    auto renewal = account.renewal_after_unauthorized(stale_bearer, true, epoch);
    if (auto* bearer = std::get_if<std::string>(&renewal)) return Renewed{std::move(*bearer)};
    if (auto* failed = std::get_if<auth::NotRenewed>(&renewal)) return auth::to_bridge(*failed);
    // Any outcome that is neither a new bearer nor a failure counts as a changed session.
    return SessionMoved{};
}

ProofMaker proof_by(std::optional<auth::DeviceBinding> binding) {
    if (!binding) return {};
    // The closure owns the binding and makes a new proof on each call.
    return [binding = std::move(*binding)](std::string_view body) -> std::optional<std::string> {
        const auto bytes =
            std::span(reinterpret_cast<const std::uint8_t*>(body.data()), body.size());
        return binding.proof_now("POST", "/v1/stt", bytes);
    };
}

}  // namespace quorvane::stt_cloud
