// The local clean-up model on llama.cpp. The long, fixed part of the prompt
// (instructions and worked examples) is evaluated once per instructions text
// and its state kept; each request decodes only its own user turn after that
// state, greedily, under a deadline and a cap of 2L + 16 pieces for a
// transcript of L tokens. Prefix, request and the largest allowed answer
// always fit the 2,048-token context: the budget is checked before any model
// work.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "quorvane_llm/cleanup_engine.hpp"
#include "quorvane_llm/generate.hpp"

struct qv_llama;

namespace quorvane_llm {

class LlamaEngine final : public CleanupEngine {
public:
    static constexpr int context_length = 2048;

    // Switches llama.cpp's logging off, process-wide.
    static void silence_logs();
    static CleanupResult<LlamaEngine> open(const std::filesystem::path& path, std::int32_t threads,
                                           bool gpu);

    LlamaEngine(LlamaEngine&&) noexcept = default;
    LlamaEngine& operator=(LlamaEngine&&) noexcept = default;
    ~LlamaEngine() override = default;

    CleanupResult<std::string> clean(std::string_view transcript,
                                     std::optional<std::string_view> instructions,
                                     Deadline deadline) override;
    CleanupResult<void> warm(std::optional<std::string_view> instructions) override;

    // Evaluates the prefix and saves its state. The saved instructions are
    // forgotten first, so a failure leaves none; the caller records them.
    CleanupResult<void> build_prefix(std::span<const std::int32_t> prefix);

    // The instructions the saved prefix was built for (none when none is
    // saved, or after a failure that may have lost it), and its token count.
    const std::optional<std::string>& saved_instructions() const noexcept { return saved_; }
    std::size_t prefix_token_count() const noexcept { return prefix_count_; }

    // The shim handle, for the library's own tests and benchmark.
    qv_llama* handle() const noexcept { return handle_.get(); }

private:
    friend class Session;
    struct Close {
        void operator()(qv_llama* handle) const noexcept;
    };

    explicit LlamaEngine(qv_llama* handle) : handle_(handle) {}
    void forget_prefix() noexcept;

    std::unique_ptr<qv_llama, Close> handle_;
    std::optional<std::string> saved_;
    std::size_t prefix_count_ = 0;
};

// One generation in progress over a borrowed engine, which must outlive it.
class Session final : public TokenSource {
public:
    // Decodes `tokens` after the engine's saved prefix.
    static CleanupResult<Session> begin(LlamaEngine& engine, std::span<const std::int32_t> tokens);

    CleanupResult<std::optional<std::string>> next_piece() override;

private:
    explicit Session(LlamaEngine& engine) : engine_(&engine) {}
    LlamaEngine* engine_;
};

}  // namespace quorvane_llm
