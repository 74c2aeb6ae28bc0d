// SHA-256 of model files: an incremental digest for bytes as they arrive,
// and the digest of a whole file read in 256 KiB pieces.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "quorvane_support/result.hpp"

namespace quorvane::models {

inline constexpr std::size_t kReadPiece = 256 * 1024;

class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(Sha256&&) noexcept;
    Sha256& operator=(Sha256&&) noexcept;

    void update(const void* data, std::size_t size);
    // Lower-case hex of everything given so far; the digest is spent.
    std::string hex_final();

private:
    struct Context;
    std::unique_ptr<Context> context_;
};

// The lower-case hex SHA-256 of the whole file; an open or read failure is
// the system error.
quorvane_support::Result<std::string, std::error_code> sha256_of(const std::filesystem::path& path);

}  // namespace quorvane::models
