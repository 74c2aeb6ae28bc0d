// A notebook moved into a new account takes its synced settings along. A
// device backed up to one account, with a choice and a flag set off their
// defaults and already confirmed there, signs in to an empty account of
// its person's and merges the notebook in: nothing is left to upload, so
// only the move's seeds carry the settings. A second device joining that
// account with the move's recovery code holds both registers in the form
// settings sync writes them (a text and a flag) and shows both values.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <array>
#include <map>
#include <optional>
#include <string>

#include "device_install.hpp"
#include "device_steps.hpp"
#include "fake_service_process.hpp"
#include "notebook_view.hpp"
#include "quorvane_storage/setup.hpp"
#include "quorvane_sync/engine/materialise.hpp"
#include "sign_in.hpp"
#include "test_device.hpp"
#include "test_support/temp_folder.hpp"

namespace quorvane::testing {
namespace {
// Its own names: the test program is built as one unit.
namespace moved_settings {

using namespace std::chrono_literals;
using quorvane_sync::RegisterValue;

constexpr const char* kNewAccount = "6B29FC40-CA47-4B6D-9C4F-1A2B3C4D5E6F";

// The settings registers the device's notebook holds, by name; none when
// the notebook could not be read.
std::optional<std::map<std::string, RegisterValue>> settings_registers(const TestDevice& device) {
    auto opened = quorvane_storage::setup::open(device.notebook().string(), quorvane_storage::setup::Role::Reader);
    if (!opened) return std::nullopt;
    auto read = quorvane_sync::engine::settings(*opened);
    if (!read) return std::nullopt;
    std::map<std::string, RegisterValue> out;
    for (auto& [name, value] : *read) out.emplace(name, value);
    return out;
}

std::string shown(const std::optional<std::map<std::string, RegisterValue>>& registers) {
    if (!registers) return "(unreadable)";
    std::string out;
    for (const auto& [name, value] : *registers) out += name + "=" + value.debug() + " ";
    return out;
}

// Whether the device's settings file holds every one of `keys` confirmed
// by the account, nothing of it waiting to be uploaded.
bool confirmed(const TestDevice& device, std::initializer_list<const char*> keys) {
    std::ifstream in(device.data() / "synced-settings.json");
    std::stringstream text;
    text << in.rdbuf();
    const auto file = nlohmann::json::parse(text.str(), nullptr, false);
    if (!file.is_object() || !file.contains("settings")) return false;
    for (const char* key : keys) {
        const auto& record = file["settings"].value(key, nlohmann::json());
        if (!record.is_object() || record.value("pending", true)) return false;
    }
    return true;
}

std::uint64_t relay_head(FakeServiceProcess& service) {
    auto account = service.get_json(std::string("/__fake/relay/account?account=") + kNewAccount);
    return account ? account->value("head", std::uint64_t{0}) : 0;
}

TEST(MovedSettings, a_notebook_merged_into_a_new_account_brings_its_choice_and_flag_to_the_next_device) {
    TempFolder dir;
    FakeServiceProcess service(service_fake_program(), dir.path());
    ASSERT_TRUE(service.ready());
    std::array<std::uint8_t, 32> key{};
    for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(i * 7 + 3);
    TestDevice a(dir.path() / "a", service.base(), "Desk A");
    TestDevice b(dir.path() / "b", service.base(), "Desk B");
    ASSERT_TRUE(a.keyring_ready() && b.keyring_ready());
    // A's notebook is backed up to the fake's first account, its settings
    // set and confirmed there.
    ASSERT_EQ(install_sync(a, service.base(), {kFakeAccount, "D0000000-0000-4000-8000-00000000000A", key}), "");
    ASSERT_TRUE(a.start());
    ASSERT_EQ(sign_in(a, service), "");
    ASSERT_EQ(consent(a), "");
    ASSERT_TRUE(a.ok("settings_open", {{"cache", nlohmann::json::object()}}));
    ASSERT_TRUE(a.ok("settings_set", {{"key", "theme"}, {"value", "light"}}));
    ASSERT_TRUE(a.ok("settings_set", {{"key", "captureAutoSave"}, {"value", false}}));
    ASSERT_TRUE(passes_until(a, [&] { return confirmed(a, {"theme", "captureAutoSave"}); }, 120s)) << a.log_tail();

    // Its person signs out and in to an account of their own with nothing
    // in it, and merges the notebook into it.
    ASSERT_TRUE(a.ok("auth_sign_out"));
    ASSERT_EQ(service.post("/__fake/auth/account", {{"userId", kNewAccount}})->status, 204);
    ASSERT_EQ(sign_in(a, service), "");
    ASSERT_EQ(consent(a), "");

    const auto look = a.ok("sync_move_look");
    ASSERT_TRUE(look && look->contains("sessionEpoch")) << (look ? look->dump() : "no answer") << a.log_tail();
    const auto moved = a.ok("sync_move_run", {{"kind", "merge"}, {"epoch", (*look)["sessionEpoch"]}});
    ASSERT_TRUE(moved) << a.log_tail();
    ASSERT_EQ(moved->value("outcome", ""), "done") << moved->dump() << a.log_tail();
    ASSERT_TRUE((*moved)["recoveryCode"].is_string()) << moved->dump();
    const std::string code = (*moved)["recoveryCode"];
    ASSERT_TRUE(passes_until(a, [&] { return read_notebook(a.notebook().string()).outbox == 0; }, 120s))
        << a.log_tail();

    ASSERT_TRUE(b.start());
    ASSERT_EQ(sign_in(b, service), "");
    ASSERT_EQ(consent(b), "");
    ASSERT_TRUE(b.ok("settings_open", {{"cache", nlohmann::json::object()}}));
    const auto joined = b.invoke("sync_recover", {{"code", code}});
    ASSERT_TRUE(joined && joined->contains("ok")) << (joined ? joined->dump() : "no answer") << b.log_tail();
    ASSERT_EQ((*joined)["ok"].value("outcome", ""), "rejoined") << joined->dump();
    // Everything the account holds has reached B.
    const std::uint64_t head = relay_head(service);
    ASSERT_GT(head, 0u);
    ASSERT_TRUE(passes_until(b, [&] { return read_notebook(b.notebook().string()).position >= head; }, 120s))
        << b.log_tail();

    const auto held = settings_registers(b);
    ASSERT_TRUE(held) << b.log_tail();
    const auto held_as = [&](const char* name) {
        return held->count(name) ? held->at(name).debug() : std::string("(none)");
    };
    EXPECT_EQ(held_as("appearance"), RegisterValue::text("light").debug());
    EXPECT_EQ(held_as("autoSaveVoiceNotes"), RegisterValue::boolean(false).debug());
    EXPECT_EQ(settings_registers(a), held) << "A " << shown(settings_registers(a)) << "B " << shown(held);

    // B's settings take both values.
    const auto takes_both = [&] {
        const auto snapshot = b.ok("settings_snapshot");
        if (!snapshot || !snapshot->is_object()) return false;
        const auto& values = (*snapshot)["values"];
        return values.value("theme", "") == "light" && values.contains("captureAutoSave") &&
               values["captureAutoSave"] == false;
    };
    EXPECT_TRUE(passes_until(b, takes_both, 60s))
        << "B shows " << (b.ok("settings_snapshot") ? b.ok("settings_snapshot")->dump() : "nothing") << b.log_tail();
    b.kill();
    a.kill();
}

}  // namespace moved_settings
}  // namespace
}  // namespace quorvane::testing
