/*
 * Seals a record holding the newest recovery wrap and a bounded list of earlier ones, so that
 * holders of the account key can read them back. after_replace builds the next record when a wrap
 * is replaced, seal_newest_recovery flattens and encrypts it, and open_newest_recovery decrypts
 * and parses it. The account name is authenticated along with the record, and parsing accepts only
 * a layout that uses up its bytes exactly.
 */
#include "quorvane_sync/crypto/newest_recovery.hpp"

#include <algorithm>
#include <array>

#include "domain_labels.hpp"
#include "quorvane_sync/crypto_primitives.hpp"

namespace quorvane_sync::crypto::newest_recovery {

using quorvane_support::fail;

namespace {

constexpr std::size_t kSaltSize = 16;
constexpr std::size_t kHeaderSize = 1 + kSaltSize;

CryptoError record_malformed() { return CryptoError::keyset("newest recovery wrap record is malformed"); }

// Writes a 2-byte big-endian length and then the item, moving at past both: a 300-byte item starts
// with 01 2C. The buffer must already have room, and a length has to fit in 16 bits.
void append_item(SecretBytes& plain, std::size_t& at, std::span<const std::uint8_t> item) {
    plain[at++] = static_cast<std::uint8_t>(item.size() >> 8);
    plain[at++] = static_cast<std::uint8_t>(item.size());
    std::copy(item.begin(), item.end(), plain.data() + at);
    at += item.size();
}

SecretBytes record_plaintext(const NewestRecovery& record) {
    // The exact size is computed up front because the buffer is filled by index. A 60-byte newest
    // wrap and one 60-byte earlier wrap take 1 + 62 + 62 = 125 bytes.
    std::size_t size = 1 + 2 + record.newest.size();
    for (const auto& wrap : record.earlier) size += 2 + wrap.size();
    SecretBytes plain(size);
    std::size_t at = 0;
    // The count covers the earlier wraps only; the newest is always present and is not counted.
    plain[at++] = static_cast<std::uint8_t>(record.earlier.size());
    append_item(plain, at, record.newest);
    for (const auto& wrap : record.earlier) append_item(plain, at, wrap);
    return plain;
}

Key record_key(const AccountKey& key, std::span<const std::uint8_t> salt) {
    return hkdf32(key.bytes(), salt, as_bytes(labels::kNewestRecoveryKey));
}

// With the account in the associated data, a record sealed for one account does not open for
// another.
std::vector<std::uint8_t> record_aad(std::string_view account) {
    std::vector<std::uint8_t> aad(labels::kNewestRecoveryData.begin(), labels::kNewestRecoveryData.end());
    aad.insert(aad.end(), account.begin(), account.end());
    return aad;
}

CryptoResult<NewestRecovery> parse_record(std::span<const std::uint8_t> plain) {
    if (plain.empty()) return fail(record_malformed());
    const std::size_t count = plain[0];
    if (count > kMaxEarlier) return fail(record_malformed());
    std::size_t at = 1;
    std::vector<std::vector<std::uint8_t>> items;
    // Runs count + 1 times because the newest wrap comes first: a count of 2 reads three items. It
    // therefore runs at least once, which makes items.front() valid below.
    for (std::size_t i = 0; i <= count; ++i) {
        if (plain.size() - at < 2) return fail(record_malformed());
        const std::size_t length = static_cast<std::size_t>(plain[at]) << 8 | plain[at + 1];
        at += 2;
        // Comparing against the bytes left cannot wrap, since at never passes the end. Empty items
        // are refused, so a parsed record holds no empty wrap.
        if (length == 0 || plain.size() - at < length) return fail(record_malformed());
        items.emplace_back(plain.begin() + static_cast<std::ptrdiff_t>(at),
                           plain.begin() + static_cast<std::ptrdiff_t>(at + length));
        at += length;
    }
    if (at != plain.size()) return fail(record_malformed());
    NewestRecovery record;
    record.newest = std::move(items.front());
    record.earlier.assign(std::make_move_iterator(items.begin() + 1), std::make_move_iterator(items.end()));
    return record;
}

}  // namespace

std::vector<std::uint8_t> seal_newest_recovery(const AccountKey& key, std::string_view account,
                                               const NewestRecovery& record) {
    const SecretBytes plain = record_plaintext(record);
    // The salt comes from the account and the full plaintext, so a changed record is sealed under
    // a different key.
    const auto digest = primitives::sha256_of({as_bytes(labels::kNewestRecoverySalt), as_bytes(account), plain.span()});
    const std::span<const std::uint8_t> salt(digest.data(), kSaltSize);
    const auto body = seal(record_key(key, salt), record_aad(account), plain.span());
    std::vector<std::uint8_t> out;
    out.reserve(kHeaderSize + body.size());
    out.push_back(kRecordVersion);
    out.insert(out.end(), salt.begin(), salt.end());
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

CryptoResult<NewestRecovery> open_newest_recovery(const AccountKey& key, std::string_view account,
                                                  std::span<const std::uint8_t> sealed) {
    // Requires at least 33 bytes, the 17-byte header plus 16 more, so the version and salt can be
    // read before decryption. A 32-byte blob is reported as needing 33.
    if (sealed.size() <= 2 * kSaltSize) return fail(CryptoError::truncated(2 * kSaltSize + 1, sealed.size()));
    if (sealed[0] != kRecordVersion) return fail(CryptoError::keyset("unknown newest recovery wrap version"));
    auto plain = QV_TRY(open(record_key(key, sealed.subspan(1, kSaltSize)), record_aad(account),
                             sealed.subspan(kHeaderSize)));
    return parse_record(plain.span());
}

// kept may be null when no record exists yet; the earlier list is then built from removed alone.
NewestRecovery after_replace(const NewestRecovery* kept, std::span<const std::uint8_t> fresh,
                             std::span<const std::vector<std::uint8_t>> removed) {
    std::vector<std::vector<std::uint8_t>> earlier;
    // Drops a known copy before appending, so a repeated wrap appears once, at its latest
    // position: meeting A, B, A leaves B, A. Empty wraps and the fresh one are left out, as the
    // fresh one becomes newest.
    const auto meet = [&](std::span<const std::uint8_t> wrap) {
        const auto same = [&](const std::vector<std::uint8_t>& known) { return std::ranges::equal(known, wrap); };
        earlier.erase(std::remove_if(earlier.begin(), earlier.end(), same), earlier.end());
        if (!wrap.empty() && !std::ranges::equal(wrap, fresh)) earlier.emplace_back(wrap.begin(), wrap.end());
    };
    if (kept) {
        meet(kept->newest);
        for (const auto& wrap : kept->earlier) meet(wrap);
    }
    for (const auto& wrap : removed) meet(wrap);
    // Trims from the front, so the wraps met last survive: with six entries and a limit of four,
    // the first two go.
    if (earlier.size() > kMaxEarlier)
        earlier.erase(earlier.begin(), earlier.begin() + static_cast<std::ptrdiff_t>(earlier.size() - kMaxEarlier));
    return NewestRecovery{std::vector<std::uint8_t>(fresh.begin(), fresh.end()), std::move(earlier)};
}

}  // namespace quorvane_sync::crypto::newest_recovery
