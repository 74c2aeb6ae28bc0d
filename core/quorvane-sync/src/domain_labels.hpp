// The fixed ASCII labels mixed into hashes, key derivations and associated
// data. Each has a fixed width; none may ever change, on any device or in any
// version, and no two are equal.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace quorvane_sync::labels {

// Hashed in front of every conflict copy's id: 20 bytes.
inline constexpr std::string_view kConflictCopy = "quorvane.conflict.v1";
inline constexpr std::size_t kConflictCopyWidth = 20;

// Sealed envelopes: ops, snapshot chunks and the snapshot manifest.
// HKDF info of an op's one-time key: 14 bytes.
inline constexpr std::string_view kOpKey = "quorvane.op.k1";
inline constexpr std::size_t kOpKeyWidth = 14;
// Associated data of an op's seal: 5 bytes.
inline constexpr std::string_view kOpData = "qvop1";
inline constexpr std::size_t kOpDataWidth = 5;
// HKDF info of the op-id key: 16 bytes.
inline constexpr std::string_view kOpId = "quorvane.op.id.1";
inline constexpr std::size_t kOpIdWidth = 16;
// HKDF info of a chunk key, before the chunk index: 26 bytes.
inline constexpr std::string_view kChunkKey = "quorvane.snapshot.chunk.k1";
inline constexpr std::size_t kChunkKeyWidth = 26;
// Associated data of a chunk's seal: 17 bytes.
inline constexpr std::string_view kChunkData = "quorvane.chunk.v1";
inline constexpr std::size_t kChunkDataWidth = 17;
// SHA-256 prefix of a snapshot's salt: 31 bytes.
inline constexpr std::string_view kChunkSalt = "quorvane.snapshot.chunk.salt.v1";
inline constexpr std::size_t kChunkSaltWidth = 31;
// HKDF info of the manifest key: 29 bytes.
inline constexpr std::string_view kManifestKey = "quorvane.snapshot.manifest.k1";
inline constexpr std::size_t kManifestKeyWidth = 29;
// Associated data of the manifest's seal: 20 bytes.
inline constexpr std::string_view kManifestData = "quorvane.manifest.v1";
inline constexpr std::size_t kManifestDataWidth = 20;

// The account keyset.
// HKDF info of the account key: 23 bytes.
inline constexpr std::string_view kAccountKey = "quorvane.account.key.v1";
inline constexpr std::size_t kAccountKeyWidth = 23;
// HKDF info of the recovery secret: 27 bytes.
inline constexpr std::string_view kRecoverySecret = "quorvane.recovery.secret.v1";
inline constexpr std::size_t kRecoverySecretWidth = 27;
// HKDF info of the recovery wrap key: 20 bytes.
inline constexpr std::string_view kRecoveryWrap = "quorvane.recovery.k1";
inline constexpr std::size_t kRecoveryWrapWidth = 20;
// Associated data of the recovery wrap: 18 bytes.
inline constexpr std::string_view kRecoveryData = "quorvane.recovery1";
inline constexpr std::size_t kRecoveryDataWidth = 18;
// HKDF info of a device key: 22 bytes.
inline constexpr std::string_view kDeviceKey = "quorvane.device.key.v1";
inline constexpr std::size_t kDeviceKeyWidth = 22;
// Associated data of a device wrap, before the device id: 17 bytes.
inline constexpr std::string_view kDeviceData = "quorvane.device1:";
inline constexpr std::size_t kDeviceDataWidth = 17;
// SHA-256 prefix of a device's wrap id: 26 bytes.
inline constexpr std::string_view kWrapId = "quorvane.keyset.wrap.id.v1";
inline constexpr std::size_t kWrapIdWidth = 26;

// HKDF info prefix of one rewrap attempt's entropy, before the attempt
// number: 28 bytes.
inline constexpr std::string_view kRecoveryAttempt = "quorvane.recovery.attempt.v1";
inline constexpr std::size_t kRecoveryAttemptWidth = 28;

// Pairing.
// HKDF info of an ephemeral secret: 33 bytes.
inline constexpr std::string_view kEphemeral = "quorvane.pairing.ephemeral.key.v1";
inline constexpr std::size_t kEphemeralWidth = 33;
// HKDF info of the QR secret: 26 bytes.
inline constexpr std::string_view kQrSecret = "quorvane.pairing.qr.secret";
inline constexpr std::size_t kQrSecretWidth = 26;
// SHA-256 prefix of a commitment: 23 bytes.
inline constexpr std::string_view kCommitment = "quorvane.pairing.commit";
inline constexpr std::size_t kCommitmentWidth = 23;
// First field of a session transcript: 16 bytes.
inline constexpr std::string_view kPairing = "quorvane.pair.v1";
inline constexpr std::size_t kPairingWidth = 16;
// HKDF info of the session key: 24 bytes.
inline constexpr std::string_view kSessionKey = "quorvane.pairing.session";
inline constexpr std::size_t kSessionKeyWidth = 24;
// HKDF info of the short authentication string: 20 bytes.
inline constexpr std::string_view kSas = "quorvane.pairing.sas";
inline constexpr std::size_t kSasWidth = 20;
// Associated data of a response, before the transcript: 17 bytes.
inline constexpr std::string_view kResponse = "quorvane.response";
inline constexpr std::size_t kResponseWidth = 17;

// Account events and device labels.
// HKDF info of the event salt key: 30 bytes.
inline constexpr std::string_view kEventSalt = "quorvane.account.event.salt.v1";
inline constexpr std::size_t kEventSaltWidth = 30;
// HKDF info of an event's one-time key: 29 bytes.
inline constexpr std::string_view kEventKey = "quorvane.account.event.key.v1";
inline constexpr std::size_t kEventKeyWidth = 29;
// Associated data of an event's seal: 25 bytes.
inline constexpr std::string_view kEventData = "quorvane.account.event.v1";
inline constexpr std::size_t kEventDataWidth = 25;
// SHA-256 prefix of a label's salt: 29 bytes.
inline constexpr std::string_view kLabelSalt = "quorvane.device.label.salt.v1";
inline constexpr std::size_t kLabelSaltWidth = 29;
// HKDF info of a label's one-time key: 28 bytes.
inline constexpr std::string_view kLabelKey = "quorvane.device.label.key.v1";
inline constexpr std::size_t kLabelKeyWidth = 28;
// Associated data of a label's seal: 24 bytes.
inline constexpr std::string_view kLabelData = "quorvane.device.label.v1";
inline constexpr std::size_t kLabelDataWidth = 24;

// The newest recovery record.
// SHA-256 prefix of the record's salt: 32 bytes.
inline constexpr std::string_view kNewestRecoverySalt = "quorvane.newest.recovery.salt.v2";
inline constexpr std::size_t kNewestRecoverySaltWidth = 32;
// HKDF info of the record's key: 27 bytes.
inline constexpr std::string_view kNewestRecoveryKey = "quorvane.newest.recovery.k2";
inline constexpr std::size_t kNewestRecoveryKeyWidth = 27;
// Associated data of the record's seal, before the account id: 19 bytes.
inline constexpr std::string_view kNewestRecoveryData = "quorvane.newest.ad2";
inline constexpr std::size_t kNewestRecoveryDataWidth = 19;

// The notebook's place.
// SHA-256 prefix of the machine and file fingerprint: 24 bytes.
inline constexpr std::string_view kMachine = "quorvane.sync.machine.v1";
inline constexpr std::size_t kMachineWidth = 24;
inline constexpr std::string_view kMachinePlace = "quorvane.sync.machine.v2";
inline constexpr std::size_t kMachinePlaceWidth = 24;

struct Label {
    std::string_view text;
    std::size_t width;
};

// Every label with the width it must have.
inline constexpr std::array<Label, 35> kAll = {{
    {kConflictCopy, kConflictCopyWidth},
    {kOpKey, kOpKeyWidth},
    {kOpData, kOpDataWidth},
    {kOpId, kOpIdWidth},
    {kChunkKey, kChunkKeyWidth},
    {kChunkData, kChunkDataWidth},
    {kChunkSalt, kChunkSaltWidth},
    {kManifestKey, kManifestKeyWidth},
    {kManifestData, kManifestDataWidth},
    {kAccountKey, kAccountKeyWidth},
    {kRecoverySecret, kRecoverySecretWidth},
    {kRecoveryWrap, kRecoveryWrapWidth},
    {kRecoveryData, kRecoveryDataWidth},
    {kDeviceKey, kDeviceKeyWidth},
    {kDeviceData, kDeviceDataWidth},
    {kWrapId, kWrapIdWidth},
    {kRecoveryAttempt, kRecoveryAttemptWidth},
    {kEphemeral, kEphemeralWidth},
    {kQrSecret, kQrSecretWidth},
    {kCommitment, kCommitmentWidth},
    {kPairing, kPairingWidth},
    {kSessionKey, kSessionKeyWidth},
    {kSas, kSasWidth},
    {kResponse, kResponseWidth},
    {kEventSalt, kEventSaltWidth},
    {kEventKey, kEventKeyWidth},
    {kEventData, kEventDataWidth},
    {kLabelSalt, kLabelSaltWidth},
    {kLabelKey, kLabelKeyWidth},
    {kLabelData, kLabelDataWidth},
    {kMachine, kMachineWidth},
    {kMachinePlace, kMachinePlaceWidth},
    {kNewestRecoverySalt, kNewestRecoverySaltWidth},
    {kNewestRecoveryKey, kNewestRecoveryKeyWidth},
    {kNewestRecoveryData, kNewestRecoveryDataWidth},
}};

constexpr bool every_label_has_its_width() {
    for (const auto& label : kAll)
        if (label.text.size() != label.width) return false;
    return true;
}
static_assert(every_label_has_its_width());

}  // namespace quorvane_sync::labels
