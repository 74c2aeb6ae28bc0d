// An application with the headless platform, its tray and alert centre, an
// updater whose executable sits in a temporary install root at 1.0.2, and
// the service fake as its update host, signed with a key made for the test.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "dispatch/events.hpp"
#include "dispatch/state_registry.hpp"
#include "notifications/alert_center/alert_center.hpp"
#include "service_fake.hpp"
#include "shell/headless/headless_platform.hpp"
#include "shell/windows/app.hpp"
#include "shortcuts/tray.hpp"
#include "test_support/temp_folder.hpp"
#include "update_routes.hpp"
#include "updates/tests/update_fixtures.hpp"
#include "updates/updates.hpp"

namespace quorvane::updates::testing {

namespace fs = std::filesystem;

// The registry and the event sink are borrowed and must outlive the harness. A test drives
// `updates`, then reads back what the sink, the platform and the service recorded.
class UpdaterHarness {
public:
    explicit UpdaterHarness(dispatch::StateRegistry& states, dispatch::RecordingEventSink& events)
        : states_(states), events_(events) {
        app = std::make_shared<shell::AppHandle>(platform, states, events,
                                                 std::vector<std::string>{"quorvane"});
        states.manage(app);
        states.manage_new<notifications::alert_center::AlertCenter>(platform.notifications());
        EXPECT_TRUE(shortcuts::create_tray(*app));
        root = make_install_root(folder.path(), "1.0.2");
        // Settings and stash each get their own folder under the temporary one, so the user's real
        // ones stay untouched.
        updates = std::make_shared<Updates>(folder.path() / "data", folder.path() / "cache");
        states.manage(updates);
        updates->attach(*app);
        // The install root is worked out from this path, so it must keep the layout
        // versions/<version>/bin/quorvane. Without the call the test program's own path would be
        // used.
        updates->use_executable(root / "versions" / "1.0.2" / "bin" / "quorvane");
        // Updates::source() returns a given source whole, so the 1.0.2 in it stands whatever the
        // package's VERSION says. `service` and `key` are members, hence already built when this
        // body calls source().
        updates->use_source(source());
    }

    Source source() const {
        Source s;
        s.endpoint = service.base() + "/linux/latest.json";
        s.pubkey = key.configured();
        s.running_version = "1.0.2";
        s.plain_http = true;
        return s;
    }

    static std::string file_of(const std::string& version) {
        return "quorvane-" + version + "-linux-x86_64.tar.gz";
    }

    // The host offers `version` with a well-formed, well-signed package;
    // `signature` replaces the manifest's signature when given.
    // `filler` bytes of noise make the package that much larger; `extra`
    // entries go into it after its own.
    std::string offer(const std::string& version,
                      std::optional<std::string> signature = std::nullopt,
                      std::optional<std::string> notes = std::nullopt, std::size_t filler = 0,
                      std::vector<TarEntry> extra = {}) {
        if (filler) {
            // The fixed seed gives the same bytes on each run, and noise hardly compresses, so the
            // package really grows by about `filler` bytes.
            std::mt19937 noise(7);
            std::string bytes(filler, '\0');
            for (auto& b : bytes) b = static_cast<char>(noise());
            extra.emplace_back("share/filler", std::move(bytes));
        }
        const std::string package = package_of(version, std::move(extra));
        // Served before the manifest names it, so a check that sees the new version can also fetch
        // its package.
        service.downloads().serve(file_of(version), package);
        nlohmann::json manifest = {
            {"version", version},
            {"pub_date", "2026-12-01T00:00:00Z"},
            {"platforms",
             {{"linux-x86_64",
               {{"url", service.base() + "/linux/packages/" + file_of(version)},
                {"signature", signature.value_or(key.manifest_signature(package, version))}}}}}};
        // Without notes the key is left out of the manifest rather than written as null.
        if (notes) manifest["notes"] = *notes;
        service.updates().script_manifest({200, manifest.dump()});
        return package;
    }

    // One entry per "update:status" event. Each holds the full status, so a phase announced twice
    // shows up twice.
    std::vector<nlohmann::json> statuses() const {
        std::vector<nlohmann::json> out;
        for (const auto& e : events_.named("update:status")) out.push_back(e.payload());
        return out;
    }
    // Gives the inner "phase" objects, not the whole statuses: for "failed" an entry looks like
    // {"kind":"failed","reason":"..."}.
    std::vector<nlohmann::json> phases_of(const char* kind) const {
        std::vector<nlohmann::json> out;
        for (const auto& s : statuses())
            if (s["phase"]["kind"] == kind) out.push_back(s["phase"]);
        return out;
    }
    // False also when there is no tray at all, so a test that expects no offer can't tell the two
    // apart here.
    bool tray_offers_update() const {
        auto tray = platform.tray();
        if (!tray) return false;
        return std::any_of(tray->items.begin(), tray->items.end(),
                           [](const auto& i) { return i.id == "update_restart"; });
    }
    // Both conditions count: the prefix keeps out other platform calls whose text happens to
    // contain "is ready".
    std::size_t notices() const {
        std::size_t n = 0;
        for (const auto& call : platform.calls())
            if (call.find("is ready") != std::string::npos && call.starts_with("notify")) ++n;
        return n;
    }
    // The path must match the endpoint built in source(), or the count stays at zero.
    std::size_t manifest_requests() const { return service.requests("/linux/latest.json").size(); }

    quorvane::testing::TempFolder folder;
    shell::headless::HeadlessPlatform platform;
    quorvane::testing::ServiceFake service;
    TestKey key;
    fs::path root;
    std::shared_ptr<shell::AppHandle> app;
    std::shared_ptr<Updates> updates;

private:
    dispatch::StateRegistry& states_;
    dispatch::RecordingEventSink& events_;
};

}  // namespace quorvane::updates::testing
