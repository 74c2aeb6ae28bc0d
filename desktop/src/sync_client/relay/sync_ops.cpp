// The relay's sync log, snapshot, keyset, device and event routes. Request
// bodies are compact JSON with their keys in ascending byte order (written
// by hand where the body is large, else through an ordered map), byte
// strings standard base64; answers are read key by key in a fixed order and
// the first key that fails ends the operation.
#include <limits>

#include "quorvane_support/ascii.hpp"
#include "quorvane_support/base64.hpp"
#include "sync_client/relay/relay_http.hpp"
#include "sync_client/relay/wire_bodies.hpp"
#include "sync_client/relay/wire_read.hpp"

namespace quorvane::sync_client::relay {

namespace {

using quorvane_support::fail;
using Kind = RelayError::Kind;
using read::Json;
namespace b64 = quorvane_support::base64;

constexpr Millis kPullLimit{30'000};
// Added to a waiting pull's limit so that the transfer outlasts the time the relay was asked to
// hold the request.
constexpr Millis kPullSlack{20'000};

std::string encoded(std::span<const std::uint8_t> bytes) { return b64::encode(bytes); }

bool success(std::uint16_t status) { return status >= 200 && status <= 299; }

// The answer of a request whose statuses the operation does not look at
// itself: a success, or the mapped error.
RelayResult<RelayResponse> successful(RelayResult<RelayResponse> got) {
    // A request that got no usable answer keeps its own error; only a real status reaches the
    // mapping below, which uses the rules for non-pairing routes.
    if (!got) return got;
    if (!success(got->status)) return fail(map_status(got->status, got->body, got->retry_after, false));
    return got;
}

}  // namespace

// With no wait the limit is 30 s, a wait of 25 s gives 45 s, and a negative wait counts as zero
// and gives 20 s.
Millis pull_time_limit(std::optional<Millis> wait) {
    if (!wait) return kPullLimit;
    const Millis waited = std::max(*wait, Millis(0));
    // The comparison subtracts the slack from the maximum, because adding it to a huge wait first
    // would overflow.
    return waited > Millis::max() - kPullSlack ? Millis::max() : waited + kPullSlack;
}

Millis chunk_time_limit(Millis timeout, std::size_t body_bytes) {
    // A larger upload gets one more second per 64 KiB of its body.
    const auto extra = static_cast<Millis::rep>(body_bytes / 65'536);
    // Tested by subtraction for the same reason as in `pull_time_limit`: the sum itself could
    // overflow.
    if (timeout.count() > Millis::max().count() - extra * 1000) return Millis::max();
    return timeout + Millis(extra * 1000);
}

// Appends everything to one buffer reserved up front, so a large batch is encoded in place without
// building a JSON tree or an extra copy of each base64 string.
std::string push_body(const wire::PushRequest& request) {
    std::size_t size = 64 + request.device.value.size();
    // Base64 turns every 3 bytes, or part of 3, into 4 characters. The 48 covers the rest of an
    // op: 21 characters of keys and punctuation, 24 for a 16-byte `idem` and a comma. This is only
    // a reservation, so a low figure would cost a reallocation and not correctness.
    for (const auto& op : request.ops) size += (op.body.size() + 2) / 3 * 4 + 48;
    std::string body;
    body.reserve(size);
    // The cursor token and the device go through `dump` for their quotes and escapes. The base64
    // fields below are written raw, since their alphabet has nothing JSON must escape.
    body.append(R"({"cursor":)").append(Json(request.cursor.to_token()).dump());
    body.append(R"(,"device":)").append(Json(request.device.value).dump());
    body.append(R"(,"ops":[)");
    for (std::size_t i = 0; i < request.ops.size(); ++i) {
        const auto& op = request.ops[i];
        if (i > 0) body.push_back(',');
        body.append(R"({"body":")");
        b64::encode_into(op.body, body);
        body.append(R"(","idem":")");
        b64::encode_into(op.idem, body);
        body.append(R"("})");
    }
    body.append("]}");
    return body;
}

// All or nothing: one op that cannot be read fails the whole page, so the caller never gets a new
// cursor for ops it did not receive.
RelayResult<wire::PullResponse> read_pull_answer(std::string_view body) {
    auto answer = QV_TRY(read::json(body));
    const Json* ops = read::member(answer, "ops");
    if (!ops) return fail(RelayError::malformed("missing `ops`"));
    if (!ops->is_array()) return fail(RelayError::malformed("`ops` is not an array"));
    wire::PullResponse out;
    out.ops.reserve(ops->size());
    for (const Json& element : *ops) {
        auto idem = QV_TRY(read::as_bytes(element, "idem"));
        // Must come before the copy below, which writes as many bytes as `idem` holds into the
        // op's fixed field without a bound of its own.
        if (idem.size() != 16) return fail(RelayError::malformed("`idem` is not 16 bytes"));
        auto sealed = QV_TRY(read::as_bytes(element, "body"));
        wire::SealedOp op;
        op.body = std::move(sealed);
        std::copy(idem.begin(), idem.end(), op.idem.begin());
        out.ops.push_back(std::move(op));
    }
    out.cursor = QV_TRY(read::parse_cursor(answer));
    // `has_more` has to be present, since the caller learns from it whether to pull again.
    // `snapshot_required` is handed to `read::flag` without that demand.
    if (!read::member(answer, "has_more")) return fail(RelayError::malformed("missing `has_more`"));
    out.has_more = read::flag(answer, "has_more");
    out.snapshot_required = read::flag(answer, "snapshot_required");
    return out;
}

// Sends the batch as one request and reads the answer strictly. The value of `accepted` is
// dropped, yet an answer without a readable one fails before the cursor is looked at.
RelayResult<std::uint64_t> RelayHttp::push(const wire::PushRequest& request) const {
    auto got = successful(send_within(RelayMethod::Post, "/v1/sync/push", std::nullopt, std::nullopt,
                                      push_body(request), timeout_, kSmallCap));
    if (!got) return fail(std::move(got).error());
    auto answer = QV_TRY(read::json(got->body));
    (void)QV_TRY(read::as_u64(answer, "accepted"));
    const auto cursor = QV_TRY(read::parse_cursor(answer));
    // The interface answers the log's head: the position the new cursor names.
    return cursor.position;
}

RelayResult<wire::PullResponse> RelayHttp::pull(const wire::PullRequest& request) const {
    // The query is sent exactly as joined here, because `url` encodes nothing; the device id and
    // the cursor token must already be fit for a query.
    std::string query = "device=" + request.device.value + "&cursor=" + request.cursor.to_token() +
                        "&limit=" + std::to_string(request.limit);
    if (request.wait) {
        // The relay is told whole seconds, rounded toward zero: a wait of 1,500 ms sends `wait=1`,
        // while the time limit below still counts the full 1.5 s and becomes 21.5 s. A negative
        // wait sends 0.
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(*request.wait).count();
        query += "&wait=" + std::to_string(std::max<std::int64_t>(seconds, 0));
    }
    // The limit comes from the wait and not from `timeout_`, so a client with a short timeout does
    // not cut off a pull the relay is holding open.
    auto got = successful(send_within(RelayMethod::Get, "/v1/sync/pull", query, std::nullopt, std::nullopt,
                                      pull_time_limit(request.wait), kLargeCap));
    if (!got) return fail(std::move(got).error());
    return read_pull_answer(got->body);
}

// Asks which chunks the relay holds for the snapshot expected to follow or replace
// `expect_generation`, and returns index and digest in the relay's order. Duplicates are not
// removed, and an empty list is a valid answer.
RelayResult<std::vector<wire::StagedChunk>> RelayHttp::staged_snapshot_chunks(std::uint64_t expect_generation) const {
    auto got = successful(send_within(RelayMethod::Get, "/v1/sync/snapshot/chunks",
                                      "expect_generation=" + std::to_string(expect_generation), std::nullopt,
                                      std::nullopt, timeout_, kLargeCap));
    if (!got) return fail(std::move(got).error());
    auto answer = QV_TRY(read::json(got->body));
    const Json* have = read::member(answer, "have");
    if (!have || !have->is_array()) return fail(RelayError::malformed("`have` is not an array"));
    std::vector<wire::StagedChunk> out;
    for (const Json& element : *have) {
        auto index = QV_TRY(read::as_u32(element, "index"));
        auto sha256 = QV_TRY(read::as_sha256(element, "sha256"));
        out.push_back(wire::StagedChunk{index, sha256});
    }
    return out;
}

// Uploads one sealed chunk. The expected generation goes out twice, in the body and as the
// `if_match` argument, so both have to come from the same parameter. The answer's body is not
// read; a success status is enough.
RelayResult<void> RelayHttp::put_snapshot_chunk(std::uint64_t expect_generation,
                                                const wire::SealedSnapshotChunk& chunk) const {
    std::string body = R"({"body":")";
    // The 48 holds the closing quote, the generation key, up to 20 digits and the brace, 43
    // characters at most, so the buffer does not grow while the chunk is encoded.
    body.reserve(body.size() + (chunk.bytes.size() + 2) / 3 * 4 + 48);
    b64::encode_into(chunk.bytes, body);
    body.append(R"(","expect_generation":)").append(std::to_string(expect_generation)).append("}");
    // Measured on the finished body, not the raw chunk: 3,000,000 bytes become a little over
    // 4,000,000 characters, which adds 61 s to the client's limit.
    const Millis limit = chunk_time_limit(timeout_, body.size());
    auto got = successful(send_within(RelayMethod::Put, "/v1/sync/snapshot/chunks/" + std::to_string(chunk.index),
                                      std::nullopt, expect_generation, body, limit, kSmallCap));
    if (!got) return fail(std::move(got).error());
    return {};
}

// Names every chunk by index, sealed length and digest in the order the caller gave them, and
// passes the expected generation both in the body and as `if_match`. The generation returned is
// the one the relay reports, not one computed here.
RelayResult<std::uint64_t> RelayHttp::commit_snapshot(const wire::CommitSnapshotRequest& request) const {
    Json chunks = Json::array();
    for (const auto& chunk : request.chunks) {
        chunks.push_back(Json{{"index", chunk.index}, {"sealed_len", chunk.sealed_len}, {"sha256", encoded(chunk.sha256)}});
    }
    const Json body{{"chunks", std::move(chunks)},
                    {"collect_floor", request.collect_floor},
                    {"expect_generation", request.expect_generation},
                    {"manifest", encoded(request.manifest)},
                    {"total_plain_bytes", request.total_plain_bytes},
                    {"watermark", request.watermark}};
    auto got = successful(send_within(RelayMethod::Post, "/v1/sync/snapshot/commit", std::nullopt,
                                      request.expect_generation, body.dump(), timeout_, kSmallCap));
    if (!got) return fail(std::move(got).error());
    auto answer = QV_TRY(read::json(got->body));
    return read::as_u64(answer, "generation");
}

RelayResult<std::optional<wire::RelayManifest>> RelayHttp::fetch_snapshot_manifest() const {
    auto got = send_within(RelayMethod::Get, "/v1/sync/snapshot/manifest", std::nullopt, std::nullopt, std::nullopt,
                           timeout_, kLargeCap);
    if (!got) return fail(std::move(got).error());
    // 204 means the relay has no snapshot. It has to be tested before `success`, which counts it
    // as a success too and would send an empty body on to the JSON reader.
    if (got->status == 204) return std::optional<wire::RelayManifest>{};
    if (!success(got->status)) return fail(map_status(got->status, got->body, got->retry_after, false));
    auto answer = QV_TRY(read::json(got->body));
    wire::RelayManifest out;
    // Each value is read into a local first and `out` is filled once all have passed; the order of
    // the reads decides which error a bad answer gives.
    auto generation = QV_TRY(read::as_u64(answer, "generation"));
    auto watermark = QV_TRY(read::as_u64(answer, "watermark"));
    auto total = QV_TRY(read::as_u64(answer, "total_plain_bytes"));
    auto count = QV_TRY(read::as_u32(answer, "chunk_count"));
    auto manifest = QV_TRY(read::as_bytes(answer, "manifest"));
    out.generation = generation;
    out.watermark = watermark;
    out.total_plain_bytes = total;
    out.chunk_count = count;
    out.manifest = std::move(manifest);
    return std::optional<wire::RelayManifest>{std::move(out)};
}

RelayResult<wire::SealedSnapshotChunk> RelayHttp::fetch_snapshot_chunk(std::uint64_t generation,
                                                                       std::uint32_t index) const {
    auto got = send_within(RelayMethod::Get, "/v1/sync/snapshot/chunks/" + std::to_string(index),
                           "generation=" + std::to_string(generation), std::nullopt, std::nullopt, timeout_,
                           kLargeCap);
    if (!got) return fail(std::move(got).error());
    // A chunk is asked for because a manifest named it, so a 404 is reported as a contradictory
    // answer, with index and generation in the text, and not through the general status mapping.
    if (got->status == 404) {
        return fail(RelayError::malformed("the relay's manifest names chunk " + std::to_string(index) +
                                          " of generation " + std::to_string(generation) +
                                          " and the relay has no such chunk"));
    }
    if (!success(got->status)) return fail(map_status(got->status, got->body, got->retry_after, false));
    auto answer = QV_TRY(read::json(got->body));
    auto bytes = QV_TRY(read::as_bytes(answer, "body"));
    // The index is the one requested; the answer is not asked to repeat it.
    return wire::SealedSnapshotChunk{std::move(bytes), index};
}

RelayResult<std::optional<wire::SealedKeyset>> RelayHttp::fetch_keyset() const {
    auto got =
        send_within(RelayMethod::Get, "/v1/sync/keyset", std::nullopt, std::nullopt, std::nullopt, timeout_, kSmallCap);
    if (!got) return fail(std::move(got).error());
    // No keyset stored yet is an ordinary result, caught before `success` for the same reason as
    // in `fetch_snapshot_manifest`.
    if (got->status == 204) return std::optional<wire::SealedKeyset>{};
    if (!success(got->status)) return fail(map_status(got->status, got->body, got->retry_after, false));
    auto answer = QV_TRY(read::json(got->body));
    auto generation = QV_TRY(read::as_u64(answer, "generation"));
    auto body = QV_TRY(read::as_bytes(answer, "body"));
    return std::optional<wire::SealedKeyset>{wire::SealedKeyset{generation, std::move(body)}};
}

// Two generations travel here: the keyset's own, and the one the caller expects the relay to hold,
// which is also sent as `if_match`. Swapping them would make the condition test the wrong number.
RelayResult<std::uint64_t> RelayHttp::put_keyset(const wire::SealedKeyset& keyset,
                                                 std::uint64_t expect_generation) const {
    const Json body{{"body", encoded(keyset.body)},
                    {"expect_generation", expect_generation},
                    {"generation", keyset.generation}};
    auto got = successful(send_within(RelayMethod::Put, "/v1/sync/keyset", std::nullopt, expect_generation,
                                      body.dump(), timeout_, kSmallCap));
    if (!got) return fail(std::move(got).error());
    auto answer = QV_TRY(read::json(got->body));
    return read::as_u64(answer, "generation");
}

RelayResult<wire::RelayDeviceId> RelayHttp::register_device(std::span<const std::uint8_t> sealed_label) const {
    const Json body{{"label", encoded(sealed_label)}};
    auto got = send_within(RelayMethod::Post, "/v1/sync/devices", std::nullopt, std::nullopt, body.dump(), timeout_,
                           kSmallCap);
    if (!got) return fail(std::move(got).error());
    // A 403 can have other causes, so only a body that mentions "device limit", in any letter
    // case, becomes that error. The search runs on a lowered copy, leaving the original text for
    // `map_status`. The error carries 0 because no number is read from the body.
    if (got->status == 403) {
        std::string lowered = got->body;
        for (char& c : lowered) c = quorvane_support::ascii::to_lower(c);
        if (lowered.find("device limit") != std::string::npos) return fail(RelayError::device_limit(0));
    }
    if (!success(got->status)) return fail(map_status(got->status, got->body, got->retry_after, false));
    auto answer = QV_TRY(read::json(got->body));
    auto device = QV_TRY(read::as_string(answer, "device", "`device` is not a string"));
    return wire::RelayDeviceId{std::move(device)};
}

RelayResult<std::vector<wire::RelayDevice>> RelayHttp::devices() const {
    auto got = successful(send_within(RelayMethod::Get, "/v1/sync/devices", std::nullopt, std::nullopt, std::nullopt,
                                      timeout_, kSmallCap));
    if (!got) return fail(std::move(got).error());
    auto answer = QV_TRY(read::json(got->body));
    const Json* list = read::member(answer, "devices");
    if (!list || !list->is_array()) return fail(RelayError::malformed("`devices` is not an array"));
    std::vector<wire::RelayDevice> out;
    for (const Json& element : *list) {
        auto id = QV_TRY(read::as_string(element, "id", "device `id` is not a string"));
        auto label = QV_TRY(read::as_bytes(element, "label"));
        auto cursor = QV_TRY(read::as_u64(element, "cursor"));
        const Json* seen = read::member(element, "last_seen_ms");
        // A missing key fails the whole list, but a present value that does not fit is tolerated
        // and leaves 0: null, a string, a fraction or a number above the signed 64-bit maximum.
        if (!seen) return fail(RelayError::malformed("missing `last_seen_ms`"));
        std::int64_t last_seen = 0;
        // The JSON type counts unsigned numbers as integers too, so the second test keeps this
        // branch to signed values such as -5. Unsigned ones take the next branch, where the range
        // is checked before the cast.
        if (seen->is_number_integer() && !seen->is_number_unsigned()) {
            last_seen = seen->get<std::int64_t>();
        } else if (seen->is_number_unsigned() &&
                   seen->get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            last_seen = static_cast<std::int64_t>(seen->get<std::uint64_t>());
        }
        out.push_back(wire::RelayDevice{wire::RelayDeviceId{std::move(id)}, std::move(label), cursor, last_seen});
    }
    return out;
}

// Absence is a result and not an error, so removing the same device twice is harmless: the second
// call gives `WasAbsent`. Only 204 counts as removed; other statuses, apart from 404, go to the
// mapping.
RelayResult<wire::Removed> RelayHttp::remove_device(const wire::RelayDeviceId& device) const {
    auto got = send_within(RelayMethod::Delete, "/v1/sync/devices/" + device.value, std::nullopt, std::nullopt,
                           std::nullopt, timeout_, kSmallCap);
    if (!got) return fail(std::move(got).error());
    if (got->status == 204) return wire::Removed::Removed;
    if (got->status == 404) return wire::Removed::WasAbsent;
    return fail(map_status(got->status, got->body, got->retry_after, false));
}

RelayResult<wire::RelayState> RelayHttp::state() const {
    auto got = successful(
        send_within(RelayMethod::Get, "/v1/sync/state", std::nullopt, std::nullopt, std::nullopt, timeout_, kSmallCap));
    if (!got) return fail(std::move(got).error());
    auto answer = QV_TRY(read::json(got->body));
    wire::RelayState out;
    struct Field {
        std::string_view key;
        std::uint64_t* into;
    };
    // Read into a 64-bit local because the table below writes through 64-bit pointers, while the
    // field in `out` is narrower.
    std::uint64_t device_limit = 0;
    const Field fields[] = {{"op_count", &out.op_count},     {"bytes_used", &out.bytes_used},
                            {"quota_bytes", &out.quota_bytes}, {"quota_ops", &out.quota_ops},
                            {"generation", &out.generation}, {"watermark", &out.watermark},
                            {"compact_at", &out.compact_at}, {"device_limit", &device_limit}};
    // The table's order is the order of the checks, so the first key that is missing or unreadable
    // names the error.
    for (const auto& field : fields) {
        auto value = QV_TRY(read::as_u64(answer, field.key));
        *field.into = value;
    }
    out.device_limit = static_cast<std::uint32_t>(device_limit);  // its low 32 bits
    // These two may be absent. They then become 0, which a caller cannot tell from a zero the
    // relay sent.
    out.snapshot_chunk_bytes = read::optional_u64(answer, "snapshot_chunk_bytes").value_or(0);
    out.max_snapshot_bytes = read::optional_u64(answer, "max_snapshot_bytes").value_or(0);
    return out;
}

RelayResult<void> RelayHttp::post_event(std::span<const std::uint8_t> sealed_event) const {
    const Json body{{"sealed", encoded(sealed_event)}};
    auto got = send_within(RelayMethod::Post, "/v1/sync/events", std::nullopt, std::nullopt, body.dump(), timeout_,
                           kSmallCap);
    if (!got) return fail(std::move(got).error());
    // A 404 on this route is taken to mean that the relay does not offer events, so callers can
    // tell that from a failed post. It must precede the general mapping.
    if (got->status == 404) return fail(RelayError::of(Kind::Unsupported));
    if (!success(got->status)) return fail(map_status(got->status, got->body, got->retry_after, false));
    return {};
}

RelayResult<std::vector<wire::Bytes>> RelayHttp::events() const {
    auto got =
        send_within(RelayMethod::Get, "/v1/sync/events", std::nullopt, std::nullopt, std::nullopt, timeout_, kSmallCap);
    if (!got) return fail(std::move(got).error());
    // The same reading of a 404 as in `post_event`, so both event calls report a relay without
    // events alike.
    if (got->status == 404) return fail(RelayError::of(Kind::Unsupported));
    if (!success(got->status)) return fail(map_status(got->status, got->body, got->retry_after, false));
    auto answer = QV_TRY(read::json(got->body));
    const Json* list = read::member(answer, "events");
    if (!list || !list->is_array()) return fail(RelayError::malformed("`events` is not an array"));
    std::vector<wire::Bytes> out;
    for (const Json& element : *list) {
        // Checked first because `get_ref` below throws on any other JSON type. One element that is
        // not a string or does not decode fails the whole list, so the caller never sees part of
        // it.
        if (!element.is_string()) return fail(RelayError::malformed("an event is not a string"));
        auto bytes = b64::decode(element.get_ref<const std::string&>());
        if (!bytes) return fail(RelayError::malformed("a base64 field did not decode"));
        out.push_back(std::move(*bytes));
    }
    return out;
}

}  // namespace quorvane::sync_client::relay
