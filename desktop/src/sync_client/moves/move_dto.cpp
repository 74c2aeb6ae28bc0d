/*
 * Turns the end of a move, or of the look before one, into the JSON the page reads, where the
 * outcome word decides which of the other values may show.
 */
#include "sync_client/moves/move_dto.hpp"

namespace quorvane::sync_client::moves {

using Json = nlohmann::ordered_json;

namespace {

// Null when the field does not belong to the outcome or holds nothing: a failure word still set on
// a "done" answer comes out as null.
template <class T>
Json value_or_null(bool belongs, const std::optional<T>& value) {
    return belongs && value ? Json(*value) : Json(nullptr);
}

}  // namespace

// A Stop carries no recovery code, so the caller adds one to the answer afterwards.
MoveAnswer MoveAnswer::of(const Stop& stop) {
    MoveAnswer answer;
    answer.outcome = stop.outcome;
    answer.failure = stop.failure;
    answer.device_limit = stop.limit;
    return answer;
}

Json move_dto(Json status, const MoveAnswer& answer) {
    const bool done = answer.outcome == outcome::kDone;
    Json dto;
    dto["status"] = std::move(status);
    dto["outcome"] = answer.outcome;
    dto["failure"] = value_or_null(answer.outcome == outcome::kFailed, answer.failure);
    dto["driveStopped"] = value_or_null(done, answer.drive_stopped);
    dto["recoveryCode"] = value_or_null(true, answer.recovery_code);
    dto["deviceLimit"] = value_or_null(answer.outcome == outcome::kDeviceLimit, answer.device_limit);
    dto["newKeyset"] = done && answer.new_keyset;
    return dto;
}

Json move_look_dto(Json status, std::optional<std::uint32_t> in_join, const std::string& look,
                   std::uint64_t session_epoch) {
    Json dto;
    dto["status"] = std::move(status);
    // An unreadable stash stays apart from an empty one: none becomes null, while 0 is written as
    // 0.
    dto["inJoin"] = in_join ? Json(*in_join) : Json(nullptr);
    dto["look"] = look;
    dto["sessionEpoch"] = session_epoch;
    return dto;
}

}  // namespace quorvane::sync_client::moves
