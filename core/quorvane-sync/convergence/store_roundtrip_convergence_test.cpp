// Random engine states written through persist_records into a real notebook
// and read back from the record metadata store encode alike.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <random>

#include "quorvane_storage/setup.hpp"
#include "quorvane_storage/write.hpp"
#include "quorvane_sync/engine/materialise.hpp"
#include "quorvane_sync/store/meta.hpp"
#include "quorvane_sync/store/schema.hpp"

namespace {

using namespace quorvane_sync;
using quorvane_storage::domain::Timestamp;

// The count comes from QUORVANE_CONV_SEEDS when it reads as a positive number. atoll gives 0 for
// text without leading digits, so "50" runs 50 seeds while "abc", "0" and "-3" fall back to 200.
std::size_t roundtrip_seed_count() {
    if (const char* text = std::getenv("QUORVANE_CONV_SEEDS")) {
        const long long n = std::atoll(text);
        if (n > 0) return static_cast<std::size_t>(n);
    }
    return 200;
}

// Every choice is drawn from one generator, so the seed printed by a failed check rebuilds its
// state; adding or moving a draw changes what all later draws give.
class RandomStates {
public:
    explicit RandomStates(std::uint64_t seed) : rng_(seed) {}

    State state() {
        State out;
        const int records = pick(0, 6);
        for (int i = 0; i < records; ++i) {
            const DocType doc = pick_doc();
            // With five ids and up to six records, the same type and id can be drawn twice, and
            // one id can turn up under several types.
            const RecordId id = doc.is_settings() ? RecordId::settings_singleton() : *RecordId::parse(id_text(pick(1, 5)));
            auto& record = out.record_mut(doc, id, pick_ms());
            for (std::size_t tag = 0; tag < record.slots.size(); ++tag) {
                if (pick(0, 2) == 0) continue;
                // One filled slot in five draws its kind without regard to the schema, so values
                // of a kind the field doesn't declare must survive the store too.
                const auto kind = pick(0, 4) == 0 ? static_cast<ValueKind>(pick(0, 6)) : schema_of(doc)[tag].kind;
                record.slots[tag] = RegisterSlot{pick(0, 1) ? std::optional<Hlc>(hlc()) : std::nullopt,
                                                 Stamp{hlc(), *DeviceId::parse(id_text(900 + pick(0, 2)))},
                                                 value(kind)};
            }
            // The slots filled above stay, so a deleted record can still carry values.
            if (pick(0, 3) == 0) record.deleted = Stamp{hlc(), *DeviceId::parse(id_text(901))};
        }
        return out;
    }

private:
    int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng_); }
    static std::string id_text(int n) {
        // 24 characters of prefix, 12 digits and the terminating zero make 37; 5 ends the id in
        // 000000000005.
        char text[37];
        std::snprintf(text, sizeof text, "20000000-0000-4000-8000-%012d", n);
        return text;
    }
    DocType pick_doc() {
        // Of ten equally likely draws, 0 to 4 give a note, 5 to 7 a category, 8 the settings and 9
        // a type from codes 4 to 255.
        const int n = pick(0, 9);
        if (n < 5) return DocType::note();
        if (n < 8) return DocType::category();
        if (n < 9) return DocType::settings();
        return DocType::from_code(static_cast<std::uint8_t>(pick(4, 255)));
    }
    std::int64_t pick_ms() { return std::uniform_int_distribution<std::int64_t>(0, 4'102'444'800'000)(rng_); }
    // Milliseconds sit above a 16-bit counter: 1 ms with counter 2 is 65538. The largest pick_ms
    // value is below 2^42, so the shift loses no bits.
    Hlc hlc() { return (static_cast<Hlc>(pick_ms()) << 16) | static_cast<Hlc>(pick(0, 3)); }
    std::optional<Timestamp> time() {
        if (pick(0, 3) == 0) return std::nullopt;
        return Timestamp{std::chrono::milliseconds{pick_ms()}};
    }
    std::string text() {
        // Each piece is whole UTF-8, so any joining stays valid. The index drawn below must follow
        // the length of this list.
        static const char* const kPieces[] = {"", "w", "note", "caf\xc3\xa9", "\xEF\xBF\xBD", " ", "\xF0\x9F\x93\x9D"};
        std::string out;
        const int n = pick(0, 3);
        for (int i = 0; i < n; ++i) out += kPieces[pick(0, 6)];
        return out;
    }
    RegisterValue value(ValueKind kind) {
        switch (kind) {
            case ValueKind::Int:
                return RegisterValue::integer(std::uniform_int_distribution<std::int64_t>(
                    std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max())(rng_));
            case ValueKind::Bool: return RegisterValue::boolean(pick(0, 1) == 1);
            case ValueKind::Text: return RegisterValue::text(text());
            case ValueKind::OptUuid:
                return RegisterValue::opt_uuid(pick(0, 1) ? quorvane_storage::domain::Uuid::parse(id_text(pick(1, 5)))
                                                          : std::nullopt);
            case ValueKind::Due: return RegisterValue::due(DueValue{time(), pick(0, 1) == 1});
            case ValueKind::Completion: return RegisterValue::completion(CompletionValue{pick(0, 1) == 1, time()});
            // Alarm leaves the switch for the return below it, which gives every path a value
            // without a default label.
            case ValueKind::Alarm: break;
        }
        return RegisterValue::alarm(AlarmValue{pick(0, 1) == 1, time()});
    }

    std::mt19937_64 rng_;
};

TEST(StoreRoundTrip, persisted_states_load_back_to_the_same_encoding) {
    // mkdtemp writes the chosen name over the X's in place, so the folder is read from this string
    // only afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / "qv-roundtrip-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const std::filesystem::path folder = pattern;
    {
        auto conn = quorvane_storage::setup::open((folder / "quorvane.db").string(), quorvane_storage::setup::Role::Writer);
        ASSERT_TRUE(conn) << conn.error().to_string();
        ASSERT_TRUE(store::schema::create(*conn));
        const std::size_t seeds = roundtrip_seed_count();
        for (std::size_t seed = 0; seed < seeds; ++seed) {
            const State state = RandomStates(seed).state();
            auto written = quorvane_storage::write(*conn, [&](quorvane_storage::Connection& c) -> quorvane_support::Result<void, SyncError> {
                // All seeds share one notebook: without this, records of an earlier seed would be
                // loaded along with this one's.
                QV_TRY_VOID(store::meta::clear(c));
                return engine::persist_records(c, state.records, 0, nullptr, 1'783'762'205'000);
            });
            ASSERT_TRUE(written) << "seed " << seed << ": " << written.error().debug();
            auto loaded = store::meta::load_all(*conn);
            ASSERT_TRUE(loaded) << "seed " << seed << ": " << loaded.error().debug();
            State back;
            // Only the record of each loaded pair is put back; the carried part isn't compared.
            for (auto& [record, carried] : *loaded) back.records.emplace(RecordKey{record.id, record.doc}, record);
            ASSERT_EQ(canonical_encoding(back), canonical_encoding(state)) << "seed " << seed;
        }
    }
    std::error_code ignored;
    // The connection has gone out of scope by now, and the error code keeps a failed removal from
    // throwing.
    std::filesystem::remove_all(folder, ignored);
}

}  // namespace
