/*
 * Describes the dictation window by its 360 by 56 spec and leaves the building to the shared
 * floating-card code, passing a failure's error on to the caller.
 */
#include "shell/dictation_pill.hpp"

#include "shell/floating_card.hpp"
#include "shell/labels.hpp"

namespace quorvane::shell {

WindowSpec dictation_pill_spec() { return floating_card_spec(kDictation, "Dictation", {360, 56}); }

ShellResult create_dictation_pill(Platform& platform) {
    // The name made lives only inside this if, so the error is moved out here; success falls
    // through to the empty result.
    if (auto made = create_floating_card(platform, dictation_pill_spec(), "dictation", "pill_stays_plain_window");
        !made)
        return quorvane_support::fail(std::move(made).error());
    return {};
}

}  // namespace quorvane::shell
