/*
 * Hashes a record id together with the losing stamp into a new record id, so the same pair gives
 * the same copy id wherever it is computed, with no randomness or stored state.
 */
#include "quorvane_sync/conflict.hpp"

#include <cstdlib>
#include <vector>

#include "domain_labels.hpp"
#include "quorvane_sync/crypto_primitives.hpp"

namespace quorvane_sync {

RecordId derive_copy_id(const RecordId& original, const Stamp& losing) {
    std::vector<std::uint8_t> input;
    input.reserve(labels::kConflictCopy.size() + 36 + 24);
    input.insert(input.end(), labels::kConflictCopy.begin(), labels::kConflictCopy.end());
    input.insert(input.end(), original.text().begin(), original.text().end());
    const auto stamp = losing.bytes();
    input.insert(input.end(), stamp.begin(), stamp.end());

    const auto digest = primitives::sha256(input);
    std::array<std::uint8_t, 16> id{};
    std::copy(digest.begin(), digest.begin() + 16, id.begin());
    // Forces the UUID version nibble to 8 and the variant bits to binary 10, leaving the other
    // hash bits alone: 0x3C in byte 6 becomes 0x8C, and 0xFF in byte 8 becomes 0xBF.
    id[6] = static_cast<std::uint8_t>(0x80 | (id[6] & 0x0F));
    id[8] = static_cast<std::uint8_t>(0x80 | (id[8] & 0x3F));
    auto parsed = RecordId::parse(DeviceId::from_bytes(id).text());
    if (!parsed) {
        std::abort();  // 16 bytes always format as a valid UUID
    }
    return std::move(*parsed);
}

}  // namespace quorvane_sync
