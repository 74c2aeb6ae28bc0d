/*
 * Places the store under the data folder and tells a speech download from a clean-up one by its
 * key.
 */
#include "models/model_state.hpp"

#include "quorvane_stt/catalogue.hpp"

namespace quorvane::models {

ModelState::ModelState(const std::filesystem::path& data, Pins pins_, FetchLimits limits_)
    : dir(data / "models"), pins(std::move(pins_)), limits(std::move(limits_)) {}

bool ModelState::is_downloading() const {
    if (!busy->load()) return false;
    // Busy without a key counts as a speech download.
    const auto key = in_flight->get();
    return !key || quorvane_stt::catalogue::model_for(*key) != nullptr;
}

}  // namespace quorvane::models
