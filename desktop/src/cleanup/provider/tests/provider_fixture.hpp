// A provider clean-up state over a folder of its own and the headless
// platform's keychain (whose failures a test injects), a dispatcher for its
// commands, and helpers for forms, answers and the key item.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "auth/keyring.hpp"
#include "cleanup/provider/provider_cleanup.hpp"
#include "diag/log.hpp"
#include "shell/headless/headless_platform.hpp"
#include "test_support/dispatch_fixture.hpp"
#include "test_support/temp_folder.hpp"

namespace quorvane::cleanup::provider::testing {

namespace fs = std::filesystem;
using shell::headless::KeychainOp;

inline constexpr const char* kService = "app.quorvane.desktop.dictation";

inline Form form(ProviderId id, std::optional<std::string> url, std::string model,
                 std::optional<std::string> key = std::nullopt) {
    return Form{id, std::move(url), std::move(model), std::move(key)};
}

class ProviderTest : public dispatch::testing::DispatchTest {
protected:
    quorvane::testing::TempFolder dir;
    shell::headless::HeadlessPlatform platform;

    void SetUp() override {
        static quorvane::testing::TempFolder log_folder;  // outlives every test of the program
        if (!diag::installed())
            diag::install(diag::Log::start(log_folder.path() / "logs", std::nullopt, {}));
    }

    // Every file of the program's one log. Only the first log installed in
    // a process is kept; when an earlier test's folder is gone, nothing is.
    std::optional<std::string> log_text() const {
        std::error_code ec;
        const fs::path folder = diag::installed()->folder();
        if (!fs::is_directory(folder, ec)) return std::nullopt;
        std::string text;
        for (const auto& entry : fs::directory_iterator(folder, ec))
            text += quorvane::testing::read_file(entry.path());
        return text;
    }

    fs::path setup_path() const { return dir.path() / "dictation-cleanup-provider.json"; }
    fs::path owed_path() const { return dir.path() / "dictation-cleanup-key-owed"; }

    // A fresh state, as a new start of the program makes it.
    std::shared_ptr<ProviderCleanup> make(
        const PresetTable& table = presets(),
        std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        return std::make_shared<ProviderCleanup>(
            setup_path(), owed_path(), timeout, std::make_unique<auth::Keyring>(platform, kService),
            table);
    }

    shell::headless::MemoryKeychain& keychain() { return platform.keychain(); }
    // The key item's `op` fails until the failures are cleared.
    void refuse(KeychainOp op) { keychain().fail_on(op, std::string(kKeyItem), "refused"); }
    std::optional<std::string> item() {
        auto bytes = keychain().peek(kService, kKeyItem);
        if (!bytes) return std::nullopt;
        return std::string(bytes->begin(), bytes->end());
    }
    void put_item(const std::string& text) {
        ASSERT_TRUE(keychain().set(
            kService, kKeyItem,
            std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())));
    }

    static nlohmann::json json_of(const ProviderCleanup::Bridged<ProviderAnswer>& answer) {
        if (!answer)
            return {{"error", answer.error().kind()}, {"message", answer.error().display()}};
        return nlohmann::json::parse(answer_json(*answer).dump());
    }
    static nlohmann::json saved(ProviderCleanup& state) {
        return nlohmann::json::parse(status_json(state.status()).dump())["saved"];
    }
    static nlohmann::json problem(const char* field, const char* code) {
        return {{"kind", "problem"}, {"field", field}, {"code", code}};
    }
};

}  // namespace quorvane::cleanup::provider::testing
