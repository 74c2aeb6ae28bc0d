/*
 * Seals a device label under a key made for that one device and label, into a blob of fixed size.
 * The salt is a hash of the device id and the label, and it travels in the blob so that opening
 * can derive the same key. Because the salt depends on the device, sealed_by_device can later tell
 * whether a label belongs to a given device without the blob naming it.
 */
#include "quorvane_sync/crypto/label.hpp"

#include <algorithm>
#include <array>

#include "quorvane_support/utf8.hpp"
#include "domain_labels.hpp"
#include "quorvane_sync/crypto_primitives.hpp"

namespace quorvane_sync::crypto::label {

using quorvane_support::fail;

namespace {

Key label_key(const AccountKey& key, std::span<const std::uint8_t> salt) {
    return hkdf32(key.bytes(), salt, as_bytes(labels::kLabelKey));
}

std::array<std::uint8_t, 32> label_salt_digest(const DeviceId& device, std::string_view label) {
    return primitives::sha256_of({as_bytes(labels::kLabelSalt), as_bytes(device.text()), as_bytes(label)});
}

}  // namespace

CryptoResult<std::vector<std::uint8_t>> seal_device_label(const AccountKey& key,
                                                          const DeviceId& device,
                                                          std::string_view label) {
    // The cap is in bytes, not characters, so accented letters count more than once.
    if (label.size() > kMaxLabel) return fail(CryptoError::label_too_long(kMaxLabel, label.size()));
    const auto digest = label_salt_digest(device, label);
    // Only the first 16 digest bytes are used, and the span points into digest, which must stay
    // alive until the blob is built.
    const std::span<const std::uint8_t> salt(digest.data(), 16);
    const Key one_time = label_key(key, salt);
    // Padding keeps the label's true length from showing in the blob's size.
    const SecretBytes padded = pad(as_bytes(label));
    const auto body = seal(one_time, as_bytes(labels::kLabelData), padded.span());
    std::vector<std::uint8_t> out;
    out.reserve(kSealedLabelSize);
    out.push_back(1);
    out.insert(out.end(), salt.begin(), salt.end());
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

CryptoResult<std::string> open_device_label(const AccountKey& key,
                                            std::span<const std::uint8_t> sealed) {
    // The layout is a version byte, the salt at 1 to 16 and the body from 17; the exact size test
    // makes those offsets valid.
    if (sealed.size() != kSealedLabelSize)
        return fail(CryptoError::label("sealed label is not the fixed length"));
    if (sealed[0] != 1) return fail(CryptoError::label("unknown version"));
    const Key one_time = label_key(key, sealed.subspan(1, 16));
    auto plain = open(one_time, as_bytes(labels::kLabelData), sealed.subspan(17));
    if (!plain) return fail(std::move(plain).error());
    auto payload = unpad(plain->span());
    if (!payload) return fail(std::move(payload).error());
    std::string text(reinterpret_cast<const char*>(payload->data()), payload->size());
    if (!quorvane_support::utf8::is_valid(text))
        return fail(CryptoError::label("label is not UTF-8"));
    return text;
}

// Opens the label first, since its text is an input to the hash, then compares the recomputed salt
// with the stored one. A blob that does not open and one from another device both give false. The
// successful open also guarantees that the 16 salt bytes are there.
bool sealed_by_device(const AccountKey& key, const DeviceId& device, std::span<const std::uint8_t> sealed) {
    auto opened = open_device_label(key, sealed);
    if (!opened) return false;
    const auto digest = label_salt_digest(device, *opened);
    return std::equal(digest.begin(), digest.begin() + 16, sealed.begin() + 1);
}

}  // namespace quorvane_sync::crypto::label
