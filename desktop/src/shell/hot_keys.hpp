// System-wide hot keys in the accelerator syntax ("Control+Shift+K"): one
// door per platform, living as long as it. Handlers run on the event-loop
// thread.
#pragma once

#include <functional>
#include <string>

#include "quorvane_support/result.hpp"

namespace quorvane::shell {

// A system-wide key combination going down or up. A held key repeats its
// press without a release in between.
enum class KeyEdge { Pressed, Released };
using HotKeyHandler = std::function<void(KeyEdge)>;

class HotKeys {
public:
    using Done = quorvane_support::Result<void, std::string>;

    virtual ~HotKeys() = default;
    // Whether this desktop has system-wide keys at all.
    virtual bool supported() = 0;
    // Fails with a reason: one that names "parse" when the accelerator
    // cannot be read, any other when the desktop refused it (another client
    // holds it).
    virtual Done register_key(const std::string& accelerator, HotKeyHandler handler) = 0;
    virtual void unregister_all() = 0;
    // Gives back one accelerator; one not held is no failure.
    virtual void unregister_key(const std::string& accelerator) = 0;
    // Whether the desktop still holds this accelerator for us.
    virtual bool registered(const std::string& accelerator) = 0;
};

}  // namespace quorvane::shell
