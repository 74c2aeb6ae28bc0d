/*
 * Keeps one table of kinds and wire words that both lookups scan, so the two directions cannot
 * drift apart.
 */
#include "sync_client/moves/move_kind.hpp"

#include <array>
#include <utility>

namespace quorvane::sync_client::moves {

namespace {

// A new kind needs a row here and a larger size; without the row, wire_word answers an empty view
// for it.
constexpr std::array<std::pair<MoveKind, std::string_view>, 4> kWords{{
    {MoveKind::BringIn, "bringIn"},
    {MoveKind::NoNotesTurnOn, "noNotesTurnOn"},
    {MoveKind::Merge, "merge"},
    {MoveKind::MergeBack, "mergeBack"},
}};

}  // namespace

std::string_view wire_word(MoveKind kind) noexcept {
    for (const auto& [k, word] : kWords)
        if (k == kind) return word;
    return {};
}

std::optional<MoveKind> move_kind(std::string_view word) noexcept {
    for (const auto& [k, w] : kWords)
        if (w == word) return k;
    return std::nullopt;
}

bool replaces(MoveKind kind) noexcept { return kind == MoveKind::BringIn || kind == MoveKind::NoNotesTurnOn; }

}  // namespace quorvane::sync_client::moves
