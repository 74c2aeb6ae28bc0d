// The front door's usage sketch as a host would write it, built with the
// library's public include path only: when a call, a type or a header the
// sketch in quorvane_sync/sync.hpp names moves or changes, this stops
// compiling or linking (the CTest test sync_door_sketch builds it).
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "quorvane_sync/sync.hpp"

namespace door {

namespace qs = quorvane_sync;

void log(const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); }

// What a host holds when it starts: its writer connection, its relay, the
// account's key and sign-in, and a note its user saved.
void sketch(quorvane_storage::Connection& conn, const qs::relay::SyncRelay& relay, const qs::AccountKey& account_key,
            const qs::AccountId& account, const std::string& provider, const std::optional<std::string>& email,
            std::string_view device_id_text, const quorvane_storage::repository::Entry& entry,
            quorvane_storage::domain::Timestamp now) {
    auto cell = std::make_shared<qs::backup::SessionCell>();
    cell->set(qs::backup::Session::signed_in(account, provider, email));
    (void)qs::store::schema::create(conn);
    auto engine = qs::engine::Engine::install_with(conn, device_id_text, cell);
    if (!engine) engine = qs::engine::Engine::resume_with(conn, cell);
    if (!engine) return log(engine.error().message());
    auto saved = engine->mutate(conn, now, [&](qs::engine::Mutation& m) { return m.save_entry(entry); });
    if (!saved) return log(saved.error().message());
    qs::relay::PassOptions options;
    options.label = "desk";
    auto driven = qs::relay::drive_until_caught_up(*engine, conn, relay, account_key, now, options, 8);
    if (!driven) log(driven.error().message());
}

}  // namespace door

// The program is built, not run: linking it resolves every call above.
int main() { return 0; }
