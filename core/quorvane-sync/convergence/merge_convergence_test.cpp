// Random op sets from two to four devices merged in random orders and
// batches must leave every device with the same state.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>

#include "quorvane_sync/merge.hpp"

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
                if (tag == kCreatedTag) value = RegisterValue::integer(static_cast<std::int64_t>(n(3000)) - 5);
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

}  // namespace
