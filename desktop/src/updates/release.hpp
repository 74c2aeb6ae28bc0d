// The update host's manifest and its packages, fetched through the one HTTP
// exchange: where updates come from, what the host offers, and the verified
// package bytes.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app_context/version.hpp"
#include "quorvane_support/result.hpp"

namespace quorvane::updates {

// The updater's configuration: the manifest's address and the key that
// verifies every package. The set-up step passes the build's own.
struct Source {
    std::string endpoint;
    std::string pubkey;  // base64 of the two-line public key document
    std::string running_version;
    // Packages and manifests over plain http: only a test's loopback host.
    bool plain_http = false;
    std::chrono::milliseconds check_limit{30'000};
    std::chrono::milliseconds download_limit{3'600'000};
    std::uint64_t package_cap = 512ull << 20;
};

// What the manifest offers.
struct Release {
    std::string version;
    std::optional<std::string> notes;
    std::string url;
    std::string signature;  // base64 of the four-line signature document
};

// The key under "platforms" that names this system's packages.
inline constexpr std::string_view kPlatformKey = "linux-x86_64";

// The manifest's fault texts.
inline constexpr std::string_view kNoValidManifest =
    "Could not fetch a valid release JSON from the remote";

// Semantic-version precedence: negative, zero or positive; build metadata
// is ignored.
int compare_versions(const app_context::Version& a, const app_context::Version& b);

// The release a manifest offers when it is newer than `running`; none when
// it is not.
quorvane_support::Result<std::optional<Release>, std::string> read_manifest(
    std::string_view body, const app_context::Version& running);

// Fetches the manifest: none when the host has nothing newer (204 or an
// equal or lower version).
quorvane_support::Result<std::optional<Release>, std::string> check_for_release(
    const Source& source);

// Called for each piece of the package with its length and the declared
// total, before the piece is kept.
using ChunkSeen = std::function<void(std::uint64_t length, std::optional<std::uint64_t> total)>;

// Downloads the package and verifies it: the signature under the configured
// key, a trusted comment naming exactly the release's version. Answers the
// package bytes.
quorvane_support::Result<std::string, std::string> download_release(const Source& source,
                                                                    const Release& release,
                                                                    const ChunkSeen& on_chunk);

// Checks downloaded bytes as `download_release` does.
quorvane_support::Result<void, std::string> verify_release(const Source& source,
                                                           const Release& release,
                                                           std::string_view bytes);

}  // namespace quorvane::updates
