/*
 * Loads the journal from disk into memory and writes it back whole. `update` holds the mutex while
 * it rereads a file that failed to load, changes a copy of `parts_` and hands it to `store`, which
 * calls `write_whole` before touching memory. `load` separates three outcomes: a missing file
 * gives an empty record, a read error fails and sets `unreadable_`, and text that does not parse
 * is moved aside.
 */
#include "auth/owed.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "diag/log.hpp"
#include "durable/durable.hpp"

namespace quorvane::auth {

using quorvane_support::fail;

namespace {

error::BridgeError path_error(const std::filesystem::path& path, const std::error_code& code) {
    return error::BridgeError::path(path.string() + ": " + code.message());
}

// The whole file, none when it does not exist.
quorvane_support::Result<std::optional<std::string>, std::error_code> read_bytes(
    const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // Only ENOENT counts as absence; another open error, such as EACCES, must fail, or `load`
        // would take an existing record for an empty one.
        if (errno == ENOENT) return std::optional<std::string>{};
        return fail(std::error_code(errno, std::generic_category()));
    }
    std::string bytes;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            // errno is captured before `close`, which may overwrite it.
            const std::error_code code(errno, std::generic_category());
            ::close(fd);
            return fail(code);
        }
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return std::optional<std::string>(std::move(bytes));
}

}  // namespace

AuthResult<void> write_whole(const std::filesystem::path& path, const OwedParts& parts) {
    if (parts.empty()) {
        std::error_code code;
        // A file already gone is no error to `remove`, so writing the empty record twice succeeds.
        std::filesystem::remove(path, code);
        if (code) return fail(path_error(path, code));
        if (auto flushed = durable::flush_folder(path.parent_path()); !flushed)
            return fail(path_error(path, flushed.error()));
        return {};
    }
    if (auto written = durable::replace_whole(path, to_file_text(parts)); !written)
        return fail(path_error(path, written.error()));
    return {};
}

Owed::Owed(std::filesystem::path path) : path_(std::move(path)) {}

std::shared_ptr<Owed> Owed::beside(const std::filesystem::path& notebook_file) {
    auto owed = std::make_shared<Owed>(notebook_file.parent_path() / "leaving-owed");
    (void)owed->load();  // an unreadable file is logged and retried by every update
    return owed;
}

AuthResult<void> Owed::load() {
    auto bytes = read_bytes(path_);
    if (!bytes) {
        // Logged on the first failure only; retries stay quiet until a read succeeds and resets
        // the flag.
        if (!unreadable_)
            diag::warn("auth", "owed_unreadable",
                       {{"error", diag::Value::error(bytes.error().message())}});
        unreadable_ = true;
        return fail(path_error(path_, bytes.error()));
    }
    unreadable_ = false;
    parts_ = OwedParts{};
    if (!bytes->has_value()) return {};
    auto parsed = parse_owed(**bytes);
    if (parsed) {
        parts_ = std::move(*parsed);
        return {};
    }
    // Kept aside for a person to look at; the journal starts empty.
    std::filesystem::path damaged = path_;
    damaged += ".damaged";
    const auto moved = durable::rename(path_, damaged);
    // Logs the parse error when the rename worked, otherwise the rename's own error.
    diag::warn("auth", "owed_damaged",
               {{"error", diag::Value::error(moved ? parsed.error() : moved.error().message())}});
    return {};
}

AuthResult<void> Owed::reread_if_unreadable() {
    if (!unreadable_) return {};
    return load();
}

AuthResult<void> Owed::store(OwedParts copy) {
    if (copy == parts_) return {};
    // A failed write leaves the old record in `parts_`, so the same change still differs on the
    // next update and is written again.
    if (auto written = write_whole(path_, copy); !written) return fail(std::move(written).error());
    parts_ = std::move(copy);
    return {};
}

OwedParts Owed::read() const {
    std::lock_guard lock(mutex_);
    return parts_;
}

}  // namespace quorvane::auth
