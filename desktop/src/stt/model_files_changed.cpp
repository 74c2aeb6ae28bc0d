#include "stt/model_files_changed.hpp"

#include "stt/stt_state.hpp"

namespace quorvane::stt {

void model_files_changed(dispatch::StateRegistry& states) {
    if (auto speech = states.get<SttState>()) speech->invalidate_engine();
}

}  // namespace quorvane::stt
