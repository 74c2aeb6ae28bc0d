// Devices signed in to the service fake, each with its own device binding,
// as the stream's relay client: the token from its sign-in, the proof made
// by its binding over the token, and a renewal the test decides.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "auth/auth_api.hpp"
#include "auth/device_binding.hpp"
#include "auth/keyring.hpp"
#include "auth_routes.hpp"
#include "relay_live_routes.hpp"
#include "service_fake.hpp"
#include "shell/headless/headless_platform.hpp"
#include "sync_client/live/open_on.hpp"

namespace quorvane::sync::live::testing {

inline const std::string kAccount = "0F8FAD5B-D9CB-469F-A165-70867728950E";

class FakeSessionClient final : public LiveClient {
public:
    FakeSessionClient(std::string base, std::string token, std::uint64_t epoch, auth::DeviceBinding binding)
        : base_(std::move(base)), token_(std::move(token)), epoch_(epoch), binding_(std::move(binding)) {}

    std::string base() const override { return base_; }
    std::optional<Issued> issued() const override {
        std::lock_guard lock(mutex_);
        if (!token_) return std::nullopt;
        return Issued{*token_, epoch_};
    }
    bool still_bound() const override { return bound.load(); }
    std::optional<std::string> proof(std::string_view method, std::string_view path,
                                     std::string_view token) const override {
        if (!proves) return std::nullopt;
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(token.data());
        return binding_.proof_now(method, path, std::span(bytes, token.size()));
    }
    Renewal renew(const std::string& token) override {
        ++renewals;
        refused_tokens.push_back(token);
        if (!renewer) return Renewal::CannotRenew;
        std::optional<std::string> fresh;
        const Renewal answer = renewer(fresh);
        if (fresh) {
            std::lock_guard lock(mutex_);
            token_ = *fresh;
        }
        return answer;
    }

    // Decides a renewal; a new token it sets is held from then on.
    std::function<Renewal(std::optional<std::string>& fresh)> renewer;
    std::atomic<bool> bound{true};
    bool proves = true;
    int renewals = 0;
    std::vector<std::string> refused_tokens;

private:
    std::string base_;
    mutable std::mutex mutex_;
    std::optional<std::string> token_;
    std::uint64_t epoch_;
    auth::DeviceBinding binding_;
};

// One device of the fake's account: its keychain, binding and sign-in.
struct FakeDevice {
    std::string token;
    std::optional<auth::DeviceBinding> binding;
};

inline FakeDevice sign_in_device(quorvane::testing::ServiceFake& service, shell::headless::HeadlessPlatform& platform,
                                 const std::string& name) {
    FakeDevice device;
    auth::Keyring keychain(platform, "app.quorvane.desktop@live-" + name);
    auto binding = auth::DeviceBinding::load_or_create(keychain);
    EXPECT_TRUE(binding);
    if (!binding) return device;
    auth::AuthApi api{auth::Endpoint{service.base(), "linux"}};
    auto signed_in = api.login("google", "t", std::nullopt, false, false,
                               auth::DeviceBlock{name, "linux", "desktop", binding->public_key()});
    EXPECT_TRUE(signed_in);
    if (!signed_in) return device;
    device.token = std::get<auth::LoginOutcome::Session>(signed_in->value).response.tokens.access_token;
    device.binding = *binding;
    return device;
}

// The body of an opened stream kept whole, for the request's own tests.
class KeptBody final : public StreamBody {
public:
    void opened() override { opened_ = true; }
    bool bytes(std::string_view piece) override {
        std::lock_guard lock(mutex_);
        text_.append(piece);
        return !stop_after || text_.find(*stop_after) == std::string::npos;
    }
    std::string text() const {
        std::lock_guard lock(mutex_);
        return text_;
    }
    bool was_opened() const { return opened_.load(); }
    // Reading ends once this text has arrived.
    std::optional<std::string> stop_after;

private:
    std::atomic<bool> opened_{false};
    mutable std::mutex mutex_;
    std::string text_;
};

}  // namespace quorvane::sync::live::testing
