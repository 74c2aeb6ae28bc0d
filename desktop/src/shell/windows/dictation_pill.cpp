#include "shell/windows/dictation_pill.hpp"

#include "diag/log.hpp"
#include "shell/windows/floating_card.hpp"
#include "shell/windows/labels.hpp"

namespace quorvane::shell {

WindowSpec dictation_pill_spec() { return floating_card_spec(kDictation, "Dictation", {360, 56}); }

ShellResult create_dictation_pill(Platform& platform) {
    if (platform.has_window(kDictation)) return {};
    if (auto built = platform.create_window(dictation_pill_spec()); !built)
        return quorvane_support::fail(std::move(built).error());
    if (auto panel = platform.make_notice_panel(kDictation); !panel) {
        diag::warn("dictation", "pill_stays_plain_window", {{"error", diag::Value::error(panel.error())}});
        // A plain window in front of the user's work must not catch what
        // was meant for the window beneath.
        (void)platform.ignore_pointer(kDictation);
    }
    return {};
}

}  // namespace quorvane::shell
