// The question-answering host state; empty until the ask host is built.
#pragma once

#include <filesystem>
#include <memory>

#include "models/model_state.hpp"

namespace quorvane::ask {

struct AskState {
    std::filesystem::path models;
    std::shared_ptr<models::PackStore> packs;
};

}  // namespace quorvane::ask
