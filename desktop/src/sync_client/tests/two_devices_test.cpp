// Two devices of one account, each with its own notebook, keychain and
// binding, driven by the product's passes against the service fake's relay:
// a note saved on one reaches the other's notebook, and the other's windows
// are told its notebook changed.
#include <gtest/gtest.h>

#include <fstream>

#include <quorvane_storage/repository.hpp>
#include <quorvane_storage/write.hpp>

#include "auth/key_slots.hpp"
#include "auth/keyring.hpp"
#include "sync_client/drive_loop.hpp"
#include "sync_client/tests/client_fixture.hpp"

namespace quorvane::sync_client {
namespace {

using testing::ClientTest;

const char* const kNoteId = "0F8C2A54-3B7E-4D21-9A6C-1E5B7D3F9A20";

struct Device {
    quorvane::testing::TempFolder dir;
    shell::headless::HeadlessPlatform platform;
    std::shared_ptr<state::NotebookState> notebook;
    std::shared_ptr<auth::AuthState> auth;
    std::shared_ptr<SyncState> sync = std::make_shared<SyncState>();
};

class TwoDevicesTest : public ClientTest {
protected:
    Device a;
    Device b;

    void bring_up(Device& device, const char* device_id) {
        auto opened = state::NotebookState::open(device.dir.path() / "quorvane.db");
        ASSERT_TRUE(opened);
        device.notebook = std::move(*opened);
        auth::AuthSources sources{auth::AuthApi(auth::Endpoint{service.base(), "linux"}, fake.clock(), budgets),
                                  std::make_unique<auth::Keyring>(auth::Keyring::for_api_base(device.platform, service.base())),
                                  auth::Owed::beside(device.dir.path() / "quorvane.db")};
        device.auth = std::make_shared<auth::AuthState>(std::move(sources));
        device.auth->install_session_cell(device.notebook->session());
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
        return product_steps(device.auth->api().base()).drive(*device.auth, *device.sync, *device.notebook);
    }
    static void save_note(Device& device, const std::string& text) {
        device.notebook->with_engine_slot([&](sync::EngineSlot& slot, state::Connection& writer) {
            ASSERT_TRUE(slot);
            auto entry = quorvane_storage::repository::Entry::make(
                *quorvane_storage::domain::Uuid::parse(kNoteId), text,
                quorvane_storage::domain::Timestamp(std::chrono::seconds(1'772'000'000)));
            ASSERT_TRUE(quorvane_storage::write(writer, [&](state::Connection& conn) {
                return slot->save_entry(conn, entry, entry.updatedAt);
            }, [](quorvane_storage::StorageError e) { return sync::SyncError{false, e.to_string()}; }));
        });
    }
    static std::optional<std::string> note_text(Device& device) {
        return device.notebook->with_conn([](state::Connection& conn) -> std::optional<std::string> {
            auto found = quorvane_storage::repository::fetch(conn, *quorvane_storage::domain::Uuid::parse(kNoteId));
            if (!found || !*found) return std::nullopt;
            return (*found)->text;
        });
    }
};

TEST_F(TwoDevicesTest, a_note_saved_on_one_device_reaches_the_other) {
    bring_up(a, "6B2C3D4E-5F60-4172-8384-A5B6C7D8E9FA");
    bring_up(b, "7C3D4E5F-6071-4283-9495-B6C7D8E9FA0B");
    auto first_b = drive(b);
    ASSERT_TRUE(first_b) << first_b.error().health << " " << first_b.error().error.display();

    save_note(a, "written on A");
    auto pushed = drive(a);
    ASSERT_TRUE(pushed) << pushed.error().health << " " << pushed.error().error.display();
    EXPECT_EQ(pushed->unpushed, 0u);

    int changed = 0;
    b.sync->install_notebook_changed([&] { ++changed; });
    auto pulled = drive(b);
    ASSERT_TRUE(pulled) << pulled.error().health << " " << pulled.error().error.display();
    EXPECT_EQ(note_text(b), "written on A");
    EXPECT_EQ(changed, 1) << "the windows of B are told once";
}

}  // namespace
}  // namespace quorvane::sync_client
