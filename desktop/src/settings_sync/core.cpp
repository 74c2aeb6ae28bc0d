/*
 * Records one register value by checking it, then running a single engine mutation inside a write
 * transaction. Failures from the check, the sync engine and the storage layer all come back as
 * BridgeError.
 */
#include "settings_sync/core.hpp"

#include <quorvane_storage/write.hpp>

#include "error/conversions.hpp"
#include "sync/notebook_engine.hpp"

namespace quorvane::settings_sync {

using error::BridgeError;
using quorvane_support::fail;

quorvane_support::Result<bool, BridgeError> write_register(quorvane_sync::engine::Engine& engine,
                                                           quorvane_storage::Connection& conn,
                                                           std::string_view name,
                                                           const quorvane_sync::RegisterValue& value,
                                                           quorvane_storage::domain::Timestamp at) {
    // Checking first means a refused name or value never opens a transaction.
    if (auto checked = quorvane_sync::check_setting(name, value); !checked)
        return fail(BridgeError::invalid("setting", std::string(name) + ": " + checked.error().message()));
    return quorvane_storage::write(
        conn,
        [&](quorvane_storage::Connection& inside) -> quorvane_support::Result<bool, BridgeError> {
            auto stamped = engine.mutate_in(inside, at, [&](quorvane_sync::engine::Mutation& m) {
                return m.set_setting(name, value);
            });
            // Returning a failure from inside the callback is what makes the surrounding write
            // roll back.
            if (!stamped) return fail(error::from_sync(sync::desktop_error(stamped.error())));
            // An empty stamp means the mutation recorded no op: writing "dark" over "dark"
            // succeeds with false.
            return stamped->has_value();
        },
        [](quorvane_storage::StorageError e) { return error::from_storage(e); });
}

}  // namespace quorvane::settings_sync
