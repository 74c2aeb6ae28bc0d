// Options that only a test host run takes: "--dialog PATH" answers every
// file dialog with PATH, "--api-base URL" points the service clients at a
// server on this machine's loopback address, "--session-notifications"
// posts alerts to the notification server of the session bus (the test's
// private one) in place of recording them, "--test-sign-in" gives the
// sign-in providers test client ids, sends their requests to the loopback
// base and keeps the keychain on the session bus's Secret Service,
// "--update-key FILE" has the updater verify packages with the public key
// document in FILE in place of the release key (a test signs its own),
// "--test-clock-offset MS" runs the host clock that notebook writes and sync
// passes read MS milliseconds (signed, within a year) off the system's, as a
// device whose clock is set wrong.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "dialogs/file_dialogs.hpp"
#include "quorvane_support/result.hpp"

namespace quorvane::app {

struct TestSeams {
    std::optional<std::filesystem::path> dialog;
    std::optional<std::string> api_base;
    bool session_notifications = false;
    // "--test-speech FILE": the scripted speech engine's lines.
    std::optional<std::filesystem::path> speech;
    // "--test-sign-in": needs a loopback "--api-base" as well.
    bool test_sign_in = false;
    // "--update-key FILE": the updater's public key document.
    std::optional<std::filesystem::path> update_key;
    // "--test-clock-offset MS": the host clock's offset.
    std::optional<std::int64_t> clock_offset_ms;
};

// Fails with the line for standard error when a seam is given without
// `--headless --test-host`, without its value, or (the base) not as
// http://127.0.0.1:PORT or http://[::1]:PORT; "--test-sign-in" also fails
// without a base.
quorvane_support::Result<TestSeams, std::string> read_test_seams(
    const std::vector<std::string>& args, bool test_host);

// Every save and open dialog answers the same path.
class FixedDialogs : public dialogs::FileDialogs {
public:
    explicit FixedDialogs(std::filesystem::path path) : path_(std::move(path)) {}
    std::optional<std::filesystem::path> save(const std::string&, const dialogs::FileFilter&,
                                              const std::string&) override {
        return path_;
    }
    std::optional<std::filesystem::path> open(const std::string&,
                                              const dialogs::FileFilter&) override {
        return path_;
    }

private:
    std::filesystem::path path_;
};

}  // namespace quorvane::app
