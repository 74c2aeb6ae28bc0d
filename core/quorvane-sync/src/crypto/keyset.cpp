/*
 * Stores one account key sealed several times over: once under a key derived from the recovery
 * code and once for each enrolled device. Creation makes the recovery wrap, devices are added
 * later, and either route opens back to the same account key. Changing a wrap raises the
 * generation. The device wraps are kept sorted by id with no duplicates, which encode relies on
 * and decode enforces.
 */
#include "quorvane_sync/crypto/keyset.hpp"

#include <algorithm>

#include "domain_labels.hpp"
#include "quorvane_sync/crypto_primitives.hpp"

namespace quorvane_sync::crypto::keyset {

using quorvane_support::fail;

namespace {

// The account id is the salt, so the same recovery code gives a different wrapping key for another
// account.
Key recovery_wrap_key(const AccountId& account, const recovery::RecoveryCode& code) {
    return hkdf32(code.bytes(), as_bytes(account.text()), as_bytes(labels::kRecoveryWrap));
}

CryptoError keyset_error(std::string_view text) { return CryptoError::keyset(text); }

// Writes the low width bytes, highest first: 300 with width 2 becomes 01 2C. Bits above the width
// are dropped.
void put_be(std::vector<std::uint8_t>& out, std::uint64_t value, int width) {
    for (int i = width - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// Inverse of put_be. Up to 8 bytes fit; with more, the leading ones would be shifted out.
std::uint64_t read_be(std::span<const std::uint8_t> bytes) {
    std::uint64_t v = 0;
    for (std::uint8_t b : bytes) v = (v << 8) | b;
    return v;
}

}  // namespace

// The id is the first 16 bytes of a hash over a label and the device id, so a lookup can recompute
// it and nothing has to map devices to wraps.
WrapId WrapId::for_device(const DeviceId& device) {
    const auto digest =
        primitives::sha256_of({as_bytes(labels::kWrapId), as_bytes(device.text())});
    WrapId id;
    std::copy(digest.begin(), digest.begin() + 16, id.bytes.begin());
    return id;
}

// Binds a wrap to its device: a wrap filed under another device's id fails authentication even
// with the right key.
std::vector<std::uint8_t> device_aad(const DeviceId& device) {
    std::vector<std::uint8_t> aad(labels::kDeviceData.begin(), labels::kDeviceData.end());
    aad.insert(aad.end(), device.text().begin(), device.text().end());
    return aad;
}

CryptoResult<AccountKey> open_account(const Secret32& key, std::span<const std::uint8_t> aad,
                                      std::span<const std::uint8_t> sealed) {
    auto plain = open(key, aad, sealed);
    if (!plain) return fail(std::move(plain).error());
    // Both opening routes end here. The length test must come before first<32>(), which requires
    // that many bytes.
    if (plain->size() != 32) return fail(keyset_error("a wrap did not hold a 32-byte key"));
    return AccountKey::of(plain->span().first<32>());
}

// Depends only on its inputs, so the same account and entropy always give the same account key.
AccountKey derive_account_key(const AccountId& account, const Entropy32& entropy) {
    const Key key =
        hkdf32(entropy.bytes(), as_bytes(account.text()), as_bytes(labels::kAccountKey));
    return AccountKey::of(key.bytes());
}

std::vector<std::uint8_t> recovery_wrap(const AccountId& account,
                                        const recovery::RecoveryCode& code, const AccountKey& key) {
    const Key wrap_key = recovery_wrap_key(account, code);
    return seal(wrap_key, as_bytes(labels::kRecoveryData), key.bytes());
}

// The account key and the recovery code both derive from one entropy value. The keyset starts at
// generation 1 without device wraps, and the code is returned beside it because the keyset keeps
// only what the code seals.
Created Keyset::create(const AccountId& account, const Entropy32& entropy) {
    AccountKey key = derive_account_key(account, entropy);
    recovery::RecoveryCode code = recovery::RecoveryCode::derive(account, entropy.bytes());
    Keyset keyset;
    keyset.recovery_wrap = keyset::recovery_wrap(account, code, key);
    keyset.generation = 1;
    return Created{std::move(keyset), std::move(code), std::move(key)};
}

WrapId Keyset::add_device_wrap(const AccountKey& key, const DeviceId& device,
                               const DeviceKey& device_key) {
    const WrapId id = WrapId::for_device(device);
    auto sealed = seal(device_key, device_aad(device), key.bytes());
    // A device enrolled again replaces its own wrap rather than adding a second one, which would
    // break the uniqueness decode checks.
    auto held = std::find_if(device_wraps.begin(), device_wraps.end(),
                             [&](const DeviceWrap& w) { return w.id == id; });
    if (held != device_wraps.end()) {
        held->sealed = std::move(sealed);
    } else {
        device_wraps.push_back(DeviceWrap{std::move(sealed), id});
    }
    // Ids are hashes, so a new wrap can belong anywhere in the order; decode refuses a list that
    // is not ascending.
    std::sort(device_wraps.begin(), device_wraps.end(),
              [](const DeviceWrap& a, const DeviceWrap& b) { return a.id < b.id; });
    ++generation;
    return id;
}

CryptoResult<AccountKey> Keyset::open_with_device(const DeviceId& device,
                                                  const DeviceKey& device_key) const {
    const WrapId id = WrapId::for_device(device);
    for (const auto& wrap : device_wraps) {
        if (wrap.id == id) return open_account(device_key, device_aad(device), wrap.sealed);
    }
    // A device without a wrap gets its own error, distinct from a wrap that is present but does
    // not open.
    return fail(CryptoError::of(CryptoError::Kind::NoSuchWrap));
}

CryptoResult<AccountKey> Keyset::open_with_recovery(const AccountId& account,
                                                    const recovery::RecoveryCode& code) const {
    const Key wrap_key = recovery_wrap_key(account, code);
    // The associated data is a constant label here; the account is already bound in through the
    // salt of the wrapping key.
    return open_account(wrap_key, as_bytes(labels::kRecoveryData), recovery_wrap);
}

recovery::RecoveryCode Keyset::regenerate_recovery(const AccountId& account, const AccountKey& key,
                                                   std::span<const std::uint8_t, 32> entropy) {
    recovery::RecoveryCode code = recovery::RecoveryCode::derive(account, entropy);
    // Only the recovery wrap is replaced: the account key and device wraps stay as they were. The
    // qualifier is needed because inside this method the bare name means the data member.
    recovery_wrap = keyset::recovery_wrap(account, code, key);
    ++generation;
    return code;
}

std::vector<std::uint8_t> Keyset::encode() const {
    std::vector<std::uint8_t> out;
    // 13 is the version byte, 8 bytes of generation and two 2-byte lengths; 18 is a 16-byte id
    // plus its length. A 60-byte recovery wrap and one 60-byte device wrap take 13 + 60 + 18 + 60
    // = 151 bytes.
    std::size_t size = 13 + recovery_wrap.size();
    for (const auto& w : device_wraps) size += 18 + w.sealed.size();
    out.reserve(size);
    out.push_back(1);
    put_be(out, generation, 8);
    put_be(out, recovery_wrap.size() & 0xFFFF, 2);
    out.insert(out.end(), recovery_wrap.begin(), recovery_wrap.end());
    put_be(out, device_wraps.size() & 0xFFFF, 2);
    for (const auto& w : device_wraps) {
        out.insert(out.end(), w.id.bytes.begin(), w.id.bytes.end());
        put_be(out, w.sealed.size() & 0xFFFF, 2);
        out.insert(out.end(), w.sealed.begin(), w.sealed.end());
    }
    return out;
}

CryptoResult<Keyset> Keyset::decode(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return fail(keyset_error("short buffer"));
    // Tested before the full header length, so a short blob of another version is reported as an
    // unknown version.
    if (bytes[0] != 1) return fail(keyset_error("unknown version"));
    if (bytes.size() < 11) return fail(keyset_error("short buffer"));
    Keyset out;
    out.generation = read_be(bytes.subspan(1, 8));
    const std::size_t r = read_be(bytes.subspan(9, 2));
    auto rest = bytes.subspan(11);
    if (r > rest.size()) return fail(keyset_error("short buffer"));
    if (r == 0) return fail(keyset_error("no recovery wrap"));
    out.recovery_wrap.assign(rest.begin(), rest.begin() + r);
    rest = rest.subspan(r);
    if (rest.size() < 2) return fail(keyset_error("short buffer"));
    const std::size_t d = read_be(rest.first(2));
    rest = rest.subspan(2);
    // An entry takes at least 18 bytes, so three claimed devices need 54. Checking this first
    // keeps a false count from driving the reserve.
    if (d * 18 > rest.size()) return fail(keyset_error("device count exceeds the buffer"));
    out.device_wraps.reserve(d);
    for (std::size_t i = 0; i < d; ++i) {
        // Still needed after the count check, because the sealed bytes of earlier entries may have
        // used up the room.
        if (rest.size() < 18) return fail(keyset_error("short buffer"));
        DeviceWrap wrap;
        std::copy(rest.begin(), rest.begin() + 16, wrap.id.bytes.begin());
        const std::size_t l = read_be(rest.subspan(16, 2));
        rest = rest.subspan(18);
        if (l > rest.size()) return fail(keyset_error("short buffer"));
        wrap.sealed.assign(rest.begin(), rest.begin() + l);
        rest = rest.subspan(l);
        out.device_wraps.push_back(std::move(wrap));
    }
    if (!rest.empty()) return fail(keyset_error("trailing bytes"));
    for (std::size_t i = 1; i < out.device_wraps.size(); ++i) {
        // Strictly ascending, so two equal ids fail as well as a swapped pair.
        if (!(out.device_wraps[i - 1].id < out.device_wraps[i].id))
            return fail(keyset_error("wraps are not sorted and unique"));
    }
    return out;
}

}  // namespace quorvane_sync::crypto::keyset
