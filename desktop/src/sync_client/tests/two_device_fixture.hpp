// Two devices of one account over the service fake's relay, each with its
// own notebook, keychain and binding, signed in and with sync installed; the
// product's passes drive them.
#pragma once

#include <array>
#include <cstdint>
#include <fstream>
#include <memory>

#include "auth/key_slots.hpp"
#include "auth/keyring.hpp"
#include "sync_client/drive/loop.hpp"
#include "sync_client/tests/client_fixture.hpp"
#include "sync_client/hub/neighbours.hpp"

namespace quorvane::sync_client::testing {

class TwoDeviceTest : public ClientTest {
protected:
    Device a;
    Device b;

    // Signed in through a login of its own (with its device binding), sync
    // installed under `device_id`, the account key kept and consent given.
    void bring_up(Device& device, const char* device_id) {
        ASSERT_NO_FATAL_FAILURE(open_device(device));
        auth::Keyring keychain = auth::Keyring::for_api_base(device.platform, service.base());
        auto binding = auth::DeviceBinding::load_or_create(keychain);
        ASSERT_TRUE(binding);
        auto outcome = device.auth->api().login("google", "id-token", std::nullopt, false, false,
                                                auth::DeviceBlock{"Desk", "linux", "desktop", binding->public_key()});
        ASSERT_TRUE(outcome);
        ASSERT_TRUE(device.auth->route(*outcome, google_proof()));
        state::IdentityInstaller installer(device_id);
        ASSERT_TRUE(device.notebook->with_engine_slot([&](sync::EngineSlot& slot, state::Connection& writer) {
            return device.notebook->install_on_slot(slot, writer, installer);
        }));
        std::array<std::uint8_t, 32> key{};
        key.fill(11);
        ASSERT_TRUE(auth::store_account_key(device.auth->keychain(), *account_id(*device.auth), AccountKey::of(key)));
        std::ofstream(device.dir.path() / kConsentMarker) << "yes\n";
    }
    static CycleResult drive(Device& device) {
        return product_steps(device.auth->api().base()).drive(device.three());
    }
};

}  // namespace quorvane::sync_client::testing
