// The error of every transcript clean-up, local or through a provider; its
// code word is the wire and log form.
#pragma once

#include <string>
#include <string_view>

namespace quorvane::cleanup {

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
    Code code = Code::Unsupported;
    std::string message;  // LoadFailed and EngineError

    std::string_view code_word() const noexcept;
};

}  // namespace quorvane::cleanup
