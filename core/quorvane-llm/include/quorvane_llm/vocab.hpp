// A model's vocabulary alone, for counting the tokens of a text. Independent
// of any engine; loading it touches no device and reads no weights.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string_view>

#include "quorvane_llm/cleanup_error.hpp"

struct qv_llama;

namespace quorvane_llm {

class Vocab {
public:
    static CleanupResult<Vocab> open(const std::filesystem::path& path);

    // The tokens of `text` as a prompt reads it (ChatML tags are one token).
    CleanupResult<std::size_t> count(std::string_view text) const;

private:
    struct Close {
        void operator()(qv_llama* handle) const noexcept;
    };
    explicit Vocab(qv_llama* handle) : handle_(handle) {}

    std::unique_ptr<qv_llama, Close> handle_;
};

}  // namespace quorvane_llm
