// The wire forms of the move page: the answer of a move run (`MoveDto`) and
// of the look before one (`MoveLookDto`), keys in a fixed order and every
// key always present. A field that belongs to another outcome is null (or
// false), whatever the caller passed, so the page never reads a stale word.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "sync_client/moves/stop.hpp"

namespace quorvane::sync_client::moves {

struct MoveAnswer {
    std::string outcome;
    std::optional<std::string> failure;        // with "failed"
    std::optional<std::string> drive_stopped;  // after "done"
    // A code minted during the move, whatever the outcome; answered once.
    std::optional<std::string> recovery_code;
    std::optional<std::uint32_t> device_limit;  // with "deviceLimit"
    bool new_keyset = false;                    // after "done" of a merge back

    static MoveAnswer of(const Stop& stop);
};

nlohmann::ordered_json move_dto(nlohmann::ordered_json status, const MoveAnswer& answer);
// `in_join` none when the stash could not be read.
nlohmann::ordered_json move_look_dto(nlohmann::ordered_json status, std::optional<std::uint32_t> in_join,
                                     const std::string& look, std::uint64_t session_epoch);

}  // namespace quorvane::sync_client::moves
