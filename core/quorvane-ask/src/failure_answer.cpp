/*
 * Maps a failed model call to an answer that still carries the first few notes found, or to the
 * error itself for a transport failure.
 */
#include "failure_answer.hpp"

#include <algorithm>

#include "quorvane_ask/localization/pack.hpp"

namespace quorvane_ask {

AskResult<AskAnswer> ask_failure(const LlmError& error, AskLanguage language,
                                 const std::vector<Entry>& found) {
    // Taking the smaller of the two counts keeps the end iterator in range: 2 notes give 2, 9 give
    // 4.
    std::vector<Entry> first(found.begin(), found.begin() + static_cast<std::ptrdiff_t>(std::min(
                                                                found.size(), kFailureNotes)));
    if (error.is<LlmError::Offline>()) {
        AskAnswer out = AskAnswer::make(localization::pack().templates.offline.get(language));
        out.closest = std::move(first);
        return out;
    }
    const auto* http = error.get_if<LlmError::Http>();
    // Other HTTP statuses fall through to the model-unavailable answer below.
    if ((http && http->status == 401) || error.is<LlmError::NoSession>())
        return AskAnswer::with_closest(AskAnswer::signed_out(language), std::move(first));
    if (error.is<LlmError::Transport>()) return quorvane_support::fail(AskError{error});
    return AskAnswer::model_unavailable_in(language, std::move(first));
}

}  // namespace quorvane_ask
