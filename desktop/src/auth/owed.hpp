// The owed-work journal: what destructive work is still owed, in the file
// "leaving-owed" beside the notebook, written whole before it changes in
// memory, so a crash leaves the old or the new record and never a mixture.
//
// At launch only a missing file reads as "nothing owed". A file that exists
// but cannot be read is kept, and every update retries the read first and
// fails without writing while it still fails: otherwise a passing read
// error would forget owed deletions and the next write would destroy the
// record. A file that does not parse is set aside as "leaving-owed.damaged".
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>

#include "auth/owed_parts.hpp"
#include "auth/secret_store.hpp"
#include "quorvane_support/faults.hpp"

namespace quorvane::auth {

// Writes the record whole; the empty record removes the file. Kind `path`.
AuthResult<void> write_whole(const std::filesystem::path& path, const OwedParts& parts);

class Owed {
public:
    static std::shared_ptr<Owed> beside(const std::filesystem::path& notebook_file);

    OwedParts read() const;
    const std::filesystem::path& path() const noexcept { return path_; }

    // Applies `change` (OwedParts&) -> R to a copy; a copy that differs is
    // written first and only then becomes the record. Answers R, or the
    // write's error (the change's result is then lost).
    template <class Change>
    auto update(Change&& change) -> AuthResult<std::invoke_result_t<Change&, OwedParts&>> {
        using R = std::invoke_result_t<Change&, OwedParts&>;
        std::lock_guard lock(mutex_);
        if (auto e = quorvane_support::faults::point_error("owed.update")) return quorvane_support::fail(error::BridgeError::path(e.message()));
        if (auto ready = reread_if_unreadable(); !ready)
            return quorvane_support::fail(std::move(ready).error());
        OwedParts copy = parts_;
        if constexpr (std::is_void_v<R>) {
            change(copy);
            if (auto stored = store(std::move(copy)); !stored)
                return quorvane_support::fail(std::move(stored).error());
            return {};
        } else {
            R result = change(copy);
            if (auto stored = store(std::move(copy)); !stored)
                return quorvane_support::fail(std::move(stored).error());
            return result;
        }
    }

    explicit Owed(std::filesystem::path path);

private:
    // Loads the file into `parts_`; fails (kind `path`) when it exists and
    // cannot be read. Called with the mutex held, or before sharing.
    AuthResult<void> load();
    AuthResult<void> reread_if_unreadable();
    AuthResult<void> store(OwedParts copy);

    std::filesystem::path path_;
    mutable std::mutex mutex_;
    OwedParts parts_;
    bool unreadable_ = false;
};

}  // namespace quorvane::auth
