// cleanup/: transcript clean-up, local and by a provider.
// The local clean-up engine's shared state. Until transcript clean-up is
// built this holds only the model path: no engine is ever loaded, so it is
// always released.
#pragma once

#include <filesystem>

#include "shell/freed_at_exit.hpp"

namespace quorvane::cleanup {

class LocalCleanup : public shell::FreedAtExit {
public:
    explicit LocalCleanup(std::filesystem::path model) : model_(std::move(model)) {}
    const std::filesystem::path& model() const noexcept { return model_; }
    void close() override {}
    bool wait_closed(std::chrono::steady_clock::time_point) override { return true; }

private:
    std::filesystem::path model_;
};

}  // namespace quorvane::cleanup
