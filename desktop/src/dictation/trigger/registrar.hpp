// How the trigger acts on the desktop: the shortcut it registers and the
// single-key listener it runs.
#pragma once

#include <cstdint>
#include <string>

#include "dictation/single_key/key.hpp"
#include "quorvane_support/result.hpp"

namespace quorvane::dictation::trigger {

class Registrar {
public:
    virtual ~Registrar() = default;
    // Fails with the refusal reason: "taken" or "invalid".
    virtual quorvane_support::Result<void, std::string> register_combo(
        const std::string& accelerator) = 0;
    virtual void unregister(const std::string& accelerator) = 0;
    // True when the listener for `key`, bound to `generation`, runs.
    virtual bool start_tap(single_key::SingleKey key, std::uint64_t generation) = 0;
    virtual void stop_tap() = 0;
};

}  // namespace quorvane::dictation::trigger
