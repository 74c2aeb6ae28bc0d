// Sealing and opening of ops in each padding bucket (256 to 16,384 bytes)
// and of 16 MiB snapshot chunks, beside the raw ChaCha20-Poly1305 rate over
// the same bytes in the same run. Prints MB/s of both and their ratio; the
// target is chunk sealing within 1.3 times the raw rate (small ops pay their
// key derivations per message).
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "quorvane_sync/wire/envelope.hpp"
#include "quorvane_sync/crypto_primitives.hpp"

namespace {

using namespace quorvane_sync;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Rates {
    double seal = 0, open = 0, raw = 0;  // MB/s
};

// Times the three steps in turn, round after round, so that a busy machine
// slows all three alike; at least `min_rounds` rounds and a quarter second.
template <class Seal, class Open, class Raw>
Rates rates(std::size_t bytes, std::size_t min_rounds, Seal&& seal, Open&& open, Raw&& raw) {
    seal();
    open();
    raw();  // warm
    double seal_s = 0, open_s = 0, raw_s = 0;
    std::size_t rounds = 0;
    while (rounds < min_rounds || seal_s + open_s + raw_s < 0.25) {
        auto start = Clock::now();
        seal();
        seal_s += seconds_since(start);
        start = Clock::now();
        open();
        open_s += seconds_since(start);
        start = Clock::now();
        raw();
        raw_s += seconds_since(start);
        ++rounds;
    }
    const double total = static_cast<double>(bytes) * static_cast<double>(rounds) / 1e6;
    return Rates{total / seal_s, total / open_s, total / raw_s};
}

Op op_with_text(std::size_t text_size) {
    const auto device = *DeviceId::parse("0ABC0000-1111-2222-3333-444455556666");
    const auto record = *RecordId::parse("3F2504E0-4F89-11D3-9A0C-0305E82C3301");
    return Op{7 << 16, device, record, DocType::note(), false,
              {{1, std::nullopt, RegisterValue::text(std::string(text_size, 'q'))}}};
}

}  // namespace

int main() {
    std::array<std::uint8_t, 32> key_bytes{};
    for (std::size_t i = 0; i < key_bytes.size(); ++i) key_bytes[i] = static_cast<std::uint8_t>(i + 1);
    const auto key = AccountKey::of(key_bytes);
    const std::array<std::uint8_t, 12> nonce{};
    volatile std::size_t sink = 0;

    std::printf("%-22s %12s %12s %12s %8s\n", "what", "seal MB/s", "open MB/s", "raw MB/s", "ratio");
    const std::size_t empty_size = op_with_text(0).encode().size();
    for (std::size_t bucket = 256; bucket <= 16384; bucket *= 2) {
        // The largest op that pads to this bucket.
        const Op op = op_with_text(bucket - 4 - empty_size);
        const auto sealed = crypto::envelope::seal_op(key, op);
        const std::vector<std::uint8_t> raw_in(bucket, 0x5A);
        const Rates r = rates(
            bucket, 200, [&] { sink = sink + crypto::envelope::seal_op(key, op).body.size(); },
            [&] { sink = sink + crypto::envelope::open_op(key, sealed)->writes.size(); },
            [&] {
                sink = sink + primitives::chacha20_poly1305_seal(key.bytes(), nonce, {}, raw_in).size();
            });
        std::printf("op bucket %-12zu %12.1f %12.1f %12.1f %8.2f\n", bucket, r.seal, r.open, r.raw,
                    r.raw / r.seal);
    }

    const std::size_t chunk_size = 16u << 20;
    const std::vector<std::uint8_t> chunk(chunk_size, 0xA5);
    const auto salt = crypto::envelope::snapshot_chunked_salt(1, chunk_size, chunk);
    const auto sealed_chunk = crypto::envelope::seal_snapshot_chunk(key, salt, 0, chunk);
    const Rates r = rates(
        chunk_size, 8,
        [&] { sink = sink + crypto::envelope::seal_snapshot_chunk(key, salt, 0, chunk).size(); },
        [&] { sink = sink + crypto::envelope::open_snapshot_chunk(key, salt, 0, sealed_chunk)->size(); },
        [&] { sink = sink + primitives::chacha20_poly1305_seal(key.bytes(), nonce, {}, chunk).size(); });
    std::printf("%-22s %12.1f %12.1f %12.1f %8.2f\n", "16 MiB chunk", r.seal, r.open, r.raw,
                r.raw / r.seal);
    std::printf("chunk sealing takes %.2f times the raw time (target: at most 1.30)\n", r.raw / r.seal);
    return sink == 0 ? 1 : 0;
}
