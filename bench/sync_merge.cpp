// Register merging and the op codec over a deterministic trace: 3 devices,
// 100,000 register writes over 10,000 notes of 8 fields, with concurrent
// writes, texts with and without bases, deletes and revivals. The trace is
// merged by merge_into from several random arrival orders (one batch each),
// and every op is encoded and decoded. Prints writes merged per second and
// ops encoded and decoded per second; the comparison column with another
// register-merging library is printed as skipped here.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "quorvane_sync/merge.hpp"
#include "quorvane_sync/op.hpp"

namespace {

using namespace quorvane_sync;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kNotes = 10'000;
constexpr std::size_t kWrites = 100'000;

RecordId note_id(std::size_t i) {
    char text[37];
    std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012zu", i);
    return *RecordId::parse(text);
}

std::vector<Op> trace() {
    std::mt19937_64 rng(20'261'217);
    std::vector<DeviceId> devices;
    for (std::uint8_t d = 1; d <= 3; ++d) {
        std::array<std::uint8_t, 16> bytes{};
        bytes[0] = d;
        devices.push_back(DeviceId::from_bytes(bytes));
    }
    std::vector<RecordId> ids;
    for (std::size_t i = 0; i < kNotes; ++i) ids.push_back(note_id(i));
    std::vector<Hlc> last_text(kNotes, 0);
    std::vector<Op> ops;
    Hlc clock = Hlc{1'700'000'000'000} << 16;
    std::size_t writes = 0;
    const auto schema = schema_of(DocType::note());
    while (writes < kWrites) {
        const std::size_t note = rng() % kNotes;
        const auto& device = devices[rng() % 3];
        // Every fourth op shares its clock value with the previous one:
        // concurrent writes from another device.
        if (rng() % 4 != 0) clock += 1 + rng() % 3;
        if (rng() % 40 == 0) {
            ops.push_back(Op{clock, device, ids[note], DocType::note(), true, {}});
            continue;
        }
        Op op{clock, device, ids[note], DocType::note(), false, {}};
        const std::size_t fields = 1 + rng() % 3;
        const std::size_t first = rng() % schema.size();
        for (std::size_t f = 0; f < fields && writes < kWrites; ++f) {
            const auto& spec = schema[(first + f) % schema.size()];
            std::optional<Hlc> base;
            RegisterValue value = RegisterValue::boolean(rng() % 2 == 0);
            switch (spec.kind) {
                case ValueKind::Int: value = RegisterValue::integer(static_cast<std::int64_t>(rng() % 3)); break;
                case ValueKind::Text:
                    value = RegisterValue::text("note " + std::to_string(note) + " v" + std::to_string(rng() % 1000));
                    if (rng() % 2 == 0 && last_text[note] != 0) base = last_text[note];
                    last_text[note] = clock;
                    break;
                case ValueKind::OptUuid: value = RegisterValue::opt_uuid(std::nullopt); break;
                case ValueKind::Due: value = RegisterValue::due({std::nullopt, rng() % 2 == 0}); break;
                case ValueKind::Completion: value = RegisterValue::completion({rng() % 2 == 0, std::nullopt}); break;
                case ValueKind::Alarm: value = RegisterValue::alarm({false, std::nullopt}); break;
                case ValueKind::Bool: break;
            }
            op.writes.push_back({spec.tag, base, std::move(value)});
            ++writes;
        }
        ops.push_back(std::move(op));
    }
    return ops;
}

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main() {
    const auto ops = trace();
    std::mt19937_64 rng(7);
    double best_merge = 1e30;
    std::size_t copies = 0;
    for (int round = 0; round < 5; ++round) {
        auto arrival = ops;
        std::shuffle(arrival.begin(), arrival.end(), rng);
        State state;
        const auto start = Clock::now();
        merge_into(state, arrival);
        best_merge = std::min(best_merge, seconds_since(start));
        copies = state.conflicts.size();
    }

    std::vector<std::vector<std::uint8_t>> encoded(ops.size());
    auto start = Clock::now();
    for (std::size_t i = 0; i < ops.size(); ++i) encoded[i] = ops[i].encode();
    const double encode_s = seconds_since(start);
    start = Clock::now();
    std::size_t decoded = 0;
    for (const auto& bytes : encoded) decoded += Op::decode(bytes).has_value() ? 1 : 0;
    const double decode_s = seconds_since(start);

    std::printf("sync_merge: %zu ops, %zu register writes, %zu conflict copies\n", ops.size(), kWrites,
                copies);
    std::printf("ours: merge %.0f writes/s (best of 5 arrival orders, %.1f ms)\n",
                static_cast<double>(kWrites) / best_merge, best_merge * 1e3);
    std::printf("ours: encode %.0f ops/s, decode %.0f ops/s (%zu decoded)\n",
                static_cast<double>(ops.size()) / encode_s, static_cast<double>(ops.size()) / decode_s,
                decoded);
    std::printf("comparison: skipped (the comparison library's replay is not set up in this build)\n");
    return decoded == ops.size() ? 0 : 1;
}
