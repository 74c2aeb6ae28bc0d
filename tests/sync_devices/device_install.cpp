#include "device_install.hpp"

#include <sys/wait.h>

#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>

#include "child_process.hpp"
#include "put_account_key.hpp"
#include "quorvane_storage/setup.hpp"
#include "quorvane_sync/backup_session.hpp"
#include "quorvane_sync/engine.hpp"
#include "quorvane_sync/store/schema.hpp"
#include "test_support/temp_folder.hpp"

namespace quorvane::testing {

namespace fs = std::filesystem;

namespace {

std::string key_hex(const std::array<std::uint8_t, 32>& bytes) {
    static const char* const kDigits = "0123456789abcdef";
    std::string out;
    for (auto b : bytes) {
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
    }
    return out;
}

}  // namespace

std::string install_sync(const TestDevice& device, const std::string& api_base, const SyncInstall& install) {
    std::error_code ec;
    fs::create_directories(device.data(), ec);
    fs::permissions(device.data(), fs::perms::owner_all, ec);
    {
        auto opened = quorvane_storage::setup::open(device.notebook().string(), quorvane_storage::setup::Role::Writer);
        if (!opened) return "opening the notebook: " + opened.error().to_string();
        if (auto made = quorvane_sync::store::schema::create(*opened); !made)
            return "the sync tables: " + made.error().debug();
        auto engine = quorvane_sync::engine::Engine::install_with(
            *opened, install.device_id, std::make_shared<quorvane_sync::backup::SessionCell>());
        if (!engine) return "installing the engine: " + engine.error().debug();
    }
    write_file(device.data() / "sync-consent", "agreed by the user\n");
    write_file(device.data() / "sync-candidate",
               nlohmann::json{{install.account, {{"device", install.device_id}}}}.dump());

    std::vector<std::string> argv = {"/proc/self/exe", kPutAccountKey, api_base, install.account};
    ChildProcess child(argv, device.keyring().environment(), device.data().parent_path() / "put-account-key.log",
                       key_hex(install.key) + "\n");
    if (!child.started()) return "the key child did not start";
    const int status = child.wait();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "the key child failed: " + read_file(device.data().parent_path() / "put-account-key.log");
    return {};
}

}  // namespace quorvane::testing
