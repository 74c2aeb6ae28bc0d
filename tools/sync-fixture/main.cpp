// quorvane-sync-fixture install DIR   installs sync on DIR's notebook under a
//                                     new device id, the way turning sync on does
// quorvane-sync-fixture show DIR      prints one JSON line of what DIR's
//                                     notebook holds: whether it opened with an
//                                     engine, its sync standing and damage, and
//                                     its counts of entries, trash rows, sync
//                                     records and queued ops
// quorvane-sync-fixture conflict DIR ORIGINAL COPY
//                                     records note COPY as the text conflict
//                                     copy of note ORIGINAL, its losing write
//                                     made an hour ago on another device
// Exit 0 on success, 1 on a failure (its text on standard error), 2 on usage.
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <random>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>
#include <quorvane_storage/repository.hpp>
#include <quorvane_storage/trash.hpp>
#include <quorvane_sync/engine/conflict_copies.hpp>
#include <quorvane_sync/hlc.hpp>
#include <quorvane_sync/identity.hpp>
#include <quorvane_sync/store/cursor.hpp>
#include <quorvane_sync/store/meta.hpp>
#include <quorvane_sync/store/outbox.hpp>

#include "state/identity_installer.hpp"
#include "state/notebook_state.hpp"

namespace {

using quorvane::state::NotebookState;
using quorvane_storage::Connection;

int failed(const std::string& text) {
    std::fprintf(stderr, "%s\n", text.c_str());
    return 1;
}

// A fresh device id; a fixture needs no cryptographic randomness.
std::string new_device() {
    std::random_device random;
    std::array<std::uint8_t, 16> bytes{};
    for (auto& byte : bytes) byte = static_cast<std::uint8_t>(random());
    return quorvane_sync::DeviceId::from_bytes(bytes).text();
}

int install(NotebookState& notebook) {
    const std::string device = new_device();
    quorvane::state::IdentityInstaller installer(device);
    auto installed = notebook.with_engine_slot([&](quorvane::sync::EngineSlot& slot, Connection& writer) {
        return notebook.install_on_slot(slot, writer, installer);
    });
    if (!installed) return failed(installed.error().display());
    std::printf("%s\n", device.c_str());
    return 0;
}

int conflict(NotebookState& notebook, const std::string& original, const std::string& copy) {
    auto original_id = quorvane_sync::RecordId::parse(original);
    auto copy_id = quorvane_sync::RecordId::parse(copy);
    if (!original_id || !copy_id) return failed("ORIGINAL and COPY must be note ids");
    auto device = quorvane_sync::DeviceId::parse(new_device());
    if (!device) return failed("no device id for the other device");
    const auto an_hour_ago = std::chrono::system_clock::now() - std::chrono::hours(1);
    const std::uint64_t ms = quorvane_sync::physical_ms_of(quorvane_storage::domain::to_timestamp(an_hour_ago));
    const quorvane_sync::ConflictCopy marked{*copy_id, *original_id, quorvane_sync::Stamp{ms << 16, *device}, ""};
    std::string problem;
    notebook.with_conn([&](Connection& conn) {
        if (auto done = quorvane_sync::engine::mark_conflict(conn, marked); !done) problem = done.error().message();
    });
    return problem.empty() ? 0 : failed(problem);
}

// A sync table's count: 0 without the sync tables, null when it does not read.
template <class Count>
nlohmann::ordered_json counted(bool tables, Count count) {
    if (!tables) return 0;
    auto n = count();
    return n ? nlohmann::ordered_json(*n) : nlohmann::ordered_json(nullptr);
}

int show(NotebookState& notebook) {
    nlohmann::ordered_json out;
    out["engine"] = notebook.with_engine_slot(
        [](quorvane::sync::EngineSlot& slot, Connection&) { return slot.has_value(); });
    out["standing"] = static_cast<int>(notebook.sync_standing());
    out["directWritesOwed"] = notebook.direct_writes_owed();
    std::string problem;
    notebook.with_conn([&](Connection& conn) {
        auto probed = quorvane_sync::store::cursor::probe(conn);
        const auto* damaged = probed ? probed->get_if<quorvane_sync::store::cursor::Probe::Unreadable>() : nullptr;
        out["damage"] = damaged ? nlohmann::ordered_json(damaged->error.message()) : nlohmann::ordered_json(nullptr);
        auto ids = quorvane_storage::repository::all_ids(conn);
        auto trash = quorvane_storage::trash::list(conn, 0);
        if (!ids || !trash) {
            problem = "the notebook's rows do not read";
            return;
        }
        out["entries"] = ids->size();
        out["trash"] = trash->size();
        const bool tables = probed && !probed->is<quorvane_sync::store::cursor::Probe::NoTables>();
        out["records"] = counted(tables, [&] { return quorvane_sync::store::meta::count(conn); });
        out["outbox"] = counted(tables, [&] { return quorvane_sync::store::outbox::len(conn); });
    });
    if (!problem.empty()) return failed(problem);
    std::printf("%s\n", out.dump().c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string what = argc > 1 ? argv[1] : "";
    if (!(argc == 3 && (what == "install" || what == "show")) && !(argc == 5 && what == "conflict")) {
        std::fprintf(stderr, "usage: quorvane-sync-fixture install|show DIR | conflict DIR ORIGINAL COPY\n");
        return 2;
    }
    auto opened = NotebookState::open(std::filesystem::path(argv[2]) / "quorvane.db");
    if (!opened) return failed(opened.error().display());
    NotebookState& notebook = **opened;
    const int code = what == "install" ? install(notebook)
                     : what == "show"  ? show(notebook)
                                       : conflict(notebook, argv[3], argv[4]);
    notebook.close_at_exit();
    return code;
}
