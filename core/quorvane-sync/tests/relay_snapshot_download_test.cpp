/*
 * Checks the reading half of a relay snapshot: fetching and opening the sealed chunks, and reading
 * the log of ops that follows. The fixture pushes six sealed ops to an in-memory relay account,
 * and the tests publish a snapshot beside them in small chunks. Good answers are read straight
 * from that account; bad ones come through a wrapper whose chunk and pull answers a test can
 * replace. Bad data has to come back as a typed error, and the helpers unwrap a result or its
 * error so that a test can compare the exact kind and numbers.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "crypto_fixtures.hpp"
#include "fake_relay.hpp"
#include "quorvane_sync/wire/envelope.hpp"
#include "quorvane_sync/crypto_primitives.hpp"
#include "quorvane_sync/relay/snapshot_download.hpp"
#include "relay_hooks.hpp"
#include "relay_test_names.hpp"
#include "relay_snapshot_fixture.hpp"
#include "store_fixture.hpp"

namespace quorvane_sync::testing {
namespace {

using snapshot::Snapshot;
using snapshot::SnapshotError;

constexpr const char* kDownloadAccount = "6F1C2B3A-0000-4000-8000-0000000000C3";
// Sixty-four plain bytes a chunk makes even the two-note state span more than two chunks, so there
// is a first, a last and at least one between.
constexpr std::uint32_t kSmallChunk = 64;

// Ids, stamps and text depend on n alone, so a test can publish one copy and compare the download
// with another. The two texts of 45 characters make up 90 of the more than 128 bytes that a third
// chunk of 64 needs.
State two_notes() {
    State state;
    for (int n : {1, 2}) {
        auto& note = state.record_mut(DocType::note(), rid(n), 1'700'000'000'000 + n);
        note.slots[1] = RegisterSlot{std::nullopt, stamp_at(at_ms(1'700'000'000'000 + n)),
                                     RegisterValue::text("the text of a note long enough to need chunks")};
    }
    return state;
}

// The relay with its chunk answers replaced by the test's when set.
class ChunkScripted : public HookedRelay {
public:
    using HookedRelay::HookedRelay;
    std::function<relay::RelayResult<relay::SealedSnapshotChunk>(std::uint64_t, std::uint32_t)> on_chunk;
    std::function<relay::RelayResult<relay::PullResponse>(const relay::PullRequest&)> on_pull;
    // The hook gets the generation and index that were asked for, so a test can serve one chunk in
    // place of another.
    relay::RelayResult<relay::SealedSnapshotChunk> fetch_snapshot_chunk(std::uint64_t g, std::uint32_t i) const override {
        return on_chunk ? on_chunk(g, i) : inner().fetch_snapshot_chunk(g, i);
    }
    relay::RelayResult<relay::PullResponse> pull(const relay::PullRequest& r) const override {
        return on_pull ? on_pull(r) : inner().pull(r);
    }
};

class SnapshotDownload : public ::testing::Test {
protected:
    // The device is registered first because the push names it. The six ops then take log
    // positions 1 to 6, the numbers the tail tests count in.
    void SetUp() override {
        device_ = *account_.register_device(relay::Bytes{7});
        std::vector<relay::SealedOp> ops;
        for (int n = 1; n <= 6; ++n) ops.push_back(crypto::envelope::seal_op(key_, op_of(n)));
        ASSERT_TRUE(account_.push({device_, ops, {}}));
    }
    // Depends on n alone, so a test can rebuild the op it expects to read. Record ids start at 11,
    // clear of the snapshot's notes 1 and 2: op_of(2) writes "tail 2" to record 12.
    Op op_of(int n) {
        return Op{at_ms(1'700'000'100'000 + static_cast<std::uint64_t>(n)), device(2), rid(10 + n), DocType::note(),
                  false, {RegisterWrite{1, std::nullopt, RegisterValue::text("tail " + std::to_string(n))}}};
    }
    Snapshot publish(State state, std::uint64_t watermark) {
        return publish_snapshot(fake_, account_, key_, std::move(state), watermark, kSmallChunk);
    }
    // Unwraps a success or throws the error's text. ASSERT cannot be used in a function that
    // returns a value, and GoogleTest reports the exception as a failure of the test.
    template <class T>
    static T fine(quorvane_support::Result<T, DriveError> result) {
        if (!result) throw std::runtime_error(result.error().debug());
        return std::move(result).value();
    }
    template <class T>
    static DriveError failed(quorvane_support::Result<T, DriveError> result) {
        if (result) throw std::runtime_error("expected a failure");
        return std::move(result).error();
    }
    // An error of another kind gives nullopt, so comparing it with an expected RelayError fails
    // instead of reading through a null pointer.
    static std::optional<RelayError> relay_error(const DriveError& error) {
        const auto* failure = error.get_if<DriveError::Relay>();
        return failure ? std::optional(failure->error) : std::nullopt;
    }
    static std::optional<SnapshotError> snapshot_error(const DriveError& error) {
        const auto* failure = error.get_if<DriveError::Snapshot>();
        return failure ? std::optional(failure->error) : std::nullopt;
    }

    AccountKey key_ = fixture_key();
    // Order matters from here on: fake_ takes its time from clock_, account_ comes from fake_, and
    // scripted_ wraps account_. Members are built in the order they are declared.
    ManualClock clock_;
    FakeRelay fake_{clock_.source()};
    FakeAccountRelay account_ = fake_.account(kDownloadAccount);
    ChunkScripted scripted_{account_};
    relay::RelayDeviceId device_;
};

TEST_F(SnapshotDownload, the_relays_snapshot_comes_back_whole) {
    // An account without a snapshot is a success that holds nothing; an error would make fine
    // throw.
    EXPECT_EQ(fine(relay::download_snapshot(account_, key_, 0)), std::nullopt) << "no snapshot yet";
    const auto published = publish(two_notes(), 4);
    ASSERT_GT(fake_.snapshot(kDownloadAccount)->chunks.size(), 2u) << "the fixture spans several chunks";
    const auto downloaded = fine(relay::download_snapshot(account_, key_, published.generation));
    ASSERT_TRUE(downloaded);
    EXPECT_EQ(downloaded->state, published.state);
    EXPECT_EQ(downloaded->generation, published.generation);
    EXPECT_EQ(downloaded->watermark, 4u);
    EXPECT_TRUE(failed(relay::download_snapshot(account_, fixture_key(0x02), 0)).is<DriveError::Crypto>())
        << "another account's key opens no manifest";
}

TEST_F(SnapshotDownload, an_older_generation_than_the_one_held_is_a_relay_behind) {
    // Four bumps put the account at generation 4, so the snapshot is published as 5. A device that
    // holds 6 refuses it as a step back, while one that holds 5 may fetch 5 again.
    for (int n = 0; n < 4; ++n) fake_.bump_generation(kDownloadAccount);
    const auto published = publish(two_notes(), 2);
    ASSERT_EQ(published.generation, 5u);
    EXPECT_EQ(relay_error(failed(relay::download_snapshot(account_, key_, 6))),
              RelayError::relay_behind("it serves snapshot generation 5, and this device already holds 6"));
    EXPECT_TRUE(fine(relay::download_snapshot(account_, key_, 5)));
}

// Each case breaks a chunk in a way a later check would catch as well, so the kind of error shows
// which check came first: index, then length, then digest, then opening. A shortened chunk, for
// one, also has the wrong digest but is reported by its length.
TEST_F(SnapshotDownload, chunks_are_checked_in_order_before_they_are_opened) {
    publish(two_notes(), 4);
    const auto held = *fake_.snapshot(kDownloadAccount);
    const auto last = static_cast<std::uint32_t>(held.chunks.size() - 1);
    using Serve = std::function<relay::SealedSnapshotChunk(std::uint32_t)>;
    struct Case {
        const char* what;
        Serve serve;
        SnapshotError expected;
    };
    const auto as_stored = [&](std::uint32_t i) { return relay::SealedSnapshotChunk{held.chunks[i], i}; };
    const Case cases[] = {
        {"chunk 1 when 0 is due", [&](std::uint32_t i) { return as_stored(i + 1); },
         SnapshotError::of(SnapshotError::Kind::ChunkIndex, 0, 1)},
        {"one byte short",
         [&](std::uint32_t i) {
             // as_stored returns a copy, so held keeps its full sizes for the expected error.
             auto chunk = as_stored(i);
             chunk.bytes.pop_back();
             return chunk;
         },
         SnapshotError::of(SnapshotError::Kind::ChunkLength, 0, held.chunks[0].size(), held.chunks[0].size() - 1)},
        {"a flipped bit in the last",
         [&](std::uint32_t i) {
             auto chunk = as_stored(i);
             // The earlier chunks pass untouched, so the error has to name the last index and not
             // 0.
             if (i == last) chunk.bytes[2] ^= 0x10;
             return chunk;
         },
         SnapshotError::of(SnapshotError::Kind::ChunkDigest, last)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The hook borrows c, which is enough because the download ends within this turn of the
        // loop.
        scripted_.on_chunk = [&](std::uint64_t, std::uint32_t i) -> relay::RelayResult<relay::SealedSnapshotChunk> {
            return c.serve(i);
        };
        EXPECT_EQ(snapshot_error(failed(relay::download_snapshot(scripted_, key_, 0))), c.expected);
    }
}

TEST_F(SnapshotDownload, the_assembler_takes_exactly_the_manifests_chunks) {
    publish(two_notes(), 4);
    const auto held = *fake_.snapshot(kDownloadAccount);
    auto assembler = fine(relay::SnapshotAssembler::open(key_, held.manifest));
    const auto count = static_cast<std::uint32_t>(held.chunks.size());
    // Finishing too early reports the count due and 0 received, and leaves the assembler fit for
    // the loop below.
    EXPECT_EQ(snapshot_error(failed(assembler.finish())), SnapshotError::of(SnapshotError::Kind::ChunkCount, count, 0));
    for (std::uint32_t i = 0; i < count; ++i) fine(assembler.accept(key_, {held.chunks[i], i}));
    // Index `count` is the next in order, so it is the number of chunks that refuses this one. The
    // refusal does not spoil what is already assembled, as the finish below shows.
    EXPECT_EQ(snapshot_error(failed(assembler.accept(key_, {held.chunks[0], count}))),
              SnapshotError::of(SnapshotError::Kind::ChunkCount, count, count + 1));
    EXPECT_TRUE(fine(assembler.finish()).state == two_notes());
}

// Generation, watermark, total and chunk count travel in the open beside the sealed manifest. Each
// case alters one of them and leaves the sealed bytes alone, so opening has to notice that the two
// disagree. The published watermark is 4, which makes 5 a change.
TEST_F(SnapshotDownload, a_manifest_framed_otherwise_than_it_reads_is_refused) {
    publish(two_notes(), 4);
    const auto held = *fake_.snapshot(kDownloadAccount);
    struct Case {
        const char* what;
        std::function<void(relay::RelayManifest&)> edit;
        const char* text;
    };
    const Case cases[] = {
        {"another generation", [](relay::RelayManifest& m) { ++m.generation; },
         "the snapshot manifest's framing disagrees with the envelope it arrived in"},
        {"another watermark", [](relay::RelayManifest& m) { m.watermark = 5; },
         "the snapshot manifest's framing disagrees with the envelope it arrived in"},
        {"another total", [](relay::RelayManifest& m) { ++m.total_plain_bytes; },
         "the relay's chunk count or total disagrees with the sealed manifest"},
        {"another chunk count", [](relay::RelayManifest& m) { --m.chunk_count; },
         "the relay's chunk count or total disagrees with the sealed manifest"},
    };
    for (const auto& c : cases) {
        // A new copy for each case keeps one edit from reaching the next case or the untouched
        // manifest opened at the end.
        auto framed = held.manifest;
        c.edit(framed);
        EXPECT_EQ(relay_error(failed(relay::open_manifest(key_, framed))), RelayError::malformed(c.text)) << c.what;
    }
    EXPECT_TRUE(relay::open_manifest(key_, held.manifest));
}

TEST_F(SnapshotDownload, the_tail_is_read_to_its_end_in_pages) {
    // The numbers are generation 0, the position 1 to read after, and two ops a page. Positions 2
    // to 6 come as pages of 2, 2 and 1.
    const auto read = fine(relay::read_tail(account_, key_, device_, 0, 1, 2));
    const auto* tail = read.get_if<relay::Tail>();
    ASSERT_NE(tail, nullptr);
    ASSERT_EQ(tail->pages.size(), 3u) << "five ops after 1 in pages of two";
    std::vector<Op> ops;
    for (const auto& page : tail->pages) ops.insert(ops.end(), page.begin(), page.end());
    std::vector<Op> expected;
    for (int n = 2; n <= 6; ++n) expected.push_back(op_of(n));
    EXPECT_EQ(ops, expected);
    EXPECT_EQ(tail->cursor.position, 6u);
    EXPECT_EQ(tail->last_op, crypto::envelope::idem_for(key_, op_of(6)));

    const auto at_end = fine(relay::read_tail(account_, key_, device_, 0, 6, 2));
    ASSERT_TRUE(at_end.is<relay::Tail>());
    EXPECT_EQ(at_end.get_if<relay::Tail>()->pages.size(), 1u) << "one empty page";
    EXPECT_EQ(at_end.get_if<relay::Tail>()->last_op, std::nullopt);
    // An unknown device and a log cut away are outcomes of a successful read, not errors, so a
    // caller can tell them apart from a failure.
    EXPECT_TRUE(fine(relay::read_tail(account_, key_, relay::RelayDeviceId{"nobody"}, 0, 1, 2)).is<relay::TailRead::Lost>());
    // Cutting the log below 3 removes ops that a reader at 1 has yet to see, so its tail would
    // have a gap.
    fake_.truncate_below(kDownloadAccount, 3);
    EXPECT_TRUE(fine(relay::read_tail(account_, key_, device_, 0, 1, 2)).is<relay::TailRead::Gone>());
}

TEST_F(SnapshotDownload, a_tail_that_cannot_be_right_is_refused) {
    struct Case {
        const char* what;
        relay::PullResponse answer;
        const char* text;
    };
    // Both answers are to a read from position 3. The first promises more but leaves the cursor at
    // 3, so asking again would repeat the same question; the second goes back to 2.
    const Case cases[] = {
        {"more without progress", {{}, relay::Cursor{0, 3}, true, false},
         "the relay has more of the tail and served none of it"},
        {"ending below the ask", {{}, relay::Cursor{0, 2}, false, false},
         "the relay's tail page ends at 2, below the 3 it was asked from"},
    };
    for (const auto& c : cases) {
        scripted_.on_pull = [&](const relay::PullRequest&) -> relay::RelayResult<relay::PullResponse> { return c.answer; };
        EXPECT_EQ(relay_error(failed(relay::read_tail(scripted_, key_, device_, 0, 3, 2))), RelayError::malformed(c.text))
            << c.what;
    }
    scripted_.on_pull = [&](const relay::PullRequest& asked) -> relay::RelayResult<relay::PullResponse> {
        auto page = account_.pull(asked);
        // Flips one bit in the sealed body of a page's last op. Failed and empty pages pass
        // unchanged, since back() on an empty list is undefined.
        if (page && !page->ops.empty()) page->ops.back().body[5] ^= 0x01;
        return page;
    };
    EXPECT_TRUE(failed(relay::read_tail(scripted_, key_, device_, 0, 3, 2)).is<DriveError::Crypto>())
        << "an op no key opens stops the read";
}

}  // namespace
}  // namespace quorvane_sync::testing
