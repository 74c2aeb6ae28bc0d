// A keychain that outlives a child stopped dead, as the product's does: one
// file per item under a folder, each written whole, the item's name kept in
// hexadecimal.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "auth/secret_store.hpp"
#include "durable/durable.hpp"
#include "test_support/temp_folder.hpp"

namespace quorvane::sync_crash {

// Holds no item in memory, so a second store over the same folder, in this process or another,
// reads what the first one wrote.
class FolderStore final : public auth::SecretStore {
public:
    explicit FolderStore(std::filesystem::path folder) : folder_(std::move(folder)) {
        std::filesystem::create_directories(folder_);
    }

    auth::AuthResult<std::optional<auth::SecretBytes>> get(std::string_view item) override {
        const std::filesystem::path file = of(item);
        std::error_code ec;
        // An item not there is a success with an empty optional; a failed existence check reads
        // the same way, as ec is not looked at.
        if (!std::filesystem::exists(file, ec)) return std::optional<auth::SecretBytes>();
        const std::string bytes = quorvane::testing::read_file(file);
        return std::optional(auth::SecretBytes(bytes.begin(), bytes.end()));
    }
    auth::AuthResult<void> set(std::string_view item, std::span<const std::uint8_t> value) override {
        const std::string bytes(value.begin(), value.end());
        if (auto written = durable::replace_whole(of(item), bytes); !written)
            return quorvane_support::fail(error::BridgeError::sync("keychain write: " + written.error().message()));
        return {};
    }
    auth::AuthResult<void> remove(std::string_view item) override {
        std::error_code ec;
        // Removing an item that is not there leaves ec clear, so it succeeds.
        std::filesystem::remove(of(item), ec);
        if (ec) return quorvane_support::fail(error::BridgeError::sync("keychain delete: " + ec.message()));
        return {};
    }

private:
    // Two hex digits a byte keep a slash or any other character of the item out of the file name:
    // a/b becomes 612f62.
    std::filesystem::path of(std::string_view item) const {
        static constexpr char kHex[] = "0123456789abcdef";
        std::string name;
        // Unsigned, so c >> 4 stays within 0 to 15 for bytes above 127.
        for (const unsigned char c : item) {
            name += kHex[c >> 4];
            name += kHex[c & 15];
        }
        return folder_ / name;
    }
    std::filesystem::path folder_;
};

}  // namespace quorvane::sync_crash
