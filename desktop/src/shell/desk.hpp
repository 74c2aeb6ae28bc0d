// The focused application as the accessibility layer sees it: which process
// has the keyboard, which element inside it has the focus, and the text
// calls that put dictated text into that element and read it back. The real
// one speaks AT-SPI over the accessibility bus and reads the X input focus;
// the headless one answers what a test scripted and records every call.
//
// Every call that waits on another process is bounded (half a second for a
// focused element); an unanswered or failed read is an absent value, never
// an error.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "shell/platform.hpp"

namespace quorvane::shell {

// An accessibility element of another application. Copies of the pointer
// are further references to the same element; it is released with the last.
class Element {
public:
    virtual ~Element() = default;
};
using ElementRef = std::shared_ptr<const Element>;

// The application that owns the focus: its window class (as bundle id), its
// name, its process.
struct TargetApp {
    std::optional<std::string> bundle_id;
    std::optional<std::string> name;
    std::int32_t pid = 0;
    friend bool operator==(const TargetApp&, const TargetApp&) = default;
};

// What an element shows: its character count and its caret and selection
// (location, length), each present only when readable and not negative.
struct ReadBack {
    struct Range {
        std::int64_t location = 0;
        std::int64_t length = 0;
        friend bool operator==(const Range&, const Range&) = default;
    };
    std::optional<std::int64_t> characters;
    std::optional<Range> selection;
    friend bool operator==(const ReadBack&, const ReadBack&) = default;
};

// The answer to replacing an element's selection with text.
enum class SetAnswer { Set, Refused, CannotComplete };

// The element's role and subrole texts; none when it did not answer.
struct ElementRoles {
    std::string role;
    std::optional<std::string> subrole;
};

// The role text a password entry reports.
inline constexpr const char* kSecureRole = "password text";

// Whether this program may drive other applications' elements: granted,
// not granted (the accessibility bus is there, accessibility is off) or
// unsupported (no accessibility bus).
enum class AccessStatus { Granted, NotGranted, Unsupported };

class Desk {
public:
    virtual ~Desk() = default;

    virtual AccessStatus access_status() = 0;
    // Turns accessibility on for the session, the desktop's form of asking
    // the user; answers the status afterwards.
    virtual AccessStatus request_access() = 0;
    // Opens the desktop's accessibility settings; fails with the reason.
    virtual PlatformResult open_accessibility_settings() = 0;

    // Whether the session has its secure keyboard input on (no desktop here
    // has one: false).
    virtual bool secure_input() = 0;
    // The process of the window holding the keyboard focus, when known.
    virtual std::optional<std::int32_t> focused_pid() = 0;
    // The application of the window holding the keyboard focus.
    virtual std::optional<TargetApp> frontmost() = 0;
    // The application of a process, when it has a window or an accessible.
    virtual std::optional<TargetApp> app_for(std::int32_t pid) = 0;
    // The element with the keyboard focus now; null when there is none or it
    // cannot be read.
    virtual ElementRef focused() = 0;
    virtual std::optional<std::int32_t> element_pid(const Element& element) = 0;
    virtual std::optional<ElementRoles> roles(const Element& element) = 0;
    virtual bool same(const Element& a, const Element& b) = 0;
    // Replaces the selection with `text`, or inserts it at the caret.
    virtual SetAnswer set_selected_text(const Element& element, std::string_view text) = 0;
    virtual ReadBack read_back(const Element& element) = 0;
};

}  // namespace quorvane::shell
