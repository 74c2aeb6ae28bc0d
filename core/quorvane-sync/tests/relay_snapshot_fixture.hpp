// Puts a sealed snapshot on the in-memory relay as another device's
// compaction would, for the tests of downloading and adopting it.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fake_relay.hpp"
#include "quorvane_sync/wire/envelope.hpp"
#include "quorvane_sync/crypto_primitives.hpp"
#include "quorvane_sync/snapshot.hpp"

namespace quorvane_sync::testing {

// Seals `state` in chunks of `chunk` plain bytes and commits it as the
// relay's next generation; the snapshot returned carries that generation.
inline snapshot::Snapshot publish_snapshot(quorvane::testing::FakeRelay& fake,
                                           const quorvane::testing::FakeAccountRelay& account,
                                           const AccountKey& key, State state, std::uint64_t watermark,
                                           std::uint32_t chunk = 64) {
    // The snapshot is numbered one past the relay's present generation. The chunks and the commit
    // name the present one, snapshot.generation - 1.
    snapshot::Snapshot snapshot{std::move(state), fake.generation(account.account_id()) + 1, watermark};
    const auto bytes = snapshot.encode();
    const auto salt = crypto::envelope::snapshot_chunked_salt(snapshot.generation, chunk, bytes);
    snapshot::SnapshotManifest manifest{snapshot.generation, watermark, bytes.size(), chunk, {}};
    relay::CommitSnapshotRequest commit;
    // The last chunk takes what is left: 150 encoded bytes in chunks of 64 give plain lengths of
    // 64, 64 and 22.
    for (std::size_t at = 0, index = 0; at < bytes.size(); at += chunk, ++index) {
        const auto end = std::min<std::size_t>(at + chunk, bytes.size());
        const std::vector<std::uint8_t> plain(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                                              bytes.begin() + static_cast<std::ptrdiff_t>(end));
        auto sealed = crypto::envelope::seal_snapshot_chunk(key, salt, static_cast<std::uint32_t>(index), plain);
        // Digest and length describe the sealed bytes, not the plain ones, and are taken before
        // the put below moves those bytes away.
        const auto digest = primitives::sha256(sealed);
        const auto length = static_cast<std::uint32_t>(sealed.size());
        manifest.chunks.push_back({length, digest});
        commit.chunks.push_back({static_cast<std::uint32_t>(index), length, digest});
        EXPECT_TRUE(account.put_snapshot_chunk(snapshot.generation - 1,
                                               {std::move(sealed), static_cast<std::uint32_t>(index)}));
    }
    // Sealed after the loop because the manifest's encoding has to list the length and digest of
    // each chunk.
    commit.manifest =
        crypto::envelope::seal_snapshot_manifest(key, snapshot.generation, chunk, bytes, manifest.encode()).sealed;
    // A relay that has moved past this generation refuses the commit.
    commit.expect_generation = snapshot.generation - 1;
    commit.watermark = watermark;
    commit.total_plain_bytes = bytes.size();
    // EXPECT is used because ASSERT cannot leave a function that returns a value; the error text
    // is read when the check fails and not otherwise.
    const auto committed = account.commit_snapshot(commit);
    EXPECT_TRUE(committed) << committed.error().debug();
    return snapshot;
}

}  // namespace quorvane_sync::testing
