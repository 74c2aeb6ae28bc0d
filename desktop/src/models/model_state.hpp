// The model catalogues and the search-pack store. Until on-device models are
// built they hold only their folders: nothing is downloaded or loaded.
#pragma once

#include <filesystem>
#include <optional>

namespace quorvane::models {

// Speech and clean-up models; owns the data folder's "models".
struct ModelState {
    std::filesystem::path models;
};

// On-device search models.
struct MlModelState {
    std::filesystem::path data;
};

// The search packs, with the English pack shipped beside the program when
// its files exist.
struct PackStore {
    std::filesystem::path data;
    std::optional<std::filesystem::path> english_model;
    std::optional<std::filesystem::path> english_vocab;
};

}  // namespace quorvane::models
