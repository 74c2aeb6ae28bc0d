#include "sync/join_stash.hpp"

namespace quorvane::sync::join_stash {

std::filesystem::path folder_beside(const std::filesystem::path& notebook) {
    return notebook.parent_path() / "sync-join";
}

bool is_pending(const std::filesystem::path& folder) {
    std::error_code ec;
    return std::filesystem::exists(folder / "join-stash.json", ec);
}

quorvane_support::Result<void, std::string> drop_entry(const std::filesystem::path&, const std::string&) {
    return quorvane_support::fail(std::string("joins are not available in this build"));
}

quorvane_support::Result<void, std::string> drop_category(const std::filesystem::path&, const std::string&) {
    return quorvane_support::fail(std::string("joins are not available in this build"));
}

}  // namespace quorvane::sync::join_stash
