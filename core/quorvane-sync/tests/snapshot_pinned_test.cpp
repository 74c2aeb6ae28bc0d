// The bytes a compaction of one fixed notebook writes and seals, pinned: other
// devices read every byte of a snapshot and the relay holds its chunks by
// digest, so a change to how the build reads or encodes may move none.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "crypto_fixtures.hpp"
#include "quorvane_sync/crypto_primitives.hpp"
#include "quorvane_sync/engine/conflict_copies.hpp"
#include "quorvane_sync/engine/engine.hpp"
#include "quorvane_sync/relay/snapshot_upload.hpp"
#include "quorvane_sync/store/cursor.hpp"
#include "quorvane_sync/store/meta.hpp"
#include "quorvane_sync/store/schema.hpp"
#include "store_fixture.hpp"

namespace quorvane_sync::testing {
namespace {

namespace engine = quorvane_sync::engine;

constexpr std::int64_t kPinnedClockMs = 1'783'762'800'000;
constexpr std::int64_t kPinnedDayMs = 86'400'000;

// A value of `kind` that sets every byte its encoding has (`n` varies it).
RegisterValue pinned_value(ValueKind kind, int n) {
    const Time at{std::chrono::milliseconds{kPinnedClockMs - n * kPinnedDayMs + 123}};
    switch (kind) {
        case ValueKind::Int: return RegisterValue::integer(-1'000'003 * n);
        case ValueKind::Bool: return RegisterValue::boolean(n % 2 == 1);
        case ValueKind::Text: return RegisterValue::text("text " + std::to_string(n) + " \xC3\xA9\xE2\x82\xAC");
        case ValueKind::OptUuid: return RegisterValue::opt_uuid(n % 2 == 1 ? std::optional(rid(40 + n).uuid()) : std::nullopt);
        case ValueKind::Due: return RegisterValue::due({at, n % 2 == 1});
        case ValueKind::Completion: return RegisterValue::completion({n % 2 == 1, at});
        case ValueKind::Alarm: return RegisterValue::alarm({n % 2 == 0, n % 3 == 0 ? std::nullopt : std::optional(at)});
    }
    return RegisterValue::integer(0);
}

class PinnedSnapshot : public NotebookFile {
protected:
    void SetUp() override {
        NotebookFile::SetUp();
        ok(store::schema::create(conn()));
        (void)ok(engine::Engine::install_with(conn(), device(1).text(), cell_));
        ok(store::cursor::save_clock(conn(), at_ms(kPinnedClockMs)));
        ok(store::cursor::set_snapshot(conn(), 4, 2));
    }

    // Every slot of the kind set, the odd ones over a base; the created
    // time beyond the calendar for one record, so the clamp is pinned too.
    void store_full(DocType doc, int n, std::int64_t created_ms) {
        RecordMeta record = record_of(doc, n, created_ms);
        const auto specs = schema_of(doc);
        for (std::size_t i = 0; i < specs.size(); ++i) {
            const auto hlc = at_ms(kPinnedClockMs - (n + static_cast<int>(i)) * kPinnedDayMs) + i;
            const std::optional<Hlc> base = i % 2 == 1 ? std::optional(hlc - 7) : std::nullopt;
            record.slots[i] = slot(hlc, pinned_value(specs[i].kind, n + static_cast<int>(i)), base);
        }
        ok(store::meta::save(conn(), record));
    }

    std::shared_ptr<backup::SessionCell> cell_ = std::make_shared<backup::SessionCell>();
};

std::string hex_of(std::span<const std::uint8_t> bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (const auto b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

TEST_F(PinnedSnapshot, a_fixed_notebook_builds_and_seals_to_the_pinned_bytes) {
    const DocType note = DocType::note();
    const DocType category = DocType::category();
    store_full(note, 3, 1'700'000'000'000);
    store_full(note, 1, 253'402'300'800'000 + 5);  // past the year 9999
    store_full(category, 2, 1'600'000'000'000);
    RecordMeta bare = record_of(note, 5);  // no slot set, and deleted
    bare.deleted = stamp_at(at_ms(kPinnedClockMs - 3 * kPinnedDayMs), 2);
    ok(store::meta::save(conn(), bare));
    const RecordKey carried{rid(3), note};
    ok(store::meta::mark_carried(conn(), std::span(&carried, 1), 2, kPinnedClockMs - kPinnedDayMs));
    const Stamp losing = stamp_at(at_ms(kPinnedClockMs - 2 * kPinnedDayMs), 3);
    ok(engine::mark_conflict(conn(), ConflictCopy{derive_copy_id(rid(3), losing), rid(3), losing, "lost \xC3\xA9", note}));

    auto spool = ok(snapshot::Spool::open());
    const auto built = ok(engine::Engine::compact_spooled(conn(), 9, 0, kPinnedClockMs, spool));
    std::vector<std::uint8_t> bytes;
    ok(spool.read(0, spool.size(), bytes));
    EXPECT_EQ(bytes, ok(engine::Engine::compact_read(conn(), 9, 0, kPinnedClockMs)).snapshot.encode());
    EXPECT_EQ(bytes.size(), 1877u);
    EXPECT_EQ(hex_of(primitives::sha256(bytes)), "4185c1b98fab9ff427167149c87f12fce1f6723a8ed5c0047b516ffeb8d6cf3b");

    const AccountKey key = fixture_key();
    // A chunk limit that cuts the snapshot into several chunks, the last short.
    auto spooled = relay::spooled_for_upload(std::move(spool), built.snapshot.generation, 9, 272);
    ASSERT_TRUE(spooled) << spooled.error().debug();
    EXPECT_EQ(hex_of(spooled->salt), "0325fff6db69923abe954839c70c6ba0");
    primitives::Sha256Stream chunks;
    for (std::uint32_t i = 0; i < spooled->count; ++i) {
        auto sealed = relay::seal_spooled_chunk(key, *spooled, i);
        ASSERT_TRUE(sealed) << sealed.error().debug();
        chunks.add(sealed->bytes);
    }
    EXPECT_EQ(spooled->count, 8u);
    EXPECT_EQ(hex_of(chunks.finish()), "8fd505260772aa130601393f94687ed2455f3667f919cabf65bb73b76c0dbe78");
}

}  // namespace
}  // namespace quorvane_sync::testing
