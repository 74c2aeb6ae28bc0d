/*
 * Builds the answer with a status read at that moment, then writes it as JSON whose keys keep
 * their insertion order. An empty optional becomes null, so its key is still there.
 */
#include "sync_client/turning_on/sync_enable_dto.hpp"

#include <openssl/crypto.h>

#include "sync_client/hub/status.hpp"

namespace quorvane::sync_client {

SyncEnableDto answer_of(state::NotebookState& notebook, SyncState& sync, auth::AuthState& auth, std::string outcome) {
    SyncEnableDto dto;
    dto.status = status_of(notebook, sync, auth);
    dto.outcome = std::move(outcome);
    return dto;
}

nlohmann::ordered_json to_json(SyncEnableDto&& dto) {
    nlohmann::ordered_json out;
    out["status"] = std::move(dto.status);
    out["outcome"] = dto.outcome;
    if (dto.recovery_code) {
        std::string text = dto.recovery_code->format();
        out["recoveryCode"] = text;
        OPENSSL_cleanse(text.data(), text.size());
        // The rvalue reference leaves the object with the caller, so this reset is what makes a
        // second serialisation carry no code.
        dto.recovery_code.reset();
    } else {
        out["recoveryCode"] = nullptr;
    }
    out["detail"] = dto.detail ? nlohmann::ordered_json(*dto.detail) : nullptr;
    out["failure"] = dto.failure ? nlohmann::ordered_json(*dto.failure) : nullptr;
    out["changed"] = dto.changed;
    out["deviceLimit"] = dto.device_limit ? nlohmann::ordered_json(*dto.device_limit) : nullptr;
    return out;
}

}  // namespace quorvane::sync_client
