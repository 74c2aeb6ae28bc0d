// The pairing code as a grid to draw: the joining device shows the QR
// payload the other device scans, and the page draws whatever grid this
// answers. Byte mode, error correction M, never below version 3 (29 × 29),
// so every pairing payload gives a grid of one size. The quiet zone is the
// page's own margin, not part of the grid.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "dispatch/dispatcher.hpp"
#include "error/bridge_error.hpp"
#include "quorvane_support/result.hpp"

namespace quorvane::qr {

// The most bytes version 40 holds at level M in byte mode.
inline constexpr std::size_t kMostPayloadBytes = 2331;

struct QrMatrix {
    std::uint32_t size = 0;  // modules per side
    // size × size entries, row by row from the top left, true for dark.
    std::vector<bool> modules;
};

// {"size":N,"modules":[...]} with the keys in that order.
nlohmann::ordered_json matrix_json(const QrMatrix& matrix);

// The payload as the relay hands it: standard base64, canonical, white
// space at either end ignored. Anything else, no bytes, or more than the
// largest code holds, is an invalid "payloadB64".
quorvane_support::Result<QrMatrix, error::BridgeError> pair_qr_matrix(std::string_view payload_b64);

quorvane_support::Result<void, std::string> register_commands(dispatch::Dispatcher& dispatcher);

}  // namespace quorvane::qr
