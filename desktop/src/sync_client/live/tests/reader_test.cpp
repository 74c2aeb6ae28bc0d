// A reader reads its stream line by line: the connected comment first, each
// changed event rings the drive loop, anything else is only a sign of life,
// and a fault ends it as transient.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sync_client/live/reader.hpp"
#include "sync_client/live/tests/fake_live_host.hpp"

namespace quorvane::sync::live {
namespace {

using testing::FakeLiveHost;

// Feeds a Reader scripted streams or answers through a fake host and checks what it leaves behind:
// the connected time, the rings, the up mark and the end it reports. Reader::read is called on the
// test's own thread, so everything must be queued, and each stream closed, before the call. Each
// body case names its pieces as they arrive, which need not match the lines.
struct BodyCase {
    const char* name;
    std::vector<std::string> pieces;
    bool connects;
    int rings;
};

class ReaderBody : public ::testing::TestWithParam<BodyCase> {};

TEST_P(ReaderBody, reads_lines_and_rings_on_each_changed_event) {
    const BodyCase& c = GetParam();
    auto live = std::make_shared<Live>();
    auto host = std::make_shared<FakeLiveHost>();
    auto stream = host->script_stream();
    for (const std::string& piece : c.pieces) stream->feed(piece);
    // Without the close the read would wait for more input and never return to the test.
    stream->close();
    auto reader = std::make_shared<Reader>();
    const std::uint64_t before = live->changes();

    Reader::read(reader, live, host, Target{"d1", 1});

    EXPECT_EQ(reader->connected_at().has_value(), c.connects);
    EXPECT_EQ(host->rings.load(), c.rings);
    // The up mark outlives the read: the reader sets it on connecting but does not take it down at
    // its end. That is left to the supervisor's next turn.
    EXPECT_EQ(live->marks().up, c.connects);
    EXPECT_EQ(reader->end(), (StreamEnd{StreamEnd::Kind::Transient, 0}));
    EXPECT_TRUE(reader->finished());
    // The end alone counts as one change, even when the stream never connected, so a waiting
    // supervisor wakes to collect the reader. Rings and the up mark add nothing to this count.
    EXPECT_EQ(live->changes(), before + 1);
    EXPECT_NE(reader->last_heard_ms(), 0u);
}

// One short of the limit, so that a line of this length is still read and a single further
// character is too many.
const std::string kLongest(kLongestLine - 1, 'x');

// Connecting rings once and each exact changed line once more, so "events" gives 1 + 2 = 3. The
// first line must be exactly the connected comment, and a later one does not make up for it. A
// line that is too long ends the read, so the changed event after it no longer rings; that holds
// even before its line end has arrived.
INSTANTIATE_TEST_SUITE_P(
    Streams, ReaderBody,
    ::testing::Values(
        BodyCase{"events", {": connected\n", "event: changed\n", ": heartbeat\n", "\n", "event: changed\n"}, true, 3},
        BodyCase{"crlf_lines", {": connected\r\n", "event: changed\r\n"}, true, 2},
        BodyCase{"pieces_cut_inside_lines", {": conn", "ected\nevent: ch", "anged\nevent", ": changed\n"}, true, 3},
        BodyCase{"near_copies_only_heard", {": connected\n", "event:changed\n", "event: changed \n", "data: x\n"}, true, 1},
        BodyCase{"changed_first_is_no_stream", {"event: changed\n", ": connected\n"}, false, 0},
        BodyCase{"connected_with_other_text", {": connected!\n"}, false, 0},
        BodyCase{"longest_line_is_read", {": connected\n", kLongest + "\n", "event: changed\n"}, true, 2},
        BodyCase{"longer_line_ends_it", {": connected\n", std::string(5000, 'x') + "\n", "event: changed\n"}, true, 1},
        BodyCase{"line_without_end_at_the_limit", {": connected\n", kLongest, "x\nevent: changed\n"}, true, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReaderEnd, a_stopped_reader_connects_without_marking_up_or_ringing) {
    auto live = std::make_shared<Live>();
    auto host = std::make_shared<FakeLiveHost>();
    // This stream does not honour the stop, so its lines still reach the stopped reader, which has
    // to hold back the mark and the rings itself.
    auto stream = host->script_stream(false);
    stream->feed(": connected\n");
    stream->feed("event: changed\n");
    stream->close();
    auto reader = std::make_shared<Reader>();
    reader->stop();
    Reader::read(reader, live, host, Target{"d1", 1});
    EXPECT_FALSE(live->marks().up);
    EXPECT_EQ(host->rings.load(), 0);
    EXPECT_EQ(reader->end()->kind, StreamEnd::Kind::Transient);
}

TEST(ReaderEnd, an_answered_status_ends_by_its_kind) {
    using Kind = StreamEnd::Kind;
    struct Case {
        std::uint16_t status;
        std::optional<std::uint64_t> retry_after;
        StreamEnd end;
    };
    // The seconds count only with 429 and 503, and without them these two are transient like other
    // server errors. A 404 with 60 keeps 0. Other 4xx are refusals; the rest is transient.
    const Case cases[] = {
        {404, std::nullopt, {Kind::NoRoute, 0}},    {404, 60, {Kind::NoRoute, 0}},
        {429, 120, {Kind::Throttled, 120}},         {503, 5, {Kind::Throttled, 5}},
        {429, std::nullopt, {Kind::Transient, 0}},  {503, std::nullopt, {Kind::Transient, 0}},
        {500, 5, {Kind::Transient, 0}},             {502, std::nullopt, {Kind::Transient, 0}},
        {401, std::nullopt, {Kind::Refused, 0}},    {403, std::nullopt, {Kind::Refused, 0}},
        {400, std::nullopt, {Kind::Refused, 0}},    {499, std::nullopt, {Kind::Refused, 0}},
        {204, std::nullopt, {Kind::Transient, 0}},  {302, std::nullopt, {Kind::Transient, 0}},
        {101, std::nullopt, {Kind::Transient, 0}},
    };
    for (const Case& c : cases) EXPECT_EQ(end_of_status(c.status, c.retry_after), c.end) << c.status;

    // Through a reader, with no usable answer and with a status.
    auto live = std::make_shared<Live>();
    auto host = std::make_shared<FakeLiveHost>();
    // Scripted answers are used in order: the first reader gets the failure, the second the 429.
    host->script_failure();
    host->script_status(429, 120);
    auto failed = std::make_shared<Reader>();
    Reader::read(failed, live, host, Target{"d1", 1});
    EXPECT_EQ(failed->end(), (StreamEnd{Kind::Transient, 0}));
    auto throttled = std::make_shared<Reader>();
    Reader::read(throttled, live, host, Target{"d1", 1});
    EXPECT_EQ(throttled->end(), (StreamEnd{Kind::Throttled, 120}));
    // An answered status is not a sign of life from a stream, so the time last heard stays at its
    // initial 0.
    EXPECT_EQ(throttled->last_heard_ms(), 0u);
}

}  // namespace
}  // namespace quorvane::sync::live
