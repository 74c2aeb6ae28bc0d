/*
 * Keeps the event names in one constant array and hands it out as a read-only view with static
 * lifetime. Order and uniqueness are checked while compiling, so a misplaced or repeated name
 * stops the build.
 */
#include "dispatch/event_table.hpp"

#include <array>

namespace quorvane::dispatch {
namespace {

using namespace std::string_view_literals;

// Names are ordered by byte value, so punctuation counts: "settings-sync:status" precedes
// "settings:changed" because '-' (0x2D) is lower than ':' (0x3A).
constexpr std::array kEvents{
    "alert:open"sv,
    "app:flush"sv,
    "ask:delta"sv,
    "ask:reembed"sv,
    "cleanup:download"sv,
    "data:changed"sv,
    "dictation://level"sv,
    "dictation://state"sv,
    "dictation:chord"sv,
    "dictation:esc"sv,
    "dictation:own-app-taken"sv,
    "dictation:press"sv,
    "dictation:release"sv,
    "dictation:trigger"sv,
    "ml:download"sv,
    "notebook:emptied"sv,
    "notebook:replaced"sv,
    "notifications:status"sv,
    "quickcapture:dismiss"sv,
    "quickcapture:summon"sv,
    "quickcapture:voice-press"sv,
    "quickcapture:voice-release"sv,
    "reminder:saved"sv,
    "settings-sync:status"sv,
    "settings:changed"sv,
    "stt:download"sv,
    "sync:cut-off"sv,
    "sync:notices"sv,
    "update:status"sv,
    "voice:drain"sv,
    "voice:error"sv,
    "voice:level"sv,
    "voice:mic"sv,
    "voice:open-settings"sv,
    "voice:taken"sv,
};

constexpr bool sorted_and_unique() {
    // The strict comparison also turns down equal neighbours, which is where a duplicate ends up
    // in a sorted list.
    for (std::size_t i = 1; i < kEvents.size(); ++i)
        if (!(kEvents[i - 1] < kEvents[i])) return false;
    return true;
}
static_assert(sorted_and_unique(), "the event table is kept sorted, each name once");

}  // namespace

std::span<const std::string_view> event_table() noexcept { return kEvents; }

}  // namespace quorvane::dispatch
