// The sync engine stand-in the command tests install in the engine slot.
#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

#include <quorvane_storage/categories.hpp>
#include <quorvane_storage/repository.hpp>
#include <quorvane_storage/trash.hpp>

#include "sync/engine.hpp"

namespace quorvane::commands::testing {

// An engine that applies the rows as the notebook would and can be told to
// fail at the clock save, the last step of every mutation.
class FakeEngine : public sync::Engine {
    using Connection = quorvane_storage::Connection;
    using Uuid = quorvane_storage::domain::Uuid;
    using Stamp = sync::Stamp;
    template <class T>
    using EngineResult = sync::EngineResult<T>;

public:
    // Looked at only by save_clock, so a test can let the row be written and still have the
    // mutation fail.
    bool fail_clock = false;
    // Counts calls to save_entry, including those whose write then fails, and no other kind of
    // save.
    int saves = 0;
    std::vector<std::int64_t> category_orders;  // the order of each category save

    // Opens no transaction of its own: the row is written on the caller's connection, and undoing
    // it after a later failure is up to the caller.
    EngineResult<void> save_entry(Connection& conn, const quorvane_storage::repository::Entry& entry, Stamp) override {
        ++saves;
        if (auto r = quorvane_storage::repository::upsert(conn, entry); !r) {
            return quorvane_support::fail(error::SyncFailure{false, "upsert"});
        }
        return {};
    }
    EngineResult<bool> delete_entry(Connection& conn, const Uuid& id, Stamp now) override {
        // The stamp is cut to whole milliseconds and the same number is passed for both of trash's
        // time arguments.
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
        auto moved = quorvane_storage::trash::trash(conn, id, ms, ms);
        if (!moved) return quorvane_support::fail(error::SyncFailure{false, "trash"});
        return *moved;
    }
    // Touches no row and reports that nothing was recovered.
    EngineResult<bool> recover_entry(Connection&, const Uuid&, Stamp) override { return false; }
    EngineResult<quorvane_storage::trash::DeleteNow> delete_now(Connection&, const Uuid&, Stamp) override {
        return quorvane_storage::trash::DeleteNow::Missing;
    }
    EngineResult<void> save_category(Connection& conn, const quorvane_storage::categories::Category& category,
                                   std::int64_t order, Stamp) override {
        // Recorded before the write, so an order shows up here even when the upsert fails.
        category_orders.push_back(order);
        if (auto r = quorvane_storage::categories::upsert_with_order(conn, category, order); !r) {
            return quorvane_support::fail(error::SyncFailure{false, "category"});
        }
        return {};
    }
    // Reports success but leaves the category row where it is.
    EngineResult<void> delete_category(Connection&, const Uuid&, Stamp) override { return {}; }
    EngineResult<void> save_clock(Connection&) override {
        if (fail_clock) return quorvane_support::fail(error::SyncFailure{false, "the clock could not be saved"});
        return {};
    }
    // Answers false even right after save_entry, because this engine keeps no records of its own.
    bool holds_note_record(Connection&, const Uuid&) override { return false; }
};

}  // namespace quorvane::commands::testing
