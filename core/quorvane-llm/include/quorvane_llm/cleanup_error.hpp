// The error of every transcript clean-up, local or through a provider. The
// code word is the wire and log form and the index its stable number; both
// follow the order of `Code`, which therefore never changes.
#pragma once

#include <string>
#include <string_view>

#include "quorvane_support/result.hpp"

namespace quorvane_llm {

struct CleanupError {
    enum class Code {
        Unsupported,
        ModelMissing,
        LoadFailed,
        TooLong,
        Timeout,
        OutputCap,
        EngineError,
        CpuUnsupported,
        NotSetUp,
        NoKey,
        Keychain,
        Unauthorized,
        RateLimited,
        Unreachable,
        ProviderError,
        BadReply,
    };
    static constexpr int code_count = 16;

    Code code = Code::Unsupported;
    std::string message;  // what went wrong, for LoadFailed and EngineError

    static CleanupError model_missing() { return {Code::ModelMissing, {}}; }
    static CleanupError load_failed(std::string message) {
        return {Code::LoadFailed, std::move(message)};
    }
    static CleanupError too_long() { return {Code::TooLong, {}}; }
    static CleanupError timeout() { return {Code::Timeout, {}}; }
    static CleanupError output_cap() { return {Code::OutputCap, {}}; }
    static CleanupError engine_error(std::string message) {
        return {Code::EngineError, std::move(message)};
    }

    int index() const noexcept { return static_cast<int>(code); }
    std::string_view code_word() const noexcept;
};

template <class T>
using CleanupResult = quorvane_support::Result<T, CleanupError>;

}  // namespace quorvane_llm
