// The open audio file of a take, owned by whoever records into it. Closing
// happens once, on `close` or when the owner drops it.
#pragma once

#include <string_view>
#include <system_error>

#include "quorvane_support/result.hpp"

namespace quorvane::voice_spool {

class TakeFile {
public:
    TakeFile() = default;
    explicit TakeFile(int fd) noexcept : fd_(fd) {}
    TakeFile(TakeFile&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    TakeFile& operator=(TakeFile&& other) noexcept;
    TakeFile(const TakeFile&) = delete;
    TakeFile& operator=(const TakeFile&) = delete;
    ~TakeFile() { close(); }

    bool is_open() const noexcept { return fd_ >= 0; }
    int fd() const noexcept { return fd_; }

    // Appends all of `bytes`, retrying short writes and interruptions.
    quorvane_support::Result<void, std::error_code> append(std::string_view bytes);
    quorvane_support::Result<void, std::error_code> sync();
    void close() noexcept;

private:
    int fd_ = -1;
};

}  // namespace quorvane::voice_spool
