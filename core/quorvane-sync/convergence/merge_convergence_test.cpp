// Random op sets from two to four devices merged in random orders and
// batches must leave every device with the same state.
//
// Conflict copies are notes like any other: the device whose merge finds a
// lost text makes the copy note by an op of its own, which spreads to the
// other devices. A device that merges in batches, beside only the history it
// has seen so far, can take a late text for concurrent before the write made
// on top of it arrives, and keep a copy that a merge of everything at once
// would not make; once the copy notes have been exchanged, every device holds
// the same notes, copies included.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <random>
#include <set>

#include "quorvane_sync/merge.hpp"
#include "quorvane_sync/snapshot.hpp"

namespace {

using namespace quorvane_sync;

std::size_t seed_count() {
    if (const char* text = std::getenv("QUORVANE_CONV_SEEDS")) {
        const long long n = std::atoll(text);
        if (n > 0) return static_cast<std::size_t>(n);
    }
    return 200;
}

const char* const kRecords[] = {"10000000-0000-0000-0000-000000000001",
                                "10000000-0000-0000-0000-000000000002",
                                "10000000-0000-0000-0000-000000000003"};

RegisterValue random_value(ValueKind kind, std::mt19937_64& rng) {
    const auto n = [&](int bound) { return static_cast<int>(rng() % static_cast<unsigned>(bound)); };
    const auto at = [&] {
        return std::optional<Time>(Time{std::chrono::milliseconds{1'700'000'000'000 + n(1000) * 1000}});
    };
    switch (kind) {
        case ValueKind::Int: return RegisterValue::integer(n(5) - 1);
        case ValueKind::Bool: return RegisterValue::boolean(n(2) == 1);
        case ValueKind::Text: return RegisterValue::text("t" + std::to_string(n(4)));
        case ValueKind::OptUuid:
            return RegisterValue::opt_uuid(n(2) ? std::nullopt
                                                : std::optional(*quorvane_storage::domain::Uuid::parse(
                                                      kRecords[n(3)])));
        case ValueKind::Due: return RegisterValue::due({n(2) ? at() : std::nullopt, n(2) == 1});
        case ValueKind::Completion:
            return RegisterValue::completion({n(2) == 1, n(2) ? at() : std::nullopt});
        case ValueKind::Alarm: return RegisterValue::alarm({n(2) == 1, n(2) ? at() : std::nullopt});
    }
    return RegisterValue::integer(0);
}

// A random history: each device writes on top of what it has seen so far,
// sometimes on the same clock value as another device.
std::vector<Op> random_ops(std::mt19937_64& rng) {
    const auto n = [&](std::size_t bound) { return static_cast<std::size_t>(rng() % bound); };
    const std::size_t devices = 2 + n(3);
    std::vector<DeviceId> ids;
    for (std::size_t d = 0; d < devices; ++d) {
        std::array<std::uint8_t, 16> bytes{};
        bytes[0] = static_cast<std::uint8_t>(0x10 * (d + 1));
        ids.push_back(DeviceId::from_bytes(bytes));
    }
    std::vector<Op> ops;
    const Hlc start = Hlc{1'700'000'000'000} << 16;
    const std::size_t count = 4 + n(24);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t d = n(devices);
        // Shared clock values make equal hlcs on different devices common.
        // A device never issues one stamp twice.
        Hlc hlc = start + n(count / 2 + 1);
        // Now and then a device whose clock stands beyond year 9999.
        if (n(40) == 0) hlc = (kGreatestPhysicalMs - n(2)) << 16;
        while (std::any_of(ops.begin(), ops.end(),
                           [&](const Op& o) { return o.hlc == hlc && o.device == ids[d]; })) {
            ++hlc;
        }
        const bool settings = n(8) == 0;
        const DocType doc = settings ? DocType::settings() : (n(5) == 0 ? DocType::category() : DocType::note());
        const RecordId record = settings ? RecordId::settings_singleton() : *RecordId::parse(kRecords[n(3)]);
        Op op{hlc, ids[d], record, doc, n(7) == 0, {}};
        if (!op.is_delete) {
            const auto schema = schema_of(doc);
            std::array<bool, 256> used{};
            const std::size_t writes = 1 + n(3);
            for (std::size_t w = 0; w < writes; ++w) {
                std::uint8_t tag = static_cast<std::uint8_t>(n(schema.size()));
                ValueKind kind = schema[tag].kind;
                if (doc.is_note() && n(4) == 0) tag = 1, kind = ValueKind::Text;  // texts often
                if (doc.is_note() && n(10) == 0) tag = n(2) ? kCreatedTag : kForgetTag, kind = ValueKind::Int;
                if (used[tag]) continue;
                used[tag] = true;
                std::optional<Hlc> base;
                if (n(2) == 0 && !ops.empty()) base = ops[n(ops.size())].hlc;  // a base seen before
                RegisterValue value = random_value(kind, rng);
                if (tag == kCreatedTag) {
                    value = RegisterValue::integer(n(8) == 0 ? std::numeric_limits<std::int64_t>::max()
                                                             : static_cast<std::int64_t>(n(3000)) - 5);
                }
                op.writes.push_back({tag, base, std::move(value)});
            }
        }
        ops.push_back(std::move(op));
    }
    return ops;
}

std::vector<std::uint8_t> records_only(State state) {
    state.conflicts.clear();
    return canonical_encoding(state);
}

TEST(MergeConvergence, RandomOrdersAndBatchesGiveOneState) {
    const std::size_t seeds = seed_count();
    for (std::size_t seed = 0; seed < seeds; ++seed) {
        std::mt19937_64 rng(seed);
        const auto ops = random_ops(rng);

        State reference;
        merge_into(reference, ops);
        const auto reference_bytes = canonical_encoding(reference);

        for (int trial = 0; trial < 4; ++trial) {
            auto shuffled = ops;
            std::shuffle(shuffled.begin(), shuffled.end(), rng);

            // One batch, any order: the same records and the same copies.
            State whole;
            merge_into(whole, shuffled);
            ASSERT_EQ(canonical_encoding(whole), reference_bytes) << "seed " << seed;
            ASSERT_EQ(whole.conflicts, reference.conflicts) << "seed " << seed;

            // Batches, each beside the history of the earlier ones; merging
            // everything again changes nothing.
            State batched;
            std::vector<Op> merged;
            for (std::size_t at = 0; at < shuffled.size();) {
                const std::size_t size = 1 + rng() % 5;
                const std::size_t end = std::min(shuffled.size(), at + size);
                const std::vector<Op> batch(shuffled.begin() + at, shuffled.begin() + end);
                merge_into_beside(batched, batch,
                                  lineage_of(merged, [](const Op&, const RegisterWrite&) { return true; }));
                merged.insert(merged.end(), batch.begin(), batch.end());
                at = end;
            }
            ASSERT_EQ(records_only(batched), records_only(reference)) << "seed " << seed;
            State again = batched;
            merge_into(again, ops);
            ASSERT_EQ(records_only(again), records_only(reference)) << "seed " << seed;
        }
    }
}

// One device: it merges what reaches it batch by batch, as it applies pulled
// pages, and settles every copy its merges produced into a copy note unless
// it already holds that note.
struct Device {
    HlcState clock;
    bool with_history = false;  // merges beside the lineage of earlier batches
    State state;
    std::vector<Op> seen;
    std::vector<Op> made;  // its copy-note ops, in the order it made them

    void receive(const std::vector<Op>& batch) {
        const Time now{std::chrono::milliseconds{1'700'000'100'000}};
        for (const auto& op : batch) clock.observe(op.stamp(), now);
        Lineage earlier;
        if (with_history) earlier = lineage_of(seen, [](const Op&, const RegisterWrite&) { return true; });
        merge_into_beside(state, batch, earlier);
        seen.insert(seen.end(), batch.begin(), batch.end());
        for (const auto& [id, copy] : state.conflicts) {
            if (state.records.contains(RecordKey{id, DocType::note()})) continue;
            auto stamp = clock.issue(now);
            ASSERT_TRUE(stamp);
            std::int64_t kind = 0;
            std::optional<quorvane_storage::domain::Uuid> category;
            if (auto at = state.records.find(RecordKey{copy.original, DocType::note()});
                at != state.records.end()) {
                if (const auto& slot = at->second.slots[0]) {
                    const auto value = std::get<std::int64_t>(slot->value.value);
                    kind = value == 1 || value == 2 ? value : 0;
                }
                if (const auto& slot = at->second.slots[2]) {
                    category = std::get<std::optional<quorvane_storage::domain::Uuid>>(slot->value.value);
                }
            }
            Op op{stamp->hlc, stamp->device, id, DocType::note(), false,
                  {{0, std::nullopt, RegisterValue::integer(kind)},
                   {1, std::nullopt, RegisterValue::text(copy.text)},
                   {2, std::nullopt, RegisterValue::opt_uuid(category)}}};
            merge_into(state, std::vector<Op>{op});
            seen.push_back(op);
            made.push_back(std::move(op));
        }
    }
};

DeviceId receiver_id(std::uint8_t first) {
    std::array<std::uint8_t, 16> bytes{};
    bytes[0] = first;
    return DeviceId::from_bytes(bytes);
}

TEST(MergeConvergence, CopyNotesAreTheSameEverywhereOnceExchanged) {
    const std::size_t seeds = seed_count();
    std::size_t batch_only_copies = 0;
    for (std::size_t seed = 0; seed < seeds; ++seed) {
        std::mt19937_64 rng(seed ^ 0xC0B1E5);
        const auto ops = random_ops(rng);

        // One device takes everything at once; the others take random
        // batches, beside the history they have seen or without it.
        std::vector<Device> devices;
        devices.push_back(Device{HlcState(receiver_id(0xA0), 0), false, {}, {}, {}});
        devices.push_back(Device{HlcState(receiver_id(0xB0), 0), true, {}, {}, {}});
        devices.push_back(Device{HlcState(receiver_id(0xC0), 0), false, {}, {}, {}});
        for (std::size_t d = 0; d < devices.size(); ++d) {
            auto arrival = ops;
            std::shuffle(arrival.begin(), arrival.end(), rng);
            for (std::size_t at = 0; at < arrival.size();) {
                const std::size_t end = d == 0 ? arrival.size() : std::min(arrival.size(), at + 1 + rng() % 5);
                devices[d].receive(std::vector<Op>(arrival.begin() + at, arrival.begin() + end));
                ASSERT_FALSE(testing::Test::HasFatalFailure()) << "seed " << seed;
                at = end;
            }
        }
        for (std::size_t d = 1; d < devices.size(); ++d) {
            if (devices[d].state.conflicts.size() > devices[0].state.conflicts.size()) ++batch_only_copies;
        }

        // Exchange the copy-note ops until no device makes another.
        std::vector<std::vector<std::size_t>> delivered(devices.size(),
                                                        std::vector<std::size_t>(devices.size(), 0));
        bool quiet = false;
        for (int round = 0; round < 8 && !quiet; ++round) {
            quiet = true;
            for (std::size_t to = 0; to < devices.size(); ++to) {
                std::vector<Op> batch;
                for (std::size_t from = 0; from < devices.size(); ++from) {
                    if (from == to) continue;
                    const auto& made = devices[from].made;
                    batch.insert(batch.end(), made.begin() + static_cast<std::ptrdiff_t>(delivered[to][from]),
                                 made.end());
                    delivered[to][from] = made.size();
                }
                if (batch.empty()) continue;
                quiet = false;
                std::shuffle(batch.begin(), batch.end(), rng);
                devices[to].receive(batch);
                ASSERT_FALSE(testing::Test::HasFatalFailure()) << "seed " << seed;
            }
        }
        ASSERT_TRUE(quiet) << "seed " << seed << ": copy notes still spreading after 8 rounds";

        // Every copy any device kept is a note on every device, and the
        // notes, copies included, are byte-identical everywhere.
        const auto expected = records_only(devices[0].state);
        std::set<RecordId> kept;
        for (const auto& device : devices) {
            for (const auto& [id, copy] : device.state.conflicts) kept.insert(id);
        }
        for (std::size_t d = 0; d < devices.size(); ++d) {
            ASSERT_EQ(records_only(devices[d].state), expected) << "seed " << seed << ", device " << d;
            for (const auto& id : kept) {
                ASSERT_TRUE(devices[d].state.records.contains(RecordKey{id, DocType::note()}))
                    << "seed " << seed << ", device " << d << " lacks copy " << id.text();
            }
            // Whatever was merged, the device's state makes a readable snapshot.
            const snapshot::Snapshot taken{devices[d].state, 1, 1};
            auto read = snapshot::Snapshot::decode(taken.encode());
            ASSERT_TRUE(read) << "seed " << seed << ": " << read.error().message();
            ASSERT_EQ(read->encode(), taken.encode()) << "seed " << seed;
        }
    }
    RecordProperty("batched_devices_with_extra_copies", static_cast<int>(batch_only_copies));
}

}  // namespace
