// The join stash's compact form: length-prefixed binary rows between a head
// naming the form and a tail holding the row count and a checksum of every
// byte before it. A file cut short, grown or changed anywhere is refused
// whole, as a JSON stash that does not parse is.
//
//   head   "\x89QVSTASH"  u32 form (2)
//   row    u64 length (never 2^64-1)  then the row's bytes
//   tail   u64 2^64-1  u64 rows  then the SHA-256 digest of every byte
//          before it (32 bytes)
//
// Integers are little-endian; times are microseconds since 1970 (i64), ids
// their 36-character canonical text, texts a u64 length and their bytes as
// they are.
//
//   note      u8 1, id, i64 kind, u16 flags, i64 createdAt, updatedAt,
//             recordCreatedAt, recordUpdatedAt, then those of categoryId,
//             dueDate, completedAt, alarmDate, sourceRecordingId that are
//             there, then the text
//   category  u8 2, id, i64 sortOrder, i64 recordCreatedAt, recordUpdatedAt,
//             then name, shortcut, colorHex, about
//
// Note flags: hasTime, done, alarmEnabled, isPinned, isLocked, then one bit
// for each optional field present, from bit 0; the others are zero.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "quorvane_support/result.hpp"
#include "quorvane_sync/crypto_primitives.hpp"
#include "sync/join_stash.hpp"

namespace quorvane::sync::join_stash::compact {

inline constexpr std::string_view kMagic{"\x89QVSTASH", 8};
inline constexpr std::uint32_t kForm = 2;
inline constexpr std::size_t kHeadSize = 12;
inline constexpr std::uint64_t kTailMark = ~std::uint64_t{0};
inline constexpr std::size_t kDigestSize = 32;
inline constexpr std::size_t kTailSize = 8 + 8 + kDigestSize;

// Whether `bytes` begin as a compact stash does (a JSON stash never does).
bool is_compact(std::string_view bytes) noexcept;

std::string head();

// A row's bytes, its length prefix not included; false (nothing added) for
// a setting, which is never stashed.
bool append_row(std::string& out, const SeedRecord& record);

struct ReadRow {
    SeedRecord record;
    // The bytes are exactly what `append_row` writes for the record.
    bool canonical = true;
};
quorvane_support::Result<ReadRow, std::string> read_row(std::string_view bytes);

// The digest of a stash's bytes, fed in pieces (SHA-256).
class Sum {
public:
    Sum();
    void feed(std::string_view bytes);
    // The digest of everything fed; the sum is spent.
    std::string finish();

private:
    std::unique_ptr<quorvane_sync::primitives::Sha256Stream> stream_;
};

// The tail after `rows` rows whose bytes (head included) `sum` was fed;
// the sum is spent.
std::string tail(std::uint64_t rows, Sum& sum);

void put_u32(std::string& out, std::uint32_t value);
void put_u64(std::string& out, std::uint64_t value);
std::uint32_t get_u32(std::string_view bytes, std::size_t at) noexcept;
std::uint64_t get_u64(std::string_view bytes, std::size_t at) noexcept;

// The head's refusal, if any: another form, or too short to be a stash.
std::optional<std::string> head_refusal(std::string_view head_bytes);

// A whole compact stash read: every row, or why it is refused.
StashResult<Rows> decode(std::string_view bytes);

}  // namespace quorvane::sync::join_stash::compact
