#include "settings_sync/core.hpp"

#include "error/conversions.hpp"
#include "sync/engine.hpp"

namespace quorvane::settings_sync {

using error::BridgeError;
using quorvane_support::fail;

quorvane_support::Result<bool, BridgeError> write_register(quorvane_sync::engine::Engine& engine,
                                                           quorvane_storage::Connection& conn,
                                                           std::string_view name,
                                                           const quorvane_sync::RegisterValue& value,
                                                           quorvane_storage::domain::Timestamp at) {
    if (auto checked = quorvane_sync::check_setting(name, value); !checked)
        return fail(BridgeError::invalid("setting", std::string(name) + ": " + checked.error().message()));
    if (auto begun = conn.execute_batch("BEGIN IMMEDIATE"); !begun) return fail(error::from_storage(begun.error()));
    auto rolled_back = [&](BridgeError e) {
        (void)conn.execute_batch("ROLLBACK");
        return fail(std::move(e));
    };
    auto stamped = engine.mutate_in(conn, at, [&](quorvane_sync::engine::Mutation& m) {
        return m.set_setting(name, value);
    });
    if (!stamped) return rolled_back(error::from_sync(sync::desktop_error(stamped.error())));
    if (auto committed = conn.execute_batch("COMMIT"); !committed)
        return rolled_back(error::from_storage(committed.error()));
    return stamped->has_value();
}

}  // namespace quorvane::settings_sync
