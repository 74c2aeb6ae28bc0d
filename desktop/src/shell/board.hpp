// The clipboard as delivery uses it: save what it holds, put dictated text
// there for a moment, press paste in the focused window, and put the saved
// contents back. The real one is the X11 CLIPBOARD selection; the headless
// one is a scripted clipboard that records every call.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quorvane_support/result.hpp"
#include "shell/platform.hpp"

namespace quorvane::shell {

// The clipboard's contents: items, each a list of (type, bytes) pairs in the
// owner's order. The bytes are copied, never interpreted.
using ClipItem = std::vector<std::pair<std::string, std::vector<std::uint8_t>>>;
using Snapshot = std::vector<ClipItem>;

// The marker of contents that must never be kept or written back (a
// password manager's); dictated text carries it too.
inline constexpr const char* kConcealedType = "x-kde-passwordManagerHint";

// Why a paste did not happen: refused (with a message), the clipboard could
// not be read at all, or it holds contents that could not be saved.
struct PasteFailure {
    enum class Kind { Refused, Unreadable, NotSaved };
    Kind kind = Kind::Refused;
    std::string message;  // for Refused
    static PasteFailure refused(std::string message) { return {Kind::Refused, std::move(message)}; }
    static PasteFailure unreadable() { return {Kind::Unreadable, {}}; }
    static PasteFailure not_saved() { return {Kind::NotSaved, {}}; }
    friend bool operator==(const PasteFailure&, const PasteFailure&) = default;
};

class Board {
public:
    virtual ~Board() = default;

    // Counts every change of the clipboard's owner, ours included.
    virtual std::uint64_t change_count() = 0;
    // Every type's bytes from the owner. No owner is an empty snapshot. A
    // concealed owner is one item listing its types with empty data.
    virtual quorvane_support::Result<Snapshot, PasteFailure> snapshot() = 0;
    // Puts `text` there, marked concealed; answers the change count after.
    virtual PlatformValue<std::uint64_t> put_transient(std::string_view text) = 0;
    // Puts `text` there for the user to paste.
    virtual PlatformResult copy(std::string_view text) = 0;
    // Presses paste in the focused window of process `pid`.
    virtual PlatformResult post_paste(std::int32_t pid) = 0;
    // Serves the saved contents again; an empty snapshot empties the
    // clipboard. False when they could not be written back.
    virtual bool restore(const Snapshot& saved) = 0;
    // At exit: hands what we serve to a running clipboard manager, so it
    // outlives this process. Concealed contents are never handed over: they
    // go with the process.
    virtual void hand_over() = 0;
    // The text it holds now, whoever serves it and concealed or not, so that
    // a caller can tell whether it still holds something of ours; empty
    // without an owner or text. The caller wipes the answer when done.
    virtual PlatformValue<std::string> served_text() {
        return quorvane_support::fail(std::string("this clipboard cannot be read back"));
    }
    // Empties it while its change count is still `count`: false when
    // something newer is there or it could not be emptied.
    virtual bool clear_if(std::uint64_t count) { return change_count() == count && restore({}); }
};

}  // namespace quorvane::shell
