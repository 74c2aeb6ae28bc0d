// cleanup/: transcript clean-up, local and by a provider.
// The local clean-up engine's shared state. Until transcript clean-up is
// built this holds only the model path: no engine is ever loaded, so it is
// always released, and a clean-up answers "unsupported".
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "cleanup/cleanup_error.hpp"
#include "quorvane_support/result.hpp"
#include "shell/freed_at_exit.hpp"

namespace quorvane::cleanup {

class LocalCleanup : public shell::FreedAtExit {
public:
    explicit LocalCleanup(std::filesystem::path model) : model_(std::move(model)) {}
    const std::filesystem::path& model() const noexcept { return model_; }
    void close() override {}
    bool wait_closed(std::chrono::steady_clock::time_point) override { return true; }

    // Drops the clean-up worker and its loaded model; never fails.
    void unload() {}
    // The cleaned text within `limit`; a text that is blank after trimming
    // answers an empty text at once.
    quorvane_support::Result<std::string, CleanupError> clean_within(
        std::string_view text, std::optional<std::string_view> instructions,
        std::chrono::milliseconds limit);

private:
    std::filesystem::path model_;
};

}  // namespace quorvane::cleanup
