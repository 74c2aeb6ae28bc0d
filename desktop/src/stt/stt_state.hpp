// stt/: speech to text.
// The speech-to-text state: starts empty (no worker, no engine) and loads a
// model only when first needed. Until transcription is built it never does,
// so it is always released.
#pragma once

#include <filesystem>

#include "shell/freed_at_exit.hpp"

namespace quorvane::stt {

class SttState : public shell::FreedAtExit {
public:
    explicit SttState(std::filesystem::path models) : models_(std::move(models)) {}
    const std::filesystem::path& models() const noexcept { return models_; }
    void close() override {}
    bool wait_closed(std::chrono::steady_clock::time_point) override { return true; }

private:
    std::filesystem::path models_;
};

}  // namespace quorvane::stt
