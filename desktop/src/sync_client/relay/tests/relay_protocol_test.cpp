// The relay operations against the service fake's relay routes: what each
// sends, and how strictly each reads what comes back.
#include <httplib.h>

#include <gtest/gtest.h>

#include <thread>

#include "quorvane_support/base64.hpp"
#include "quorvane_sync/crypto.hpp"
#include "quorvane_sync/pairing.hpp"
#include "sync_client/relay/step_relay.hpp"
#include "sync_client/relay/tests/raw_server.hpp"
#include "sync_client/relay/tests/relay_fixture.hpp"
#include "test_support/eventually.hpp"

namespace quorvane::sync_client::relay::testing {
namespace {

using Kind = RelayError::Kind;
using fake::RelayFault;
using fake::RelayRoute;

// The one byte `n` fills both the body and the idempotency key, so two calls with the same `n` and
// size build equal ops. Tests rely on that to offer an op again without keeping the first one.
wire::SealedOp op_of(std::uint8_t n, std::size_t size = 40) {
    wire::SealedOp op;
    op.body.assign(size, n);
    op.idem.fill(n);
    return op;
}

// A 200 answer the relay did not compute: for reading tests.
RelayFault answer(std::string body, int status = 200) { return RelayFault::status_of(status, std::nullopt, std::move(body)); }

// The steps share one account and build on each other: the pull needs the three pushed ops, the
// manifest needs the staged chunk, and the last checks need the recorded requests. Moving a step
// changes the numbers expected after it.
TEST_F(RelayTest, the_sync_operations_round_trip_through_the_fake) {
    RelayHttp http = client();
    auto device = http.register_device(std::vector<std::uint8_t>{7, 7});
    ASSERT_TRUE(device) << device.error().debug();

    auto head = http.push(wire::PushRequest{*device, {op_of(1), op_of(2), op_of(3)}, {}});
    ASSERT_TRUE(head) << head.error().debug();
    EXPECT_EQ(*head, 3u);
    // The same ops again are not logged twice.
    EXPECT_EQ(*http.push(wire::PushRequest{*device, {op_of(3)}, {}}), 3u);

    // Reading starts after position 1 and stops at one op, so op 2 comes back, the cursor moves to
    // 2, and `has_more` is true because op 3 is still waiting.
    auto page = http.pull(wire::PullRequest{*device, std::nullopt, wire::Cursor{0, 1}, 1});
    ASSERT_TRUE(page) << page.error().debug();
    ASSERT_EQ(page->ops.size(), 1u);
    EXPECT_EQ(page->ops[0], op_of(2));
    EXPECT_EQ(page->cursor.position, 2u);
    EXPECT_TRUE(page->has_more);

    ASSERT_TRUE(http.put_snapshot_chunk(0, wire::SealedSnapshotChunk{{9, 9, 9}, 0}));
    auto staged = http.staged_snapshot_chunks(0);
    ASSERT_TRUE(staged);
    ASSERT_EQ(staged->size(), 1u);
    // The staged listing gives a chunk's index and hash rather than its bytes, so the expected
    // hash is computed here from the same three bytes and used again in the commit.
    auto sha = quorvane_sync::primitives::sha256(std::vector<std::uint8_t>{9, 9, 9});
    EXPECT_EQ((*staged)[0], (wire::StagedChunk{0, sha}));
    // A staged chunk is not yet a snapshot. The fetch succeeds and holds an empty optional, which
    // is why the result is dereferenced before the check; a relay error would be a different
    // outcome.
    EXPECT_FALSE(*http.fetch_snapshot_manifest());
    // The commit names the staged chunk by index, sealed length 3 and hash. It expects generation
    // 0, meaning nothing is committed yet, and success moves the generation to 1, which the
    // manifest and chunk fetches below then use.
    auto generation = http.commit_snapshot(wire::CommitSnapshotRequest{{5, 5}, {{0, 3, sha}}, 0, 2, 100, 0});
    ASSERT_TRUE(generation) << generation.error().debug();
    EXPECT_EQ(*generation, 1u);
    auto manifest = http.fetch_snapshot_manifest();
    ASSERT_TRUE(manifest && *manifest);
    EXPECT_EQ(**manifest, (wire::RelayManifest{{5, 5}, 1, 2, 100, 1}));
    auto chunk = http.fetch_snapshot_chunk(1, 0);
    ASSERT_TRUE(chunk);
    EXPECT_EQ(*chunk, (wire::SealedSnapshotChunk{{9, 9, 9}, 0}));
    // Generation 1 has a single chunk, index 0. A missing chunk is reported as a malformed relay
    // instead of an empty result, because a caller asks only for chunks that a manifest promised.
    auto missing = http.fetch_snapshot_chunk(1, 4);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), RelayError::malformed("the relay's manifest names chunk 4 of generation 1 and the relay "
                                                     "has no such chunk"));

    EXPECT_FALSE(*http.fetch_keyset());
    // The second argument is the generation the writer believes is current. The first write
    // expects 0 and becomes 1; the next still says 0, so it is refused, and the error carries the
    // 1 that the relay actually holds.
    EXPECT_EQ(*http.put_keyset(wire::SealedKeyset{1, {4}}, 0), 1u);
    EXPECT_EQ(**http.fetch_keyset(), (wire::SealedKeyset{1, {4}}));
    auto conflict = http.put_keyset(wire::SealedKeyset{2, {4}}, 0);
    ASSERT_FALSE(conflict);
    EXPECT_EQ(conflict.error(), RelayError::generation_conflict(1));

    auto rows = http.devices();
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 1u);
    EXPECT_EQ((*rows)[0].id, *device);
    EXPECT_EQ((*rows)[0].label, (std::vector<std::uint8_t>{7, 7}));
    EXPECT_GT((*rows)[0].last_seen, 0);

    ASSERT_TRUE(http.post_event(std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_EQ(*http.events(), (std::vector<wire::Bytes>{{1, 2, 3}}));

    auto relay_state = http.state();
    ASSERT_TRUE(relay_state);
    EXPECT_EQ(relay_state->generation, 1u);
    EXPECT_EQ(relay_state->device_limit, 16u);

    // Removing a device twice succeeds both times. The value tells the two apart, so a repeated
    // removal is not an error for the caller to handle.
    EXPECT_EQ(*http.remove_device(*device), wire::Removed::Removed);
    EXPECT_EQ(*http.remove_device(*device), wire::Removed::WasAbsent);
    EXPECT_EQ(relay().if_match_mismatches(), 0u);
    // Two writes that depend on a generation say it twice, the same.
    const auto commit = seen("/v1/sync/snapshot/commit").at(0);
    EXPECT_EQ(commit.header("if-match"), "0");
    // The whole body is compared as text, so the sorted key order, the lack of spaces and the
    // padded base64 are all part of the expectation. Bytes 5 and 5 of the manifest become `BQU=`.
    // A new field in the commit request has to be added here too.
    EXPECT_EQ(commit.body,
              R"({"chunks":[{"index":0,"sealed_len":3,"sha256":")" + quorvane_support::base64::encode(sha) +
                  R"("}],"collect_floor":0,"expect_generation":0,"manifest":"BQU=","total_plain_bytes":100,"watermark":2})");
}

// These are comparisons of literal text, so a change in key order, number format or query
// parameter order fails here even when the fake would still understand the request.
TEST_F(RelayTest, push_and_pull_write_their_requests_exactly) {
    RelayHttp http = client();
    auto device = *http.register_device(std::vector<std::uint8_t>{1});
    // A push without ops still goes out and carries its cursor, with `ops` written as an empty
    // array instead of being left out.
    ASSERT_TRUE(http.push(wire::PushRequest{device, {}, wire::Cursor{0, 0}}));
    EXPECT_EQ(seen("/v1/sync/push").at(0).body, R"({"cursor":"0:0","device":")" + device.value + R"(","ops":[]})");
    ASSERT_TRUE(http.push(wire::PushRequest{device, {op_of(1, 2)}, wire::Cursor{0, 0}}));
    // The op has a two-byte body of ones, written as `AQE=`, and a sixteen-byte key of ones. Both
    // use standard base64 with padding.
    EXPECT_EQ(seen("/v1/sync/push").at(1).body, R"({"cursor":"0:0","device":")" + device.value +
                                                     R"(","ops":[{"body":"AQE=","idem":"AQEBAQEBAQEBAQEBAQEBAQ=="}]})");

    // The scripted answer covers both pulls below, so the device `d1` need not be registered. Only
    // the request text matters in this part.
    relay().fault(RelayRoute::Pull, answer(R"({"ops":[],"cursor":"5:17","has_more":false})").calls(2));
    // Without a wait the parameter is left out altogether. With one, the milliseconds are written
    // as seconds: 25,000 becomes `wait=25`.
    ASSERT_TRUE(http.pull(wire::PullRequest{wire::RelayDeviceId{"d1"}, std::nullopt, wire::Cursor{5, 17}, 500}));
    ASSERT_TRUE(http.pull(
        wire::PullRequest{wire::RelayDeviceId{"d1"}, std::chrono::milliseconds(25'000), wire::Cursor{5, 17}, 500}));
    const auto pulls = seen("/v1/sync/pull");
    ASSERT_EQ(pulls.size(), 2u);
    EXPECT_EQ(pulls[0].target, "/v1/sync/pull?device=d1&cursor=5:17&limit=500");
    EXPECT_EQ(pulls[1].target, "/v1/sync/pull?device=d1&cursor=5:17&limit=500&wait=25");

    // No such session exists, so the call fails, but the request was still recorded and can be
    // inspected. A confirm has nothing to say, yet it sends an empty JSON object with the JSON
    // content type.
    ASSERT_TRUE(http.confirm(quorvane_sync::relay::PairSessionId{}).error().kind == Kind::PairSessionGone);
    const auto confirm = service.all_requests().back();
    EXPECT_EQ(confirm.body, "{}");
    EXPECT_EQ(confirm.header("content-type"), "application/json");
}

// Each row gives one route an answer that is valid HTTP but breaks the expected shape. The client
// must call it malformed and name the offending field, which is a different verdict from a network
// failure.
TEST_F(RelayTest, answers_are_read_strictly) {
    struct Case {
        RelayRoute route;
        std::string body;
        std::string malformed;  // the expected text; empty: read fine
    };
    // Several rows sit just past a limit. Twenty base64 characters hold 15 bytes, one short of an
    // `idem`; 18446744073709551616 is 2^64, one more than an unsigned 64-bit integer holds;
    // 4294967296 is 2^32, one more than a u32 holds. `AQ` lacks its padding, and `Zh==` has
    // leftover bits that are not zero. A value of 1.0 is refused because it is written as a float.
    // Where a row lacks other fields as well, the expected text also fixes which field is read
    // first.
    const Case cases[] = {
        {RelayRoute::Pull, R"({"ops":[],"cursor":"1:2"})", "missing `has_more`"},
        {RelayRoute::Pull, R"({"cursor":"1:2","has_more":false})", "missing `ops`"},
        {RelayRoute::Pull, R"({"ops":{},"cursor":"1:2","has_more":false})", "`ops` is not an array"},
        {RelayRoute::Pull, R"({"ops":[{"idem":"AAAAAAAAAAAAAAAAAAAA","body":""}],"cursor":"1:2","has_more":false})",
         "`idem` is not 16 bytes"},
        {RelayRoute::Pull, R"({"ops":[],"cursor":5,"has_more":false})", "`cursor` is not a string"},
        {RelayRoute::Pull, R"({"ops":[],"cursor":"1:-2","has_more":false})", R"(bad cursor token "1:-2")"},
        {RelayRoute::Pull, R"({"ops":[],"cursor":"1:2","has_more":false,"has_more":true})",
         "not JSON: duplicate field `has_more`"},
        {RelayRoute::State, R"({"op_count":-1})", "`op_count` is not an integer"},
        {RelayRoute::State, R"({"op_count":1.0})", "`op_count` is not an integer"},
        {RelayRoute::State, R"({"op_count":18446744073709551616})", "`op_count` is not an integer"},
        {RelayRoute::State, R"([1,2])", "missing `op_count`"},
        {RelayRoute::FetchKeyset, R"({"generation":1,"body":"AQ"})", "a base64 field did not decode"},
        {RelayRoute::FetchKeyset, R"({"generation":1,"body":7})", "`body` is not a base64 string"},
        {RelayRoute::FetchSnapshotManifest,
         R"({"generation":1,"watermark":1,"total_plain_bytes":1,"chunk_count":4294967296,"manifest":""})",
         "`chunk_count` does not fit a u32"},
        {RelayRoute::StagedSnapshotChunks, R"({"have":[{"index":0,"sha256":"AAAA"}]})", "`sha256` is not 32 bytes"},
        {RelayRoute::StagedSnapshotChunks, R"({"have":null})", "`have` is not an array"},
        {RelayRoute::Devices, R"({"devices":[{"id":3}]})", "device `id` is not a string"},
        {RelayRoute::Devices, R"({"devices":[{"id":"a","label":"","cursor":1}]})", "missing `last_seen_ms`"},
        {RelayRoute::Devices, R"({"devices":"x"})", "`devices` is not an array"},
        {RelayRoute::Events, R"({"events":[1]})", "an event is not a string"},
        {RelayRoute::Events, R"({"events":["Zh=="]})", "a base64 field did not decode"},
        {RelayRoute::RegisterDevice, R"({"device":1})", "`device` is not a string"},
    };
    RelayHttp http = client();
    for (const auto& c : cases) {
        // The scripted answer serves one call. A client that retried a malformed answer would
        // reach the fake's own reply on the second try, and the expected error would be lost.
        relay().fault(c.route, answer(c.body));
        RelayResult<void> read = [&]() -> RelayResult<void> {
            // The operations return results with different value types. Dropping the value and
            // keeping the error gives them one type, so a single switch can return any of them.
            auto drop = [](auto result) -> RelayResult<void> {
                if (!result) return quorvane_support::fail(result.error());
                return {};
            };
            switch (c.route) {
                case RelayRoute::Pull: return drop(http.pull(wire::PullRequest{{"d"}, std::nullopt, {}, 1}));
                case RelayRoute::State: return drop(http.state());
                case RelayRoute::FetchKeyset: return drop(http.fetch_keyset());
                case RelayRoute::FetchSnapshotManifest: return drop(http.fetch_snapshot_manifest());
                case RelayRoute::StagedSnapshotChunks: return drop(http.staged_snapshot_chunks(0));
                case RelayRoute::Devices: return drop(http.devices());
                case RelayRoute::Events: return drop(http.events());
                case RelayRoute::RegisterDevice: return drop(http.register_device(std::vector<std::uint8_t>{1}));
                // A row whose route has no branch above ends here as a success, so the assertion
                // after the switch fails instead of the row passing untested.
                default: return {};
            }
        }();
        ASSERT_FALSE(read) << c.body;
        EXPECT_EQ(read.error().kind, Kind::Malformed) << c.body;
        // Only the start of the text is compared, which leaves room for detail after it. The body
        // is printed because the rows have no names of their own.
        EXPECT_TRUE(read.error().text.starts_with(c.malformed)) << c.body << " gave " << read.error().text;
    }
}

// The client keeps two verdicts apart: an answer that is not JSON counts as a transport failure,
// while JSON of the wrong shape counts as malformed. Something between client and relay can cause
// the first, so it must not be blamed on the relay.
TEST_F(RelayTest, answers_that_are_not_the_relays_count_as_the_network_failing) {
    struct Case {
        const char* what;
        RelayRoute route;
        RelayFault fault;
        std::string text;  // how the transport failure's text starts
    };
    // The first row is settled by the content type before any parsing, while the last passes that
    // check and fails in the parser. The empty 200 is an error for the keyset route, although an
    // empty 204 there means that no keyset is stored.
    const Case cases[] = {
        {"a captive portal's sign-in page", RelayRoute::Pull, RelayFault::of(RelayFault::Kind::Html),
         "the answer is not the relay's: its content type is text/html"},
        {"a body cut inside its first array", RelayRoute::Pull, RelayFault::of(RelayFault::Kind::NotJson),
         "the answer is not JSON: "},
        {"an empty 200", RelayRoute::FetchKeyset, answer(""), "the answer is not JSON: "},
        {"markup under a JSON content type", RelayRoute::State, answer("<html><body>503</body></html>"),
         "the answer is not JSON: "},
    };
    RelayHttp http = client();
    // A registered device is needed because the pull after the loop is answered by the fake itself
    // and must succeed.
    auto device = *http.register_device(std::vector<std::uint8_t>{1});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        relay().fault(c.route, c.fault);
        RelayResult<void> read = [&]() -> RelayResult<void> {
            auto drop = [](auto result) -> RelayResult<void> {
                if (!result) return quorvane_support::fail(result.error());
                return {};
            };
            switch (c.route) {
                case RelayRoute::Pull: return drop(http.pull(wire::PullRequest{device, std::nullopt, {}, 5}));
                case RelayRoute::FetchKeyset: return drop(http.fetch_keyset());
                case RelayRoute::State: return drop(http.state());
                default: return {};
            }
        }();
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error().kind, Kind::Transport) << read.error().debug();
        EXPECT_TRUE(read.error().text.starts_with(c.text)) << read.error().text;
    }
    // The same route answers right once the fault is gone.
    EXPECT_TRUE(http.pull(wire::PullRequest{device, std::nullopt, {}, 5}));
}

TEST_F(RelayTest, lenient_keys_read_as_the_relay_meant) {
    RelayHttp http = client();
    // `has_more` has to be present, as the strict cases show, but its type is not enforced: the
    // number 1 reads as false. `snapshot_required` may be missing and then reads as false.
    relay().fault(RelayRoute::Pull, answer(R"({"ops":[],"cursor":"1:2","has_more":1})"));
    auto page = http.pull(wire::PullRequest{{"d"}, std::nullopt, {}, 1});
    ASSERT_TRUE(page);
    EXPECT_FALSE(page->has_more);
    EXPECT_FALSE(page->snapshot_required);

    // `device_limit` is 4294967301, which is 2^32 + 5, and only the low 32 bits are kept, giving
    // 5. This differs from the manifest's `chunk_count`, which is refused when it does not fit. A
    // zero chunk size is passed on as zero.
    relay().fault(RelayRoute::State,
                  answer(R"({"op_count":1,"bytes_used":2,"quota_bytes":3,"quota_ops":4,"generation":5,"watermark":6,)"
                         R"("compact_at":7,"device_limit":4294967301,"snapshot_chunk_bytes":0,"max_snapshot_bytes":9})"));
    auto relay_state = http.state();
    ASSERT_TRUE(relay_state) << relay_state.error().debug();
    EXPECT_EQ(relay_state->device_limit, 5u);
    EXPECT_EQ(relay_state->snapshot_chunk_bytes, 0u);
    EXPECT_EQ(relay_state->max_snapshot_bytes, 9u);

    // The time must be present, but a value that is not a signed 64-bit integer reads as 0 without
    // failing the list. So -5 is kept, while 1.5, null, a string and 9223372036854775808, which is
    // 2^63 and one too large, become 0.
    relay().fault(RelayRoute::Devices,
                  answer(R"({"devices":[{"id":"a","label":"","cursor":1,"last_seen_ms":-5},)"
                         R"({"id":"b","label":"","cursor":1,"last_seen_ms":1.5},)"
                         R"({"id":"c","label":"","cursor":1,"last_seen_ms":null},)"
                         R"({"id":"d","label":"","cursor":1,"last_seen_ms":"x"},)"
                         R"({"id":"e","label":"","cursor":1,"last_seen_ms":9223372036854775808}]})"));
    auto rows = http.devices();
    ASSERT_TRUE(rows) << rows.error().debug();
    std::vector<std::int64_t> seen_at;
    for (const auto& row : *rows) seen_at.push_back(row.last_seen);
    EXPECT_EQ(seen_at, (std::vector<std::int64_t>{-5, 0, 0, 0, 0}));

    // A 204 means that no keyset is stored, so the call succeeds with an empty optional and the
    // empty body is never parsed as JSON.
    relay().fault(RelayRoute::FetchKeyset, answer("", 204));
    EXPECT_FALSE(*http.fetch_keyset());
}

TEST_F(RelayTest, statuses_each_operation_reads_itself) {
    RelayHttp http = client();
    // Even a 200 is refused when the operation does not list it as an outcome, so an unexpected
    // success is not mistaken for a removal.
    relay().fault(RelayRoute::RemoveDevice, answer("{}"));
    EXPECT_EQ(http.remove_device({"x"}).error(), RelayError::transport("unexpected status 200"));
    // Two different refusals share status 403, and the error text in the body decides between
    // them. The message about the device limit gives one kind, and the message that sync is not
    // open gives the other.
    relay().fault(RelayRoute::RegisterDevice, answer(R"({"error":"Device Limit reached"})", 403));
    EXPECT_EQ(http.register_device(std::vector<std::uint8_t>{1}).error(), RelayError::device_limit(0));
    relay().fault(RelayRoute::RegisterDevice, answer(R"({"error":"sync is not open on this server"})", 403));
    EXPECT_EQ(http.register_device(std::vector<std::uint8_t>{1}).error(), RelayError::of(Kind::SyncClosed));
    // On the two event routes a 404 means that the relay does not offer events, so callers get
    // `Unsupported` and can tell this from a failure.
    for (auto route : {RelayRoute::PostEvent, RelayRoute::Events}) relay().fault(route, answer("", 404));
    EXPECT_EQ(http.post_event(std::vector<std::uint8_t>{1}).error(), RelayError::of(Kind::Unsupported));
    EXPECT_EQ(http.events().error(), RelayError::of(Kind::Unsupported));
    // The generation in a conflict comes from the answer's body, so the caller learns the relay's
    // current value, 4, without asking again.
    relay().fault(RelayRoute::Push, answer(R"({"generation":4})", 409));
    EXPECT_EQ(http.push(wire::PushRequest{{"d"}, {}, {}}).error(), RelayError::generation_conflict(4));
}

TEST_F(RelayTest, the_fakes_faults_reach_the_client_as_malformed_or_lost_answers) {
    RelayHttp http = client();
    auto device = *http.register_device(std::vector<std::uint8_t>{1});
    // One logged op gives the pulls below something to carry, since `idem` and `body` are read per
    // op. It also puts the head at 1 for the counts further down.
    ASSERT_TRUE(http.push(wire::PushRequest{device, {op_of(1)}, {}}));

    relay().fault(RelayRoute::Pull, RelayFault::of(RelayFault::Kind::ShortIdem));
    EXPECT_EQ(http.pull(wire::PullRequest{device, std::nullopt, {}, 5}).error(),
              RelayError::malformed("`idem` is not 16 bytes"));
    relay().fault(RelayRoute::Pull, RelayFault::of(RelayFault::Kind::BadBase64));
    EXPECT_EQ(http.pull(wire::PullRequest{device, std::nullopt, {}, 5}).error(),
              RelayError::malformed("a base64 field did not decode"));

    // Applied, then the answer broke off: a transport failure (never a
    // malformed relay, which would halt sync), retried by a client that
    // retries, and the op is logged once however often it is offered again.
    relay().fault(RelayRoute::Push, RelayFault::of(RelayFault::Kind::ApplyThenDrop));
    // Retries are switched off so that the lost answer reaches the test. The head is already 2,
    // which shows that the push took effect although the caller saw a failure.
    auto lost = client().without_retries().push(wire::PushRequest{device, {op_of(2)}, {}});
    ASSERT_FALSE(lost);
    EXPECT_EQ(lost.error().kind, Kind::Transport);
    EXPECT_EQ(relay().model().head(account()), 2u);
    // This client retries, so the dropped answer stays hidden and the second attempt returns the
    // head. Op 2 was logged above and keeps its key, so the head stays at 2 here and on the
    // further push.
    relay().fault(RelayRoute::Push, RelayFault::of(RelayFault::Kind::ApplyThenDrop));
    EXPECT_EQ(*http.push(wire::PushRequest{device, {op_of(2)}, {}}), 2u);
    EXPECT_EQ(*http.push(wire::PushRequest{device, {op_of(2)}, {}}), 2u);

    relay().fault(RelayRoute::Push, RelayFault::of(RelayFault::Kind::DeviceCutOff).every_call());
    // Told apart from a refused sign-in, which a renewal may mend.
    EXPECT_EQ(http.push(wire::PushRequest{device, {}, {}}).error(), RelayError::cut_off());
    // The cut-off fault was set for every call, so it has to be cleared before the later push in
    // this test can succeed.
    relay().clear_faults();

    // The relay's own refusals travel as the statuses the client maps.
    relay().model().close_sync(account(), true);
    EXPECT_EQ(http.state().error(), RelayError::of(Kind::SyncClosed));
    relay().model().close_sync(account(), false);
    EXPECT_EQ(http.pull(wire::PullRequest{{"nobody"}, std::nullopt, {}, 5}).error(),
              RelayError::of(Kind::UnknownDevice));
    fake::RelayLimits limits;
    // The device registered at the start already uses up a limit of 1, so the next registration is
    // refused. The error carries 0 here, not the configured limit.
    limits.device_limit = 1;
    relay().set_limits(account(), limits);
    EXPECT_EQ(http.register_device(std::vector<std::uint8_t>{2}).error(), RelayError::device_limit(0));
    // The point is saved at head 2. The push then raises the head to 3, and restoring brings it
    // back to 2, as if that push had never been received.
    const auto point = relay().save(account());
    ASSERT_TRUE(http.push(wire::PushRequest{device, {op_of(3)}, {}}));
    EXPECT_TRUE(relay().restore(account(), point));
    EXPECT_EQ(relay().model().head(account()), 2u);
}

TEST_F(RelayTest, pairing_sessions_travel_and_are_checked) {
    RelayHttp http = client();
    wire::PairKey key{};
    key.fill(3);
    // A QR session sends its public key at once, while a SAS session sends only a commitment. The
    // unused field is left out of the body instead of being written as null. The modes travel as
    // the numbers 0 and 2.
    auto qr = http.create_session(wire::CreateSession{"Laptop", wire::PairMode::Qr, key, std::nullopt});
    ASSERT_TRUE(qr) << qr.error().debug();
    EXPECT_EQ(qr->mode, wire::PairMode::Qr);
    EXPECT_EQ(qr->pk_j, key);
    EXPECT_EQ(seen("/v1/sync/pair/sessions").back().body,
              R"({"label":"Laptop","mode":0,"pk_j":"AwMDAwMDAwMDAwMDAwMDAwMDAwMDAwMDAwMDAwMDAwM="})");
    auto sas = http.create_session(wire::CreateSession{"Phone", wire::PairMode::Sas, std::nullopt, key});
    ASSERT_TRUE(sas) << sas.error().debug();
    EXPECT_EQ(seen("/v1/sync/pair/sessions").back().body,
              R"({"commitment":"AwMDAwMDAwMDAwMDAwMDAwMDAwMDAwMDAwMDAwMDAwM=","label":"Phone","mode":2})");
    // Dividing by 1,000 compares whole seconds, so the two times may differ in their milliseconds.
    EXPECT_EQ(sas->expires_at / 1000, relay().model().pair_session(account(), sas->session_id)->expires_at / 1000);

    // The order is the point here: the key is published once, then the other key is revealed, then
    // the session is confirmed, and only then is a sealed response accepted. A second publish and
    // an early respond each get their own error kind.
    ASSERT_TRUE(http.publish_key(sas->session_id, key));
    EXPECT_EQ(http.publish_key(sas->session_id, key).error(), RelayError::of(Kind::PairSessionAnswered));
    ASSERT_TRUE(http.reveal(sas->session_id, key));
    EXPECT_EQ(http.respond(sas->session_id, std::vector<std::uint8_t>{1}).error(),
              RelayError::of(Kind::PairNotConfirmed));
    ASSERT_TRUE(http.confirm(sas->session_id));
    ASSERT_TRUE(http.respond(sas->session_id, std::vector<std::uint8_t>{1}));
    auto answered = http.session(sas->session_id);
    ASSERT_TRUE(answered);
    EXPECT_TRUE(answered->j_confirmed);
    EXPECT_EQ(answered->sealed, (std::vector<std::uint8_t>{1}));
    // The SAS session was created later but has its response, so the QR session is the open one.
    // Once that is cancelled nothing is open, which shows that an answered session no longer
    // counts.
    auto open = http.open_session();
    ASSERT_TRUE(open && *open);
    EXPECT_EQ((*open)->session_id, qr->session_id);
    EXPECT_EQ(*http.cancel(qr->session_id), wire::Cancelled::Cancelled);
    EXPECT_EQ(*http.cancel(qr->session_id), wire::Cancelled::AlreadyEnded);
    EXPECT_EQ(http.session(qr->session_id).error(), RelayError::of(Kind::PairSessionGone));
    EXPECT_FALSE(*http.open_session());

    relay().fault(RelayRoute::Cancel, answer("{}"));
    EXPECT_EQ(http.cancel(qr->session_id).error(), RelayError::transport("unexpected status 200"));
    // Retried like any 429 until the attempts run out, then read with the pairing mark.
    relay().fault(RelayRoute::CreateSession, answer("", 429).every_call());
    // The same status reads as plain `RateLimited` on the cut-off route. Pairing has its own kind,
    // so the caller can tell which limit was hit.
    EXPECT_EQ(http.create_session(wire::CreateSession{"x", wire::PairMode::Qr, key, std::nullopt}).error(),
              RelayError::of(Kind::PairRateLimited));
}

TEST_F(RelayTest, session_answers_are_read_strictly) {
    const std::string id = R"("session_id":"5a1e5510-0fa4-4e11-8f00-000000000001")";
    const std::string expires = R"("expires_at":"2026-12-17T10:00:00.250+01:00")";
    const std::string key = R"("AwMDAwMDAwMDAwMDAwMDAwMDAwMDAwMDAwMDAwMDAwM=")";
    struct Case {
        std::string body;
        std::string malformed;  // empty: read fine
    };
    // Mode 258 is accepted because only its low byte counts: 258 is 256 + 2, and 2 is SAS. Mode 1
    // stays unknown. A null `pk_a` reads the same as a missing one, but a value of another type is
    // refused.
    const Case cases[] = {
        {"{" + id + R"(,"mode":258,"commitment":)" + key + "," + expires + "}", ""},
        {"{" + id + R"(,"mode":1,"pk_j":)" + key + "," + expires + "}", "bad pairing session: unknown pairing mode"},
        {"{" + id + R"(,"mode":0,"pk_j":)" + key + R"(,"pk_a":null,)" + expires + "}", ""},
        {"{" + id + R"(,"mode":0,"pk_j":)" + key + R"(,"pk_a":5,)" + expires + "}", "`pk_a` is not a base64 string"},
        {"{" + id + R"(,"mode":0,"pk_j":)" + key + "}", "missing `expires_at`"},
        {"{" + id + R"(,"mode":0,"pk_j":)" + key + R"(,"expires_at":"yesterday"})", "`expires_at` is not RFC 3339"},
        {R"({"mode":0})", "missing `session_id`"},
        {R"({"session_id":1,"mode":0})", "`session_id` is not a string"},
        {"{" + id + "}", "missing `mode`"},
    };
    RelayHttp http = client();
    for (const auto& c : cases) {
        relay().fault(RelayRoute::Session, answer(c.body));
        auto read = http.session(wire::PairSessionId{});
        if (c.malformed.empty()) {
            ASSERT_TRUE(read) << c.body << " gave " << read.error().debug();
            EXPECT_EQ(read->label, "");
            // The offset is applied and the fraction kept: 10:00:00.250 at +01:00 is 09:00:00.250
            // UTC, so the value ends in 250 milliseconds.
            EXPECT_EQ(read->expires_at, 1'797'498'000'250) << c.body;
            EXPECT_FALSE(read->pk_a);
        } else {
            ASSERT_FALSE(read) << c.body;
            EXPECT_EQ(read.error(), RelayError::malformed(c.malformed)) << c.body;
        }
    }
    // The loop checks only that mode 258 is accepted. This repeats the answer to check which mode
    // it becomes.
    relay().fault(RelayRoute::Session, answer("{" + id + R"(,"mode":258,"commitment":)" + key + "," + expires + "}"));
    EXPECT_EQ(http.session(wire::PairSessionId{})->mode, wire::PairMode::Sas);
}

TEST_F(RelayTest, a_cut_off_posts_to_the_encoded_handle_and_reads_only_204) {
    RelayHttp http = client();
    auto device = *http.register_device(std::vector<std::uint8_t>{1});
    ASSERT_TRUE(http.cut_off(device));
    // The cut-off leaves the device's row in place and marks it, unlike a removal, so the relay
    // can still recognise the device and say why it is refused.
    EXPECT_TRUE(relay().model().device_rows(account()).at(0).cut_off);
    // Told apart from a refused sign-in, which a renewal may mend.
    EXPECT_EQ(http.push(wire::PushRequest{device, {}, {}}).error(), RelayError::cut_off());

    relay().fault(RelayRoute::CutOff, answer("{}"));
    // The handle holds a space and a slash on purpose. They must be sent as `%20` and `%2F`, since
    // a bare slash would split the handle into two path segments. The recorded request is looked
    // up by its decoded path, while `target` keeps the text as sent.
    EXPECT_EQ(http.cut_off({"a b/c"}).error(), RelayError::malformed("the relay refused the cut-off with 200"));
    EXPECT_EQ(seen("/v1/sync/devices/a b/c/cut-off").at(0).target, "/v1/sync/devices/a%20b%2Fc/cut-off");
    // The same refusal status is read by its body: a 401 that says the device is unknown is not
    // treated as a failed sign-in. The 404 in the next call comes from the fake itself and gets no
    // kind of its own.
    relay().fault(RelayRoute::CutOff, answer(R"({"error":"unknown device"})", 401));
    EXPECT_EQ(http.cut_off({"a b/c"}).error(), RelayError::of(Kind::UnknownDevice));
    EXPECT_EQ(http.cut_off({"nobody"}).error(), RelayError::malformed("the relay refused the cut-off with 404"));
    // Four calls were made and four requests arrived, so none of the 200, 401 or 404 answers was
    // retried.
    EXPECT_EQ(relay().calls(RelayRoute::CutOff), 4u);
    // A rate-limited refusal reads as one, so the page can say "try later".
    relay().fault(RelayRoute::CutOff, answer(R"({"error":"slow down"})", 429).every_call());
    auto limited = http.cut_off(device);
    ASSERT_FALSE(limited);
    EXPECT_EQ(limited.error().kind, Kind::RateLimited);
}

TEST_F(RelayTest, removal_steps_borrow_a_quick_client_or_are_skipped) {
    HttpStepRelay steps(service.base());
    std::vector<std::string> ran;
    // The callback receives the general interface, and the cast to `RelayHttp` throws if another
    // implementation is passed. The string joins the timeout count and the retry count, so
    // `8000/0` means a short limit and a single attempt.
    steps.removing_left_rows(*state, [&](const wire::SyncRelay& relay_client) {
        const auto& http = dynamic_cast<const RelayHttp&>(relay_client);
        ran.push_back(std::to_string(http.timeout().count()) + "/" + std::to_string(http.retries()));
        EXPECT_TRUE(relay_client.devices());
    });
    EXPECT_EQ(ran, (std::vector<std::string>{"8000/0"}));
    // Without a signed-in account the step is skipped and the callback is not run, so the list
    // keeps its single entry.
    state->sign_out_locally();
    steps.removing_left_rows(*state, [&](const wire::SyncRelay&) { ran.push_back("signed out"); });
    EXPECT_EQ(ran.size(), 1u);
}

}  // namespace
}  // namespace quorvane::sync_client::relay::testing

namespace quorvane::sync_client::relay::testing {
namespace {

// These routes offer over HTTP what the other tests do through `relay()` directly, so a script in
// another process can drive the fake. The real client then shows that each setting took effect.
TEST_F(RelayTest, scripts_set_faults_limits_and_saved_points_through_the_control_routes) {
    httplib::Client control("127.0.0.1", service.port());
    auto post = [&](const std::string& path, const std::string& body) {
        auto res = control.Post(path.c_str(), body, "application/json");
        // A request that got no response has no status to read, so it is reported as 0, which
        // matches none of the expected codes.
        return res ? res->status : 0;
    };
    EXPECT_EQ(post("/__fake/relay/fault?route=state", R"({"kind":"status","status":503,"retryAfter":"5"})"), 204);
    EXPECT_EQ(post("/__fake/relay/fault?route=nothing", "{}"), 400);
    RelayHttp http = client();
    ASSERT_TRUE(http.state());
    // The wait came from the answer's `retryAfter` of 5 seconds, and there was exactly one. The
    // clock records the sleep, so the length can be checked.
    EXPECT_EQ(clock.slept(), (std::vector<Millis>{Millis(5'000)}));

    EXPECT_EQ(post("/__fake/relay/limits", R"({"deviceLimit":1})"), 204);
    auto device = http.register_device(std::vector<std::uint8_t>{1});
    ASSERT_TRUE(device);
    EXPECT_EQ(http.register_device(std::vector<std::uint8_t>{2}).error(), RelayError::device_limit(0));

    // The point is taken before the push, while the head is 0. Restoring it must therefore undo
    // the push, and the account route confirms a head of 0. A point that was never handed out
    // gives 404.
    auto saved = control.Post("/__fake/relay/save", "", "application/json");
    ASSERT_TRUE(saved);
    const auto point = nlohmann::json::parse(saved->body)["point"].get<std::uint64_t>();
    ASSERT_TRUE(http.push(wire::PushRequest{*device, {op_of(1)}, {}}));
    EXPECT_EQ(post("/__fake/relay/restore?point=" + std::to_string(point), ""), 204);
    EXPECT_EQ(post("/__fake/relay/restore?point=999", ""), 404);
    auto account_now = control.Get("/__fake/relay/account");
    ASSERT_TRUE(account_now);
    EXPECT_EQ(nlohmann::json::parse(account_now->body)["head"], 0);

    // With `times` at 0 the fault has no end. Two calls in a row fail, and the route works again
    // only after the faults are cleared.
    EXPECT_EQ(post("/__fake/relay/fault?route=events", R"({"kind":"status","status":404,"times":0})"), 204);
    EXPECT_EQ(http.events().error(), RelayError::of(Kind::Unsupported));
    EXPECT_EQ(http.events().error(), RelayError::of(Kind::Unsupported));
    EXPECT_EQ(post("/__fake/relay/clear-faults", ""), 204);
    EXPECT_TRUE(http.events());
}

TEST_F(RelayTest, accepted_pushes_ring_the_hook_and_wake_a_waiting_pull) {
    RelayHttp http = client();
    auto device = *http.register_device(std::vector<std::uint8_t>{1});
    // The hook may run on a thread other than the test's, so the list is guarded both where it is
    // filled and where it is read.
    std::mutex mutex;
    std::vector<std::string> rung;
    relay().set_on_push([&](const std::string& account_id, const std::string& device_id) {
        std::lock_guard hold(mutex);
        rung.push_back(account_id + " " + device_id);
    });
    std::optional<RelayResult<wire::PullResponse>> waited;
    std::thread pulling([&] {
        waited = client().pull(wire::PullRequest{device, std::chrono::milliseconds(20'000), {}, 10});
    });
    // The push must wait until the pull has reached the relay. If it went first, the pull would
    // find the op at once and the test would not show that a waiting pull is woken.
    ASSERT_TRUE(fake::eventually([&] { return relay().calls(RelayRoute::Pull) == 1; }));
    ASSERT_TRUE(http.push(wire::PushRequest{device, {op_of(1)}, {}}));
    pulling.join();
    // The thread writes `waited`, so it is read only after the join. The single dereference opens
    // the optional, and the check is on the relay result inside it.
    ASSERT_TRUE(*waited);
    EXPECT_EQ((*waited)->ops.size(), 1u);
    std::lock_guard hold(mutex);
    EXPECT_EQ(rung, (std::vector<std::string>{account() + " " + device.value}));
}

TEST_F(RelayTest, a_renewal_the_service_refuses_answers_unavailable) {
    RelayHttp http = client();
    // Three failures are queued, so a renewal that tries again, up to three times in all, still
    // meets a 500.
    for (int i = 0; i < 3; ++i) service.auth().script("/auth/refresh", {500, R"({"error":"down"})", {}, {}, false, false, false});
    relay().fault(RelayRoute::State, RelayFault::of(RelayFault::Kind::TokenExpiredOnce));
    auto answer = http.state();
    ASSERT_FALSE(answer);
    // The relay's answer was about the token, but the reason for giving up is that the sign-in
    // service failed. The caller must see a temporary outage here and not a refused sign-in.
    EXPECT_EQ(answer.error(), RelayError::of(Kind::Unavailable)) << answer.error().debug();
}

}  // namespace
}  // namespace quorvane::sync_client::relay::testing
