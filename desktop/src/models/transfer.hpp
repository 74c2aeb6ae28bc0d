// The transfer that fills the download store: a resumable GET into the
// model's partial file, with bounded stalls, back-off retries and one
// restart from zero, then verification of the exact size and SHA-256 and
// installation by rename. Nothing is ever written to the model file itself.
//
// Cancel is seen before every body read, in the error path of a failed
// request, during back-off waits and within about 100 ms of any wait for
// network input; a cancelled transfer deletes its partial file. Hashing a
// resumed prefix, verifying a whole partial after 416 and the final rename
// do not look at it.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "error/bridge_error.hpp"
#include "models/pinned.hpp"
#include "quorvane_support/result.hpp"

namespace quorvane::models {

enum class Fetched { Installed, Cancelled };

// A phase word ("downloading", "verifying", "preparing"), the bytes received
// and the total.
using Progress =
    std::function<void(std::string_view phase, std::uint64_t received, std::uint64_t total)>;

struct Transfer {
    std::string url;
    std::filesystem::path dir;
    Pinned model;
    std::shared_ptr<std::atomic<bool>> cancel;
    std::shared_ptr<std::atomic<std::uint64_t>> received;
    Progress progress;
    FetchLimits limits;
};

using FetchResult = quorvane_support::Result<Fetched, error::BridgeError>;

// `retries` is incremented once per back-off wait.
FetchResult fetch_with_retries(const Transfer& transfer, std::uint32_t& retries);
// fetch_with_retries, timed, with its outcome record ("done", "cancelled",
// "failed").
FetchResult fetch_verified(const Transfer& transfer);
// fetch_verified, then after an installation the "preparing" progress call
// and `prepare` (the smoke test), which never changes the result.
FetchResult fetch_and_prepare(const Transfer& transfer, const std::function<void()>& prepare);

// Renames the verified partial over the model file.
quorvane_support::Result<void, error::BridgeError> install_if_verified(
    const std::filesystem::path& partial, const std::filesystem::path& final_path);

// Whether a "content-range" value names `offset` as its first position:
// printable text beginning with "bytes", then a decimal number (an optional
// "+", no 64-bit overflow) up to the first "-" or "/".
bool content_range_starts_at(std::string_view value, std::uint64_t offset);

}  // namespace quorvane::models
