#include "stt/model_files_changed.hpp"

#include "stt/preload.hpp"
#include "stt/stt_state.hpp"

namespace quorvane::stt {

std::optional<std::shared_future<void>> model_files_changed(dispatch::StateRegistry& states) {
    auto speech = states.get<SttState>();
    if (!speech) return std::nullopt;
    speech->invalidate_engine();
    if (speech->mode() != Loading::Launch) return std::nullopt;
    return keep_wanted(states);
}

}  // namespace quorvane::stt
