/*
 * Checks the writing half of a relay compaction: sealing a snapshot into chunks, offering and
 * committing them, and recording the result in the notebook. The sealing tests need no relay and
 * pin down the chunk arithmetic. The others run a notebook and its engine against an in-memory
 * relay, reached through a wrapper that records puts and commits and can answer commits itself.
 * Setup goes straight to the account while offers go through the wrapper, so its records hold what
 * the offers did. A notebook has to be bound to the account, and its ops synced, before it can
 * compact.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "crypto_fixtures.hpp"
#include "fake_relay.hpp"
#include "file_counts.hpp"
#include "quorvane_storage/repository.hpp"
#include "quorvane_storage/setup.hpp"
#include "quorvane_sync/engine/engine.hpp"
#include "quorvane_sync/relay/pass.hpp"
#include "quorvane_sync/relay/snapshot_download.hpp"
#include "quorvane_sync/relay/snapshot_upload.hpp"
#include "quorvane_sync/store/cursor.hpp"
#include "quorvane_sync/store/meta.hpp"
#include "quorvane_sync/store/schema.hpp"
#include "relay_hooks.hpp"
#include "relay_test_names.hpp"
#include "store_fixture.hpp"

namespace quorvane_sync::testing {
namespace {

using quorvane::testing::RelayLimits;
using relay::Compacted;
using relay::Offered;

constexpr const char* kUploadAccount = "6F1C2B3A-0000-4000-8000-0000000000F6";
constexpr std::int64_t kUploadNowMs = 1'783'762'600'000;
// 24 * 60 * 60 * 1,000 milliseconds.
constexpr std::int64_t kUploadDayMs = 86'400'000;
const Timestamp kUploadNow{std::chrono::milliseconds{kUploadNowMs}};

// The relay with the commit and the device list answered by the test when
// set, and a record of the chunks put and the commits asked.
class UploadScripted : public HookedRelay {
public:
    using HookedRelay::HookedRelay;
    // Answers commits in turn while any is left; then the relay answers.
    mutable std::deque<relay::RelayResult<std::uint64_t>> commit_answers;
    std::function<relay::RelayResult<std::vector<relay::RelayDevice>>()> on_devices;
    mutable std::vector<std::uint32_t> puts;
    mutable std::vector<relay::CommitSnapshotRequest> commits;
    // Stays 0 when a compaction stops before its upload, because the staged list is asked for
    // ahead of the puts.
    mutable int staged_asks = 0;

    relay::RelayResult<std::vector<relay::StagedChunk>> staged_snapshot_chunks(std::uint64_t g) const override {
        ++staged_asks;
        return HookedRelay::staged_snapshot_chunks(g);
    }
    relay::RelayResult<void> put_snapshot_chunk(std::uint64_t g, const relay::SealedSnapshotChunk& c) const override {
        puts.push_back(c.index);
        return HookedRelay::put_snapshot_chunk(g, c);
    }
    // Runs before each commit, while no writer turn is open.
    std::function<void()> before_commit;
    // The request is recorded before the hook runs or an answer is chosen, so refused commits are
    // listed too. A scripted answer does not reach the wrapped relay, which stays at its old
    // generation even when the answer says 1; the tests that compact more than once depend on
    // that.
    relay::RelayResult<std::uint64_t> commit_snapshot(const relay::CommitSnapshotRequest& r) const override {
        commits.push_back(r);
        if (before_commit) before_commit();
        if (commit_answers.empty()) return HookedRelay::commit_snapshot(r);
        // Moved out first, because pop_front destroys the element that front refers to.
        auto answer = std::move(commit_answers.front());
        commit_answers.pop_front();
        return answer;
    }
    relay::RelayResult<std::vector<relay::RelayDevice>> devices() const override {
        return on_devices ? on_devices() : HookedRelay::devices();
    }
};

// A snapshot of one note whose encoding is exactly `bytes` long.
snapshot::Snapshot snapshot_of_size(std::size_t bytes, std::uint64_t generation, std::uint64_t watermark) {
    snapshot::Snapshot snapshot{State{}, generation, watermark};
    auto& note = snapshot.state.record_mut(DocType::note(), rid(1), 1'700'000'000'000);
    std::string text;
    // Each round changes the text by what the encoding is short or over. If the note without text
    // took 100 bytes, a target of 2,500 would first give 2,400 characters; if the slot then added
    // 30 bytes of its own, the encoding would be 2,530 and the next round would cut the text to
    // 2,370. Four rounds are the limit, and the check after the loop reports a size that was not
    // reached.
    for (int round = 0; round < 4 && snapshot.encode().size() != bytes; ++round) {
        text.resize(text.size() + bytes - snapshot.encode().size(), 'x');
        note.slots[1] = slot(at_ms(1'700'000'000'000), RegisterValue::text(text));
    }
    EXPECT_EQ(snapshot.encode().size(), bytes);
    return snapshot;
}

// A compaction built on generation 0 that holds `snapshot` and collects nothing.
engine::Compaction compaction_of(const snapshot::Snapshot& snapshot) {
    engine::Compaction compaction;
    compaction.snapshot = snapshot;
    // Listing every record as kept is what makes this a compaction that collects nothing.
    for (const auto& [key, record] : snapshot.state.records) compaction.kept.push_back(key);
    return compaction;
}

// Throws the error's text on failure, which GoogleTest reports as a failed test; upload_failed
// below is the reverse and throws on success.
template <class T>
T uploaded(quorvane_support::Result<T, DriveError> result) {
    if (!result) throw std::runtime_error(result.error().debug());
    return std::move(result).value();
}
template <class T>
DriveError upload_failed(quorvane_support::Result<T, DriveError> result) {
    if (result) throw std::runtime_error("expected a failure");
    return std::move(result).error();
}
// An error that did not come from the relay gives nullopt, so a test that expects a relay refusal
// also fails when the notebook refused by itself. upload_local_error does the same the other way
// round.
std::optional<RelayError> upload_relay_error(const DriveError& error) {
    const auto* failure = error.get_if<DriveError::Relay>();
    return failure ? std::optional(failure->error) : std::nullopt;
}
std::optional<SyncError> upload_local_error(const DriveError& error) {
    const auto* failure = error.get_if<DriveError::Local>();
    return failure ? std::optional(failure->error) : std::nullopt;
}

// Sealing adds 16 bytes to a chunk, so the plain size is the limit less 16: 1,016 gives 1,000, and
// 17 gives a single byte. A limit of 16 leaves no room for data and is refused. Larger limits are
// cut to 16,777,216 plain bytes (16 MiB) up to kMaxChunkLimit, and one byte above that is refused
// instead of cut.
TEST(SnapshotSealing, the_chunk_limit_sets_the_plain_chunk_size_within_bounds) {
    struct Case {
        std::uint64_t limit;
        std::optional<std::uint32_t> plain;
    };
    const Case cases[] = {
        {0, std::nullopt},
        {16, std::nullopt},
        {17, 1},
        {1'016, 1'000},
        {16'777'232, 16'777'216},
        {40ull << 20, 16'777'216},  // more than a device fetches in one body
        {relay::kMaxChunkLimit, 16'777'216},
        {relay::kMaxChunkLimit + 1, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto plain = relay::plain_chunk_for(c.limit);
        if (c.plain) {
            EXPECT_EQ(uploaded(plain), *c.plain) << c.limit;
        } else {
            EXPECT_EQ(upload_relay_error(upload_failed(plain)),
                      RelayError::malformed("the relay advertised a " + std::to_string(c.limit) +
                                            "-byte chunk limit, which cannot hold a sealed chunk"));
        }
    }
}

TEST(SnapshotSealing, chunks_are_cut_from_the_encoding_and_open_back_into_the_snapshot) {
    const AccountKey key = fixture_key();
    const auto snapshot = snapshot_of_size(2'500, 8, 5);
    // 2,500 bytes in plain chunks of 1,000 are cut into 1,000, 1,000 and 500. With 16 bytes added
    // to each they seal to 1,016, 1,016 and 516, which is 2,548 together.
    const auto sealed = uploaded(relay::seal_snapshot_chunked(key, snapshot, 1'016));
    ASSERT_EQ(sealed.count, 3u);
    std::vector<std::uint32_t> lengths;
    for (const auto& entry : sealed.commit) lengths.push_back(entry.sealed_len);
    EXPECT_EQ(lengths, (std::vector<std::uint32_t>{1'016, 1'016, 516}));
    EXPECT_EQ(sealed.sealed_bytes(), 2'548u);
    EXPECT_EQ(sealed.total, 2'500u);
    EXPECT_EQ(uploaded(relay::seal_snapshot_chunked(key, snapshot, 1'016)).manifest, sealed.manifest)
        << "sealing is deterministic, so a retry finds its staged chunks";

    // Repeats the generation 8 and watermark 5 that the snapshot was sealed with; opening refuses
    // a manifest whose framing says otherwise.
    const relay::RelayManifest framed{sealed.manifest, 8, 5, sealed.total, sealed.count};
    auto assembler = uploaded(relay::SnapshotAssembler::open(key, framed));
    EXPECT_EQ(assembler.manifest().chunk_size, 1'000u);
    for (const auto& chunk : sealed.chunks) uploaded(assembler.accept(key, chunk));
    const auto opened = uploaded(assembler.finish());
    EXPECT_EQ(opened.state, snapshot.state);
    EXPECT_EQ(opened.generation, 8u);
    EXPECT_EQ(opened.watermark, 5u);

    // The two ends of the range. A 40 MiB limit puts the 2,500 bytes into one chunk, and a limit
    // of 17 gives each byte a chunk of its own, so even the last one has the full sealed length.
    const auto whole = uploaded(relay::seal_snapshot_chunked(key, snapshot, 40ull << 20));
    EXPECT_EQ(whole.count, 1u);
    EXPECT_EQ(whole.plain_chunk, 16'777'216u);
    const auto one_byte = uploaded(relay::seal_snapshot_chunked(key, snapshot, 17));
    EXPECT_EQ(one_byte.count, 2'500u);
    EXPECT_EQ(one_byte.commit.back().sealed_len, 17u);
}

// The encoded snapshot in a spool, written as a spooled build writes it: the
// body after room for the header, the header last.
snapshot::Spool spool_of(const snapshot::Snapshot& snapshot) {
    auto spool = snapshot::Spool::open();
    if (!spool) throw std::runtime_error("no spool");
    const auto encoded = snapshot.encode();
    const std::vector<std::uint8_t> blank(snapshot::kHeaderBytes, 0);
    // The blank bytes hold the header's place so that the body lands at its final offset, and
    // write_at then fills them in. The || stops at the first failed write.
    if (!spool->append(blank) || !spool->append(std::span(encoded).subspan(snapshot::kHeaderBytes)) ||
        !spool->write_at(0, std::span(encoded).first(snapshot::kHeaderBytes))) {
        throw std::runtime_error("spool write");
    }
    return std::move(*spool);
}
// Writes a new spool on each call, so two offers of the same snapshot do not share one.
relay::SpooledSnapshot spooled_of(const snapshot::Snapshot& snapshot, std::uint64_t limit) {
    return uploaded(relay::spooled_for_upload(spool_of(snapshot), snapshot.generation, snapshot.watermark, limit));
}

// Both roads have to give the same sealed bytes, so that chunks staged by one are recognised by
// the other. The three limits cut the 2,500 bytes into 2,500 chunks, 3 chunks and 1 chunk.
TEST(SnapshotSealing, a_spooled_snapshot_seals_to_the_chunks_of_the_whole_one) {
    const AccountKey key = fixture_key();
    const auto snapshot = snapshot_of_size(2'500, 8, 5);
    for (const std::uint64_t limit : {std::uint64_t{17}, std::uint64_t{1'016}, std::uint64_t{40} << 20}) {
        const auto whole = uploaded(relay::seal_snapshot_chunked(key, snapshot, limit));
        const auto spooled = spooled_of(snapshot, limit);
        EXPECT_EQ(spooled.total, whole.total) << limit;
        EXPECT_EQ(spooled.count, whole.count) << limit;
        EXPECT_EQ(spooled.sealed_bytes(), whole.sealed_bytes()) << limit;
        for (std::uint32_t i = 0; i < whole.count; ++i) {
            EXPECT_EQ(uploaded(relay::seal_spooled_chunk(key, spooled, i)), whole.chunks[i]) << limit << " chunk " << i;
        }
    }
    // The spooled road meets the chunk limit when the spool is prepared, before a chunk is sealed,
    // and words the refusal as the whole road does.
    EXPECT_EQ(upload_relay_error(upload_failed(relay::spooled_for_upload(spool_of(snapshot), 8, 5, 0))),
              RelayError::malformed("the relay advertised a 0-byte chunk limit, which cannot hold a sealed chunk"));
}

// A notebook signed in to the account, with the fake relay behind a script.
class SnapshotUpload : public NotebookFile {
protected:
    // The sync tables are created and the session is set before the engine is installed over both.
    // The notebook is then signed in but not yet bound; a test that needs that calls bind.
    void SetUp() override {
        NotebookFile::SetUp();
        ok(store::schema::create(conn()));
        cell_->set(backup::Session::signed_in(*AccountId::parse(kUploadAccount), "apple", std::nullopt));
        engine_.emplace(ok(engine::Engine::install_with(conn(), device(1).text(), cell_)));
    }
    // Registers through account_ and not scripted_, so the script and its records are left alone.
    // A failed ASSERT ends this helper but not the test that called it.
    void bind() {
        const auto id = relay::register_this_device_at(*engine_, conn(), account_, key_, "desk", kUploadNow);
        ASSERT_TRUE(id) << id.error().debug();
        device_ = *id;
    }
    // The save goes through the engine, so it also leaves an op waiting to be pushed. A compaction
    // is refused until sync has drained it.
    void save_note(int n, const std::string& text) {
        quorvane_storage::repository::Entry entry{.id = rid(n).uuid(), .text = text};
        entry.createdAt = entry.updatedAt = kUploadNow - std::chrono::minutes(5);
        ok(engine_->mutate(conn(), kUploadNow, [&](engine::Mutation& m) { return m.save_entry(entry); }));
    }
    void delete_note(int n) {
        ok(engine_->mutate(conn(), kUploadNow, [&](engine::Mutation& m) { return m.delete_entry(rid(n).uuid()); }));
    }
    // Repeats the pass until the relay has no more to give and nothing waits to be pushed. The
    // limit of four turns passes that make no progress into a failure instead of an endless loop.
    void sync() {
        relay::PassOptions options;
        options.label = "desk";
        for (int pass = 0; pass < 4; ++pass) {
            const auto outcome = relay::sync_once(*engine_, conn(), account_, key_, device_, kUploadNow, options);
            ASSERT_TRUE(outcome) << outcome.error().debug();
            if (!outcome->more && outcome->waiting == 0) return;
        }
        FAIL() << "the passes never caught up";
    }
    quorvane_support::Result<Compacted, DriveError> compact_once() {
        return relay::compact_once(*engine_, conn(), scripted_, key_);
    }
    std::int64_t stored_generation() { return ok(store::cursor::load(conn()))->generation; }
    // A deleted note carried in at `watermark`, 31 days before the clock.
    void old_tombstone(int n, std::int64_t watermark) {
        RecordMeta record = record_of(DocType::note(), n);
        // Deleted 60 days and carried 31 days before the fixed clock, which is old enough for the
        // tombstone to be collected when the floor allows it. A note deleted just now stays, as
        // the first compaction test shows.
        record.deleted = stamp_at(at_ms(kUploadNowMs - 60 * kUploadDayMs), 2);
        ok(store::meta::save(conn(), record));
        const RecordKey key{rid(n), DocType::note()};
        ok(store::meta::mark_carried(conn(), std::span(&key, 1), watermark, kUploadNowMs - 31 * kUploadDayMs));
    }
    // This device read to 60, and so did every other; its clock reads now.
    void read_to_60() {
        // The clock is written to the store without the engine's knowledge, so the engine is then
        // resumed from the store to take it up.
        ok(store::cursor::save_clock(conn(), at_ms(kUploadNowMs)));
        engine_.emplace(ok(engine::Engine::resume_with(conn(), cell_)));
        ok(store::cursor::set_cursor(conn(), "0:60"));
        // The two devices stand at 60 and 75, so the lowest position read is 60. Tombstones
        // carried at 55 and 30 therefore lie below what both have read.
        scripted_.on_devices = [] {
            return relay::RelayResult<std::vector<relay::RelayDevice>>(
                std::vector<relay::RelayDevice>{{{"a"}, {}, 60, 0}, {{"b"}, {}, 75, 0}});
        };
    }
    // A commit answer in which the relay turns down the floor asked for and names the one it would
    // accept.
    static relay::RelayResult<std::uint64_t> refuse_floor(std::uint64_t accept) {
        return quorvane_support::fail(RelayError::collect_floor(accept));
    }

    std::shared_ptr<backup::SessionCell> cell_ = std::make_shared<backup::SessionCell>();
    std::optional<engine::Engine> engine_;
    AccountKey key_ = fixture_key();
    // Members are built in the order declared, so the clock comes before the relay that reads it,
    // the relay before its account, and the account before the wrapper.
    ManualClock clock_;
    FakeRelay fake_{clock_.source()};
    FakeAccountRelay account_ = fake_.account(kUploadAccount);
    UploadScripted scripted_{account_};
    relay::RelayDeviceId device_;
};

// Follows one compaction from edits to a second notebook. Three notes are saved and one of them
// deleted, so the snapshot has to hold three records: two live notes and a tombstone, which tells
// the new notebook that the third is gone.
TEST_F(SnapshotUpload, a_compaction_is_committed_recorded_and_adopted_by_a_fresh_notebook) {
    bind();
    save_note(1, "first");
    save_note(2, "second");
    save_note(3, "gone soon");
    delete_note(3);
    sync();
    sync();  // the relay learns this device read its own ops back
    const std::uint64_t head = fake_.head(kUploadAccount);

    // Committed holds the new generation and the number of records collected, here generation 1
    // and none.
    EXPECT_EQ(uploaded(compact_once()), (Compacted{Compacted::Committed{1, 0}}));
    EXPECT_EQ(fake_.generation(kUploadAccount), 1u);
    EXPECT_EQ(fake_.floor(kUploadAccount), head) << "the relay dropped the log the snapshot covers";
    const auto state = ok(store::cursor::load(conn()));
    EXPECT_EQ(state->generation, 1);
    EXPECT_EQ(state->watermark, static_cast<std::int64_t>(head));
    EXPECT_EQ(ok(store::cursor::sealed_generation(conn())), 1u);
    EXPECT_EQ(integer("SELECT COUNT(*) FROM \"sync_record_meta\" WHERE \"carriedAtMS\" IS NULL"), 0)
        << "every record the snapshot holds is marked carried";

    const auto downloaded = uploaded(relay::download_snapshot(account_, key_, 0));
    ASSERT_TRUE(downloaded);
    EXPECT_EQ(downloaded->generation, 1u);
    EXPECT_EQ(downloaded->watermark, head);
    EXPECT_EQ(downloaded->state.records.size(), 3u) << "the fresh tombstone stays";

    auto fresh_conn = quorvane_storage::setup::open((folder() / "fresh.db").string(),
                                                    quorvane_storage::setup::Role::Writer);
    ASSERT_TRUE(fresh_conn) << fresh_conn.error().to_string();
    ok(store::schema::create(*fresh_conn));
    auto fresh = ok(engine::Engine::install_with(*fresh_conn, device(2).text(), cell_));
    // The snapshot's watermark is the head of the log, so no ops follow it and the tail is empty.
    // The cursor token starts the new notebook at generation 1 and at that same head.
    const std::vector<std::vector<Op>> no_tail;
    const auto adopted = ok(fresh.bootstrap_with_tail(*fresh_conn, kUploadNow, *downloaded, no_tail,
                                                      relay::Cursor{1, head}.to_token()));
    EXPECT_EQ(adopted.records, 3u);
    for (const auto& [n, text] : {std::pair{1, "first"}, std::pair{2, "second"}}) {
        const auto entry = quorvane_storage::repository::fetch(*fresh_conn, rid(n).uuid());
        // The first half catches a failed query and the second a missing entry. For the deleted
        // note further down, the query has to succeed and find no entry.
        ASSERT_TRUE(entry && *entry) << n;
        EXPECT_EQ((*entry)->text, text);
    }
    const auto deleted = quorvane_storage::repository::fetch(*fresh_conn, rid(3).uuid());
    ASSERT_TRUE(deleted);
    EXPECT_FALSE(*deleted) << "the deleted note does not come back live";
}

TEST_F(SnapshotUpload, the_relays_chunk_limit_is_checked_after_the_build_and_before_any_upload) {
    bind();
    save_note(1, "a note");
    sync();
    // A limit of 16 is just the bytes that sealing adds, so it can carry no more data than a limit
    // of 0.
    for (const std::uint64_t limit : {0ull, 16ull}) {
        RelayLimits limits = fake_.limits(kUploadAccount);
        limits.snapshot_chunk_bytes = limit;
        fake_.set_limits(kUploadAccount, limits);
        EXPECT_EQ(upload_relay_error(upload_failed(compact_once())),
                  RelayError::malformed("the relay advertised a " + std::to_string(limit) +
                                        "-byte chunk limit, which cannot hold a sealed chunk"));
    }
    // Neither attempt asked for the staged list, put a chunk or stored a generation, so the
    // compaction below still starts from generation 0 and commits 1.
    EXPECT_EQ(scripted_.staged_asks, 0);
    EXPECT_TRUE(scripted_.puts.empty());
    EXPECT_EQ(stored_generation(), 0);

    RelayLimits limits = fake_.limits(kUploadAccount);
    limits.snapshot_chunk_bytes = 17;
    fake_.set_limits(kUploadAccount, limits);
    EXPECT_EQ(uploaded(compact_once()), (Compacted{Compacted::Committed{1, 0}}));
    const auto held = fake_.snapshot(kUploadAccount);
    ASSERT_TRUE(held);
    EXPECT_EQ(held->chunks.size(), held->manifest.total_plain_bytes) << "one plain byte a chunk";
    EXPECT_EQ(uploaded(relay::download_snapshot(account_, key_, 0))->state.records.size(), 1u);
}

// The limit counts sealed bytes and not plain ones: 2,500 plain bytes in three chunks seal to
// 2,500 + 3 * 16 = 2,548. A limit one byte lower is refused without a call to the relay, and an
// exact fit passes.
TEST_F(SnapshotUpload, the_size_limit_is_checked_before_the_relay_is_asked) {
    const auto snapshot = snapshot_of_size(2'500, 1, 0);
    const auto compaction = compaction_of(snapshot);
    EXPECT_EQ(upload_relay_error(upload_failed(relay::offer(scripted_, key_, compaction, 1'016, 2'547))),
              RelayError::too_large(2'547));
    EXPECT_EQ(scripted_.calls, 0);
    const auto offered = uploaded(relay::offer(scripted_, key_, compaction, 1'016, 2'548));
    EXPECT_TRUE(offered.is<Offered::Committed>()) << "2,548 sealed bytes fit a 2,548-byte limit";
}

TEST_F(SnapshotUpload, chunks_the_relay_holds_with_the_same_digest_are_not_put_again) {
    const auto snapshot = snapshot_of_size(2'500, 1, 0);
    const auto sealed = uploaded(relay::seal_snapshot_chunked(key_, snapshot, 1'016));
    // Staged straight on the account, so scripted_.puts does not list it. Sealing is
    // deterministic, so this chunk has the digest the offer will work out for it; the flipped bit
    // below gives chunk 1 a different one.
    ASSERT_TRUE(account_.put_snapshot_chunk(0, sealed.chunks[0]));
    auto other = sealed.chunks[1];
    other.bytes[0] ^= 1;
    ASSERT_TRUE(account_.put_snapshot_chunk(0, other));

    const auto compaction = compaction_of(snapshot);
    // The last argument is the size limit, and 0 sets none: the 2,548 sealed bytes are still
    // offered.
    const auto offered = uploaded(relay::offer(scripted_, key_, compaction, 1'016, 0));
    EXPECT_EQ(scripted_.puts, (std::vector<std::uint32_t>{1, 2})) << "chunk 1 was staged with another digest";
    ASSERT_TRUE(offered.is<Offered::Committed>());
    EXPECT_EQ(offered.get_if<Offered::Committed>()->generation, 1u);
    const auto held = fake_.snapshot(kUploadAccount);
    ASSERT_TRUE(held);
    // Chunk 1 has to match the sealed original, which shows that the second put replaced the
    // altered copy.
    for (std::size_t i = 0; i < sealed.chunks.size(); ++i) EXPECT_EQ(held->chunks[i], sealed.chunks[i].bytes) << i;
}

// The same steps as for a whole snapshot, with the bytes coming from a spool. The whole seal
// serves as the measure for what is put, committed and finally held.
TEST_F(SnapshotUpload, a_spooled_offer_puts_and_commits_what_the_whole_seal_makes) {
    const auto snapshot = snapshot_of_size(2'500, 1, 0);
    const auto sealed = uploaded(relay::seal_snapshot_chunked(key_, snapshot, 1'016));
    ASSERT_TRUE(account_.put_snapshot_chunk(0, sealed.chunks[0]));

    const auto compaction = compaction_of(snapshot);
    EXPECT_EQ(upload_relay_error(upload_failed(
                  relay::offer_spooled(scripted_, key_, compaction, spooled_of(snapshot, 1'016), 2'547))),
              RelayError::too_large(2'547));
    EXPECT_EQ(scripted_.calls, 0) << "the size limit is checked before the relay is asked";
    const auto offered = uploaded(relay::offer_spooled(scripted_, key_, compaction, spooled_of(snapshot, 1'016), 2'548));
    ASSERT_TRUE(offered.is<Offered::Committed>());
    EXPECT_EQ(scripted_.puts, (std::vector<std::uint32_t>{1, 2})) << "chunk 0 was staged with the same digest";
    ASSERT_EQ(scripted_.commits.size(), 1u);
    // The commit lists three chunks although two were put, because the one already staged is part
    // of the snapshot too.
    const auto& commit = scripted_.commits.front();
    EXPECT_EQ(commit.manifest, sealed.manifest);
    EXPECT_EQ(commit.chunks, sealed.commit);
    EXPECT_EQ(commit.total_plain_bytes, sealed.total);
    EXPECT_EQ(commit.watermark, sealed.watermark);
    const auto held = fake_.snapshot(kUploadAccount);
    ASSERT_TRUE(held);
    for (std::size_t i = 0; i < sealed.chunks.size(); ++i) EXPECT_EQ(held->chunks[i], sealed.chunks[i].bytes) << i;
}

TEST_F(SnapshotUpload, a_commit_numbered_otherwise_than_sealed_stores_nothing) {
    bind();
    save_note(1, "a note");
    sync();
    // Relay and notebook are both moved to generation 7, so the compaction seals its manifest as
    // 8. The scripted answer of 9 then contradicts the number inside the sealed bytes.
    for (int n = 0; n < 7; ++n) fake_.bump_generation(kUploadAccount);
    ok(store::cursor::set_snapshot(conn(), 7, 0));
    scripted_.commit_answers.push_back(std::uint64_t{9});
    EXPECT_EQ(upload_relay_error(upload_failed(compact_once())),
              RelayError::malformed("the relay accepted the snapshot sealed as generation 8 and numbered it 9"));
    // The number is checked before the result is recorded, so the notebook keeps its generation 7
    // and has neither a sealed generation nor a carried mark.
    EXPECT_EQ(stored_generation(), 7);
    EXPECT_EQ(ok(store::cursor::sealed_generation(conn())), std::nullopt);
    EXPECT_EQ(integer("SELECT COUNT(*) FROM \"sync_record_meta\" WHERE \"carriedAtMS\" IS NOT NULL"), 0);
}

TEST_F(SnapshotUpload, another_devices_compaction_first_ends_it_as_a_conflict_storing_nothing) {
    bind();
    save_note(1, "a note");
    sync();
    // The relay moves to 1 while the notebook still holds 0, so the request for chunks staged on
    // generation 0 already meets the conflict.
    fake_.bump_generation(kUploadAccount);
    EXPECT_EQ(uploaded(compact_once()), (Compacted{Compacted::Conflict{1}})) << "met at the staged list";
    EXPECT_TRUE(scripted_.puts.empty());

    // With the notebook brought up to 1 the staged list is answered, and the conflict comes from
    // the commit instead. The 3 is passed on to the caller but not stored: the notebook stays at
    // 1.
    ok(store::cursor::set_snapshot(conn(), 1, 0));
    scripted_.commit_answers.push_back(quorvane_support::fail(RelayError::generation_conflict(3)));
    EXPECT_EQ(uploaded(compact_once()), (Compacted{Compacted::Conflict{3}})) << "met at the commit";
    EXPECT_EQ(stored_generation(), 1);
    EXPECT_EQ(ok(store::cursor::sealed_generation(conn())), std::nullopt);
}

// The collect floor of a commit is the highest watermark among the tombstones it collects, or 0
// when it collects none. A refusal names a lower floor, and the snapshot is built again without
// the tombstones above it.
TEST_F(SnapshotUpload, a_refused_collect_floor_rebuilds_lower_at_most_twice) {
    bind();
    read_to_60();
    old_tombstone(1, 55);
    old_tombstone(2, 30);
    const auto floors = [&] {
        std::vector<std::uint64_t> out;
        for (const auto& commit : scripted_.commits) out.push_back(commit.collect_floor);
        return out;
    };

    // The first build collects both tombstones and asks for 55. With 40 as the most the relay
    // accepts, the second build collects the one at 30 and asks for 30, not 40.
    scripted_.commit_answers = {refuse_floor(40), std::uint64_t{1}};
    EXPECT_EQ(uploaded(compact_once()), (Compacted{Compacted::Committed{1, 1}}));
    EXPECT_EQ(floors(), (std::vector<std::uint64_t>{55, 30})) << "rebuilt at the floor of 40 the relay accepts";
    EXPECT_EQ(integer("SELECT COUNT(*) FROM \"sync_record_meta\""), 1) << "only the tombstone at 30 went";

    // The accepted answer was scripted, so the relay itself is still at generation 0. The notebook
    // is set back from 1 to 0 to match it, and the collected tombstone is put back for the second
    // round.
    ok(store::cursor::set_snapshot(conn(), 0, 0));
    old_tombstone(2, 30);
    scripted_.commits.clear();
    // A floor of 40 rules out the tombstone at 55, and 20 rules out the one at 30 as well, so the
    // third offer asks for 0. When that is refused too, the compaction ends with the relay's error
    // instead of a fourth offer.
    scripted_.commit_answers = {refuse_floor(40), refuse_floor(20), refuse_floor(20)};
    EXPECT_EQ(upload_relay_error(upload_failed(compact_once())), RelayError::collect_floor(20));
    EXPECT_EQ(floors(), (std::vector<std::uint64_t>{55, 30, 0})) << "three offers, the last collecting nothing";
    EXPECT_EQ(integer("SELECT COUNT(*) FROM \"sync_record_meta\""), 2) << "nothing stored";
}

TEST_F(SnapshotUpload, records_changed_while_the_chunks_travel_are_recorded_as_they_now_are) {
    // Built under the writer, or read on a reader of its own with the writer
    // taken only to glance at the clock and to record.
    auto reader_conn = quorvane_storage::setup::open((folder() / "quorvane.db").string(),
                                                     quorvane_storage::setup::Role::Reader);
    ASSERT_TRUE(reader_conn);
    int reads = 0;
    // One transaction around the step lets its queries see a single state of the database while
    // the writer goes on. Returning false says that the step did not run.
    const relay::ReaderTurn reader = [&](const relay::ReaderStep& step) {
        ++reads;
        if (!reader_conn->execute_batch("BEGIN DEFERRED")) return false;
        step(*reader_conn);
        (void)reader_conn->execute_batch("COMMIT");
        return true;
    };
    // Both roads have to leave the same records behind; they differ in what the writer is taken
    // for. Without a reader, the build and seal hold the writer for a whole turn. With one, that
    // work moves to two reads and the writer is taken briefly for the clock.
    const struct {
        const char* road;
        const relay::ReaderTurn* reader;
        int turns;
        int reads;
        const char* turns_are;
    } roads[] = {
        {"under the writer", nullptr, 3, 0, "admission, the build and seal, the record"},
        {"on a reader", &reader, 3, 2, "admission, the clock, the record (one slice)"},
    };
    bind();
    read_to_60();
    for (const auto& road : roads) {
        SCOPED_TRACE(road.road);
        // Each road starts from the same place. The relay is still at generation 0 because its
        // commits are scripted, so the notebook goes back to 0 as well, with note 1 as an old
        // tombstone and notes 2 and 3 not yet carried.
        ok(store::cursor::set_snapshot(conn(), 0, 0));
        exec("DELETE FROM \"sync_record_meta\"");
        old_tombstone(1, 30);
        ok(store::meta::save(conn(), record_of(DocType::note(), 2)));
        ok(store::meta::save(conn(), record_of(DocType::note(), 3)));
        int turns = 0;
        reads = 0;
        const relay::WriterTurn turn = [&](const relay::WriterStep& step) {
            ++turns;
            step(*engine_, conn());
            return true;
        };
        // Changes records after the build has read them and before the result is recorded. Note 1
        // keeps its old delete but gains a newer text, note 2 gains a newer value in slot 6, and
        // note 3 is left alone.
        scripted_.before_commit = [&] {
            auto revived = record_of(DocType::note(), 1);
            revived.deleted = stamp_at(at_ms(kUploadNowMs - 60 * kUploadDayMs), 2);
            revived.slots[1] = slot(at_ms(kUploadNowMs), RegisterValue::text("written again"));
            ok(store::meta::save(conn(), revived));
            auto changed = record_of(DocType::note(), 2);
            changed.slots[6] = slot(at_ms(kUploadNowMs), RegisterValue::boolean(true));
            ok(store::meta::save(conn(), changed));
        };
        scripted_.commits.clear();
        scripted_.commit_answers = {std::uint64_t{1}};
        // The second number counts the tombstone left out of the snapshot. The notebook still
        // keeps its row, because the row changed after the build.
        EXPECT_EQ(uploaded(relay::compact_once(turn, scripted_, key_, road.reader)), (Compacted{Compacted::Committed{1, 1}}));
        EXPECT_EQ(turns, road.turns) << road.turns_are;
        EXPECT_EQ(reads, road.reads) << "the refusals, then the build";
        // Note 1 is checked for having a row, note 2 for a row whose carried time is unset, and
        // note 3 for the time of the engine's clock.
        const auto carried_ms = [&](int n) {
            return value("SELECT \"carriedAtMS\" FROM \"sync_record_meta\" WHERE \"recordID\" = '" + uuid_text(n) + "'");
        };
        EXPECT_TRUE(carried_ms(1)) << "the tombstone written over stays";
        EXPECT_EQ(carried_ms(2), quorvane_storage::Value{}) << "changed since the build: not carried by the snapshot";
        EXPECT_EQ(carried_ms(3), quorvane_storage::Value{kUploadNowMs}) << "unchanged: carried";
        EXPECT_EQ(integer("SELECT \"generation\" FROM \"sync_state\""), 1);

        // A turn that returns false without running its step tells the compaction there is no
        // engine to work with. It ends as a local error, not as one of the relay's.
        const relay::WriterTurn refused = [](const relay::WriterStep&) { return false; };
        const auto error = upload_local_error(upload_failed(relay::compact_once(refused, scripted_, key_, road.reader)));
        ASSERT_TRUE(error);
        EXPECT_TRUE(error->is<SyncError::NotInstalled>()) << "a notebook whose engine is gone";
    }
}

// The log's syncs counted from before the notebook opens.
class SnapshotUploadSyncs : public SnapshotUpload {
protected:
    // If the counter is not registered, the ASSERT ends setup before a notebook is opened, since
    // the counts would mean nothing.
    void SetUp() override {
        ASSERT_TRUE(counts_.registered());
        SnapshotUpload::SetUp();
    }
    quorvane_storage::testing::FileCounts counts_;
};

// With a reader the record goes in slices of 500 records; only the last,
// which stores the generation, syncs the log, and its sync covers the
// slices before it. Every record is marked and the writer is back at full
// sync after each turn.
TEST_F(SnapshotUploadSyncs, a_record_in_slices_syncs_the_log_only_in_its_last_slice) {
    bind();
    read_to_60();
    // 1,200 records make slices of 500, 500 and 200, so there are two slices before the last.
    for (int n = 1; n <= 1'200; ++n) ok(store::meta::save(conn(), record_of(DocType::note(), n)));
    auto reader_conn = quorvane_storage::setup::open((folder() / "quorvane.db").string(),
                                                     quorvane_storage::setup::Role::Reader);
    ASSERT_TRUE(reader_conn);
    const relay::ReaderTurn reader = [&](const relay::ReaderStep& step) {
        if (!reader_conn->execute_batch("BEGIN DEFERRED")) return false;
        step(*reader_conn);
        (void)reader_conn->execute_batch("COMMIT");
        return true;
    };
    std::vector<int> syncs;
    std::vector<std::int64_t> settings;
    const relay::WriterTurn turn = [&](const relay::WriterStep& step) {
        // The difference around the step is the number of syncs this turn caused. The setting is
        // read once the step has returned, so it shows what the turn left behind and not what it
        // used while writing.
        const int before = counts_.log_syncs();
        step(*engine_, conn());
        syncs.push_back(counts_.log_syncs() - before);
        settings.push_back(std::get<std::int64_t>(*value("PRAGMA synchronous")));
        return true;
    };
    scripted_.commit_answers = {std::uint64_t{1}};
    EXPECT_EQ(uploaded(relay::compact_once(turn, scripted_, key_, &reader)), (Compacted{Compacted::Committed{1, 0}}));
    ASSERT_EQ(syncs.size(), 5u) << "admission, the clock, three slices of the record";
    // Turns 0 and 1 are admission and the clock, so the slices are turns 2, 3 and 4.
    EXPECT_EQ(syncs[2], 0);
    EXPECT_EQ(syncs[3], 0);
    EXPECT_GE(syncs[4], 1) << "the last slice's commit";
    EXPECT_FALSE(counts_.log_unsynced());
    // SQLite reports synchronous = FULL as 2, and one value is expected for each of the five
    // turns.
    EXPECT_EQ(settings, std::vector<std::int64_t>(5, 2)) << "FULL again once each turn ends";
    EXPECT_EQ(integer("SELECT COUNT(*) FROM \"sync_record_meta\" WHERE \"carriedAtMS\" IS NOT NULL"), 1'200);
    EXPECT_EQ(integer("SELECT \"generation\" FROM \"sync_state\""), 1);
}

TEST_F(SnapshotUpload, a_refused_floor_with_nothing_collected_is_the_relays_refusal) {
    bind();
    read_to_60();
    // No tombstones were set up, so a rebuild at a lower floor would make the same snapshot again.
    // The refusal is passed on after a single commit.
    scripted_.commit_answers = {refuse_floor(40)};
    EXPECT_EQ(upload_relay_error(upload_failed(compact_once())), RelayError::collect_floor(40));
    EXPECT_EQ(scripted_.commits.size(), 1u);
}

// Each case puts the notebook into a state that bars a compaction and checks which error names it.
// The last two have no undo, so the merge back is tested with the unpulled op still on the relay,
// and RestoreHeld has to win over NotCaughtUp. Swapping those two would make the op's case report
// the merge back.
TEST_F(SnapshotUpload, the_notebook_must_be_drained_and_past_its_deletes_and_merge_back) {
    struct Case {
        const char* what;
        std::function<void()> arrange;
        std::function<void()> undo;
        std::function<bool(const SyncError&)> expected;
    };
    bind();
    save_note(1, "a note");
    sync();
    // Kept so that the first case can restore the cursor it overwrites; the later cases need one
    // that can be read.
    const std::string cursor = ok(store::cursor::load(conn()))->cursor;
    const Case cases[] = {
        {"a cursor that is no relay cursor", [&] { ok(store::cursor::set_cursor(conn(), "seven")); },
         [&] { ok(store::cursor::set_cursor(conn(), cursor)); },
         [](const SyncError& e) { return corrupt_text(e) == "sync_state.cursor is not a relay cursor"; }},
        {"an op waiting", [&] { save_note(9, "not pushed"); }, [&] { sync(); },
         [](const SyncError& e) { return e.is<SyncError::OutboxNotDrained>(); }},
        {"a pushed delete above the cursor", [&] { ok(store::cursor::raise_pushed_delete_head(conn(), 500)); },
         [&] { ok(store::cursor::clear_pushed_delete_head(conn())); },
         [](const SyncError& e) { return e.is<SyncError::DeleteNotPulledBack>(); }},
        // Behind the log's head: another device's delete, not yet pulled here.
        {"another device's op past the cursor",
         [&] {
             // The delete goes from a second device straight to the relay. This notebook's cursor
             // is then behind the head of the log although nothing waits here to be pushed.
             const auto other = account_.register_device(relay::Bytes{4});
             ASSERT_TRUE(other);
             const Op deleted{at_ms(1'783'762'000'000), device(2), rid(1), DocType::note(), true, {}};
             ASSERT_TRUE(account_.push({*other, {crypto::envelope::seal_op(key_, deleted)}, {}}));
         },
         [] {}, [](const SyncError& e) { return e.is<SyncError::NotCaughtUp>(); }},
        {"a merge back a day ago",
         [&] { ok(store::cursor::set_merged_back_at(conn(), static_cast<std::uint64_t>(kUploadNowMs - kUploadDayMs))); },
         [] {}, [](const SyncError& e) { return e.is<SyncError::RestoreHeld>(); }},
    };
    for (const auto& c : cases) {
        c.arrange();
        const auto error = upload_local_error(upload_failed(compact_once()));
        ASSERT_TRUE(error) << c.what;
        EXPECT_TRUE(c.expected(*error)) << c.what << ": " << error->debug();
        c.undo();
    }
    // The five refusals came before the upload began: no staged list was asked for, no commit was
    // sent and no generation was stored.
    EXPECT_EQ(scripted_.staged_asks, 0);
    EXPECT_TRUE(scripted_.commits.empty());
    EXPECT_EQ(stored_generation(), 0);
}

// The notebook is signed in, but bind was not called. The refusal comes from the notebook's own
// state, so it is a local error and the relay sees no call.
TEST_F(SnapshotUpload, an_unbound_notebook_is_refused_before_the_relay_is_asked) {
    save_note(1, "a note");
    const auto error = upload_local_error(upload_failed(compact_once()));
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->is<SyncError::NotBackupAccount>()) << error->debug();
    EXPECT_EQ(scripted_.calls, 0);
}

}  // namespace
}  // namespace quorvane_sync::testing
